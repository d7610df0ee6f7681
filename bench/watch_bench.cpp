// Folder watching, measured against its baseline in the same run.
//
// Latency: two controllers run side by side on the stand-in service, each with its own
// bound folder and the real 30-second pause; one watches its folder, the other has only
// the pause. Every save writes a new file into both folders at the same moment, at a
// random point of the pause; a save's latency runs from the write to the end of the
// pass that uploaded it. Prints the median and the worst of each, and their ratio.
//
// Idle cost: a tree of 100,000 files in 10,000 folders (kept in --dir between runs).
// Set-up time of watching it against a plain walk of its folders (the least any set-up
// must do), the memory the watch takes (this process's resident set, and the kernel's
// inotify marks where /proc/slabinfo is readable), and the CPU time used over an idle
// stretch with the watch in an event loop against the same loop without it.
//
//   watch_bench [--saves N] [--pause SECONDS] [--files N] [--idle SECONDS] [--dir DIR] [--only latency|idle]
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include "app/AppSettings.h"
#include "app/ChangeTrigger.h"
#include "app/DesktopViewModel.h"
#include "platform/linux/IniSettingsStore.h"
#include "testing/TestService.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace zelu;
using zelu::testing::TestService;

// An empty dir makes runIdle choose a folder under the temp directory, named after the file count;
// an empty only runs both parts.
struct Options {
    int saves = 20;
    int pauseSeconds = 30;
    int files = 100000;
    int idleSeconds = 20;
    fs::path dir;
    std::string only;
};

// Keeps the device token in memory, so each controller has its own and nothing is written to a
// secret store of the system. After remove, load returns nullopt.
class MemorySecrets : public SecretStore {
public:
    explicit MemorySecrets(std::string token) : token_(std::move(token)) {}
    void save(const std::string& token) override { token_ = token; }
    std::optional<std::string> load() override { return token_; }
    void remove() override { token_.reset(); }

private:
    std::optional<std::string> token_;
};
// Reports that it is not registered and ignores requests to register, so a run leaves no login
// entry behind.
class NoLoginItem : public LoginItem {
public:
    Status status() const override { return Status::NotRegistered; }
    void registerItem() override {}
    void unregisterItem() override {}
};
class NoBrowser : public BrowserOpener {
public:
    void open(const QUrl&) override {}
};

// Runs this thread's event loop until done holds, so signal handlers delivered here run inside
// this call. processEvents returns as soon as no events are pending, so done is polled without
// sleeping; the 20 ms only bounds a pass while events keep coming. There is no time limit: done
// must become true at some point.
void spin(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // With the default 20 saves this is index 10, the eleventh smallest value, not the mean of the
    // two in the middle.
    return v.empty() ? 0 : v[v.size() / 2];
}

// One controller bound to `folder` <-> Docs/<name> on the service.
struct Client {
    std::unique_ptr<DesktopViewModel> model;
    fs::path folder;
    std::map<std::string, Clock::time_point> saved;  // file name -> save time
    // In seconds, one for each save reported as synced. A save leaves the map above when its
    // latency is added here, so an empty map means that none is outstanding.
    std::vector<double> latencies;
};

// The name sets the settings file, the local folder, the remote folder and the token's label, so
// two clients with different names share only the service and the user. The settings are filled in
// before they are moved into the platform services, which the model then takes over.
std::unique_ptr<Client> makeClient(TestService& svc, const std::string& user, const fs::path& scratch,
                                   const std::string& name, bool watch, int pauseSeconds) {
    auto client = std::make_unique<Client>();
    client->folder = scratch / name;
    fs::create_directories(client->folder);
    auto settings = std::make_unique<IniSettingsStore>(QString::fromStdString((scratch / (name + ".ini")).string()));
    settings->setValue("caBundlePath", QString::fromStdString(svc.caFile()));
    AppSettings stored(*settings);
    stored.saveServerURL(QString::fromStdString(svc.baseURL()));
    stored.saveSyncFolders({SyncFolderConfig{.localPath = client->folder.string(),
                                             .remoteName = name,
                                             .shareID = std::nullopt,
                                             .remotePath = "Docs/" + name,
                                             .permission = "manage"}});
    PlatformServices platform;
    platform.settings = std::move(settings);
    platform.secrets = std::make_unique<MemorySecrets>(svc.issueDeviceToken(user, name).token);
    platform.loginItem = std::make_unique<NoLoginItem>();
    platform.browser = std::make_unique<NoBrowser>();
    platform.hostName = "bench";
    ControllerOptions options;
    options.syncPause = std::chrono::seconds(pauseSeconds);
    // Apart from what follows from its name, this is the only setting in which the two clients
    // differ, so a gap between their latencies comes from watching.
    options.watchFolders = watch;
    client->model = std::make_unique<DesktopViewModel>(std::move(platform), options);
    // The handler gets a plain pointer because the client owns the model that emits the signal.
    // The client lives on the heap, so its address stays the same when the unique_ptr is returned.
    Client* raw = client.get();
    QObject::connect(raw->model.get(), &DesktopViewModel::bindingSynced, raw->model.get(),
                     [raw](const SyncFolderConfig&, const SyncSummary& summary) {
                         // One time stands for the whole pass: files saved 27 s and 22 s before
                         // its end get those latencies, whichever was uploaded first.
                         const auto now = Clock::now();
                         for (const FileSyncStatus& line : summary.fileStatuses) {
                             // Saves are keyed by bare file name, which matches because they are
                             // written at the top of the folder. Paths that are not being timed
                             // are skipped, and the erase below makes each save count once.
                             auto found = raw->saved.find(line.path);
                             if (found == raw->saved.end()) continue;
                             raw->latencies.push_back(seconds(now - found->second));
                             raw->saved.erase(found);
                         }
                     });
    return client;
}

// Both clients run on this thread's event loop, so waiting is done with spin; a plain sleep would
// hold up the passes being measured. The figures are taken only after both maps have drained.
void runLatency(const Options& options) {
    TestService svc;
    const std::string user = svc.createUser("bench", 1LL << 40);
    const fs::path scratch = fs::temp_directory_path() / ("zelu-watch-latency-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    // The clients are made after XDG_DATA_HOME has been pointed into scratch, so a data folder
    // found through it belongs to this run and goes away with scratch.
    auto watching = makeClient(svc, user, scratch, "watching", true, options.pauseSeconds);
    auto pauseOnly = makeClient(svc, user, scratch, "pause-only", false, options.pauseSeconds);
    for (Client* c : {watching.get(), pauseOnly.get()}) {
        int cycles = 0;
        QObject::connect(c->model.get(), &DesktopViewModel::cycleFinished, c->model.get(), [&cycles] { ++cycles; });
        c->model->startSync();
        spin([&] { return cycles > 0; });
    }
    // A fixed seed gives the same sequence of gaps on each run with the same standard library.
    std::mt19937 random(20261219);
    // Gaps reach up to half a pause. With 30 s they average 7.5 s, so 20 saves take about 150 s
    // and fall at different points of some five pauses.
    std::uniform_real_distribution<double> gap(0.0, options.pauseSeconds / 2.0);
    for (int i = 0; i < options.saves; ++i) {
        const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(gap(random)));
        spin([&] { return Clock::now() >= until; });
        const std::string name = "save-" + std::to_string(i) + ".txt";
        for (Client* c : {watching.get(), pauseOnly.get()}) {
            // The temporary stream is closed at the end of this statement, so the content is
            // written before the save time is taken. No events are processed between the two
            // lines, so the handler cannot see the file before its entry exists.
            std::ofstream(c->folder / name) << "save " << i << "\n";
            c->saved[name] = Clock::now();
        }
    }
    // The last saves may still have to wait for the next pass of the client without a watch, so
    // this can take about a pause longer.
    spin([&] { return watching->saved.empty() && pauseOnly->saved.empty(); });
    for (Client* c : {watching.get(), pauseOnly.get()}) c->model->stopSync();

    const double wMed = median(watching->latencies), pMed = median(pauseOnly->latencies);
    const double wMax = *std::max_element(watching->latencies.begin(), watching->latencies.end());
    const double pMax = *std::max_element(pauseOnly->latencies.begin(), pauseOnly->latencies.end());
    std::printf("save-to-upload over %d saves, pause %d s\n", options.saves, options.pauseSeconds);
    std::printf("  watching:   median %.2f s, worst %.2f s\n", wMed, wMax);
    std::printf("  pause only: median %.2f s, worst %.2f s\n", pMed, pMax);
    std::printf("  ratio watching/pause-only: median %.3f, worst %.3f\n", wMed / pMed, wMax / pMax);
    // The models go before the folders they work on are deleted.
    watching.reset();
    pauseOnly.reset();
    fs::remove_all(scratch);
}

// 100 top folders of 99 subfolders each (10,000 folders), files spread over them.
void makeTree(const fs::path& root, int files) {
    if (fs::exists(root / ".complete")) return;
    fs::remove_all(root);
    std::vector<fs::path> folders;
    for (int t = 0; t < 100; ++t) {
        const fs::path top = root / ("folder-" + std::to_string(t));
        folders.push_back(top);
        for (int s = 0; s < 99; ++s) folders.push_back(top / ("sub-" + std::to_string(s)));
    }
    for (const fs::path& folder : folders) fs::create_directories(folder);
    // Files are dealt out in turn: with 100,000 files each folder gets 10, and file 10,000 lands
    // in the first folder again.
    for (int i = 0; i < files; ++i)
        std::ofstream(folders[i % folders.size()] / ("file-" + std::to_string(i) + ".txt")) << i;
    // Written last, so its presence means that the tree was built to the end.
    std::ofstream(root / ".complete");
}

// The root itself is not counted, which is why runIdle prints one more than this returns.
std::size_t walkFolders(const fs::path& root) {
    std::size_t folders = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        folders += it->is_directory(); 
    return folders;
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    // The line reads like "VmRSS:   5120 kB"; stol skips the blanks and stops before the unit,
    // giving 5120. Without such a line the result is -1.
    return -1;
}

// Bytes the kernel holds for inotify marks, or -1 when slabinfo is not readable.
long long inotifyMarkBytes() {
    std::ifstream slab("/proc/slabinfo");
    for (std::string line; std::getline(slab, line);) {
        // The blank after the name keeps caches with a longer name from matching. The columns that
        // follow are active objects, total objects and object size, so 10,001 active marks of 80
        // bytes give 800,080. The figure covers the whole system, so only a difference between two
        // readings tells something about this process.
        if (line.rfind("inotify_inode_mark ", 0) != 0) continue;
        char name[64];
        long long active = 0, total = 0, size = 0;
        if (std::sscanf(line.c_str(), "%63s %lld %lld %lld", name, &active, &total, &size) == 4) return active * size;
    }
    return -1;
}

// User and system time of all threads, so work done on a watcher's own thread is included.
double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds this process uses while the event loop idles for `length`.
double idleCpu(std::chrono::seconds length) {
    const double before = cpuSeconds();
    const auto until = Clock::now() + length;
    QTimer stop;
    stop.setSingleShot(true);
    // exec sleeps until an event arrives, unlike spin, whose polling would use CPU itself and
    // drown the small figure wanted here.
    QEventLoop loop;
    QObject::connect(&stop, &QTimer::timeout, &loop, &QEventLoop::quit);
    stop.start(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
    loop.exec();
    return cpuSeconds() - before;
}

// Counts what malloc has handed out and not got back. Freed memory that the allocator keeps is
// left out here but can still show in the resident set.
std::size_t heapInUse() { return ::mallinfo2().uordblks; }

void runIdle(const Options& options) {
    const fs::path root = options.dir.empty()
                              ? fs::temp_directory_path() / ("zelu-watch-bench-" + std::to_string(options.files))
                              : options.dir;
    makeTree(root, options.files);
    SyncFolderConfig binding;
    binding.localPath = root.string();
    binding.remoteName = "bench";

    // Memory and idle CPU first, before the set-up rounds leave freed heap behind.
    const double cpuPlain = idleCpu(std::chrono::seconds(options.idleSeconds));
    const std::size_t heapBefore = heapInUse();
    const long rssBefore = residentKiB();
    const long long marksBefore = inotifyMarkBytes();
    auto trigger = std::make_unique<ChangeTrigger>(ChangeTracker::Timing{}, ChangeWatcherOptions{});
    bool watching = false;
    // Connected before watch is called, so the signal cannot come too early to be noticed.
    QObject::connect(trigger.get(), &ChangeTrigger::watching, [&watching] { watching = true; });
    const auto setUpStart = Clock::now();
    trigger->watch({binding});
    spin([&] { return watching; });
    const double setUpInTrigger = seconds(Clock::now() - setUpStart);
    const std::size_t heap = heapInUse() - heapBefore;
    const long rss = residentKiB() - rssBefore;
    const long long marks = inotifyMarkBytes() - marksBefore;
    // Starts only after the watching signal, so the set-up time does not count as idle cost.
    const double cpuWatching = idleCpu(std::chrono::seconds(options.idleSeconds));
    // Drops the first watch, so the rounds below do not run beside it.
    trigger.reset();

    std::vector<double> walks, setups;
    std::size_t folders = 0, watched = 0;
    for (int round = 0; round < 3; ++round) {
        auto t = Clock::now();
        folders = walkFolders(root);
        walks.push_back(seconds(Clock::now() - t));
        // A new watcher for each round, gone at its end, so no set-up finds watches left by the
        // one before. The walk and the set-up both run on a tree that has been gone over already,
        // so they compare on a warm cache.
        auto watcher = makeChangeWatcher();
        t = Clock::now();
        if (!watcher->watchTree("bench", root).ok()) throw std::runtime_error("the tree could not be watched");
        setups.push_back(seconds(Clock::now() - t));
        watched = watcher->watchedFolders();
    }

    std::printf("idle watch of %d files in %zu folders (%zu watched; warm cache)\n", options.files, folders + 1, watched);
    std::printf("  set-up: median %.3f s; plain walk of the folders %.3f s; ratio %.2f (on the worker, first: %.3f s)\n",
                median(setups), median(walks), median(setups) / median(walks), setUpInTrigger);
    // The heap growth is spread over the watched folders: 2,000,000 bytes over 10,001 folders
    // print as 1953 KiB and 200 bytes a folder.
    std::printf("  memory: heap +%zu KiB (%.0f bytes a folder), resident +%ld KiB", heap / 1024,
                static_cast<double>(heap) / static_cast<double>(watched), rss);
    // When slabinfo cannot be read, both readings are -1 and their difference is 0, so the figure
    // is left out rather than shown as no cost.
    if (marksBefore >= 0) std::printf(", kernel inotify marks +%lld KiB", marks / 1024);
    std::printf("\n  CPU over %d s idle: watching %.4f s, not watching %.4f s\n", options.idleSeconds, cpuWatching,
                cpuPlain);
}

// Arguments are read as pairs of flag and value. An unknown flag, or a number that stoi rejects,
// throws and is reported by main with exit status 1.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--saves") o.saves = std::stoi(value);
        else if (flag == "--pause") o.pauseSeconds = std::stoi(value);
        else if (flag == "--files") o.files = std::stoi(value);
        else if (flag == "--idle") o.idleSeconds = std::stoi(value);
        else if (flag == "--dir") o.dir = value;
        else if (flag == "--only") o.only = value;
        else throw std::invalid_argument("unknown option " + flag);
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    // Timers and event loops need the application object, so it is made first and outlives both
    // parts.
    QCoreApplication app(argc, argv);
    try {
        const Options options = parse(argc, argv);
        if (options.only != "idle") runLatency(options);
        if (options.only != "latency") runIdle(options);
    } catch (const std::exception& e) {
        std::cerr << "watch_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
