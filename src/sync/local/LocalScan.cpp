#include "sync/local/LocalScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <memory>
#include <set>

#include "service/DownloadTarget.h"
#include "sync/local/Exclusions.h"
#include "sync/local/LocalPaths.h"
#include "sync/records/SyncErrors.h"

namespace zelu {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Types that can be passed over without a stat call.
bool neverReported(unsigned char type) {
    return type == DT_LNK || type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK;
}

class Walk {
public:
    Walk(const ScanVisitor& out, std::set<std::string>* unlisted, bool removeStaging, std::vector<RefusedName>* refused)
        : out_(out), unlisted_(unlisted), removeStaging_(removeStaging), refused_(refused) {}

    // Lists `dir` (which owns its descriptor) with `prefix` ("" or "a/b/") in front of
    // each name. A listing error ends this folder only; gives false after one.
    bool folder(DirHandle dir, const std::string& prefix) {
        int fd = ::dirfd(dir.get());
        while (true) {
            errno = 0;
            dirent* item = ::readdir(dir.get());
            if (!item) return errno == 0;
            const char* name = item->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            if (neverReported(item->d_type)) continue;
            if (isExcludedName(name)) {
                if (removeStaging_ && isDownloadStagingName(name)) removeStagingFile(fd, name);
                continue;
            }
            // A name the client never sends stays local, and the caller says why,
            // instead of a request the service refuses in every pass.
            if (const NameFault fault = nameFault(name); fault != NameFault::None) {
                refuse(fd, name, prefix, fault);
                continue;
            }
            visit(fd, name, prefix);
        }
    }

private:
    // Only a regular file goes: a folder or link of that name is the user's.
    static void removeStagingFile(int parent, const char* name) {
        struct stat st {};
        if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) ::unlinkat(parent, name, 0);
    }

    // Only a file or a folder is reported: a link or a pipe would be passed over anyway.
    void refuse(int parent, const char* name, const std::string& prefix, NameFault fault) {
        if (!refused_) return;
        struct stat st {};
        if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) refused_->push_back({prefix + name, fault});
    }

    void visit(int parent, const char* name, const std::string& prefix) {
        struct stat st {};
        if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return;  // vanished since the listing
            throwFileError("cannot read item properties", prefix + name, errno);
        }
        bool isFolder = S_ISDIR(st.st_mode);
        if (!isFolder && !S_ISREG(st.st_mode)) return;
        std::string path = prefix + name;
        out_(path, isFolder, isFolder ? 0 : std::int64_t(st.st_size), nanosecondsSince1970(st.st_mtim));
        if (!isFolder) return;
        int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DirHandle dir(fd < 0 ? nullptr : ::fdopendir(fd));
        if (!dir) {
            const int error = errno;
            if (fd >= 0) ::close(fd);
            // Out of descriptors says nothing about the folder; passing it over would
            // hide everything below it from every pass that runs as short.
            if (error == EMFILE || error == ENFILE) throwFileError("cannot open folder", path, error);
            // Unreadable or replaced since: its contents are passed over, and the caller
            // learns that they are unknown rather than gone.
            if (unlisted_) unlisted_->insert(path);
            return;
        }
        std::string inner = path + '/';
        if (!folder(std::move(dir), inner) && unlisted_) unlisted_->insert(path);
    }

    const ScanVisitor& out_;
    std::set<std::string>* unlisted_;
    bool removeStaging_;
    std::vector<RefusedName>* refused_;
};

// The walk keeps one descriptor open per level it is in, and a tree as deep as the path
// limit allows has about 2,000 levels: more than the usual soft limit of 1,024 open files.
// Before each walk the soft limit is raised towards the hard one, as far as such a tree
// needs (one call when it is already there).
void allowDescriptorsForDepth() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    constexpr rlim_t enough = PATH_MAX / 2 + 1024;  // a level takes two bytes of a path at least
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? enough : std::min<rlim_t>(limit.rlim_max, enough);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur = wanted;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A listing of the open root of its own (its own read position), without resolving the
// root's path again.
DirHandle openRoot(int root, const std::filesystem::path& shown) {
    int fd = ::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DirHandle dir(fd < 0 ? nullptr : ::fdopendir(fd));
    if (!dir) {
        if (fd >= 0) ::close(fd);
        throw LocalRootError(LocalRootError::Reason::Unreadable, shown);
    }
    return dir;
}

}  // namespace

std::int64_t nanosecondsSince1970(const timespec& time) {
    double seconds = double(time.tv_sec) + double(time.tv_nsec) / 1e9;
    double nanoseconds = seconds * 1e9;
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (nanoseconds >= limit) return std::numeric_limits<std::int64_t>::max();
    if (nanoseconds < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(nanoseconds);
}

void walkLocalFolder(const std::filesystem::path& root, const ScanVisitor& visit, std::set<std::string>* unlistedFolders,
                     bool removeStaging, std::vector<RefusedName>* refused) {
    FileDescriptor opened = openRootFolder(root);
    walkLocalFolder(opened.get(), root, visit, unlistedFolders, removeStaging, refused);
}

void walkLocalFolder(int rootFolder, const std::filesystem::path& root, const ScanVisitor& visit,
                     std::set<std::string>* unlistedFolders, bool removeStaging, std::vector<RefusedName>* refused) {
    allowDescriptorsForDepth();
    DirHandle dir = openRoot(rootFolder, root);
    // A root whose listing breaks off is as untrustworthy as one that will not open.
    if (!Walk(visit, unlistedFolders, removeStaging, refused).folder(std::move(dir), ""))
        throw LocalRootError(LocalRootError::Reason::Unreadable, root);
}

LocalSnapshot scanLocalFolder(const std::filesystem::path& root, std::set<std::string>* unlistedFolders,
                              bool removeStaging, std::vector<RefusedName>* refused) {
    LocalSnapshot snapshot;
    walkLocalFolder(
        root,
        [&snapshot](std::string_view path, bool isFolder, std::int64_t size, std::int64_t mtimeNs) {
            snapshot.insert_or_assign(std::string(path), LocalEntry{std::string(path), isFolder, size, mtimeNs});
        },
        unlistedFolders, removeStaging, refused);
    return snapshot;
}

std::optional<LocalEntry> readLocalItem(int folder, const std::string& name, const std::string& path) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throwFileError("cannot read item properties", path, errno);
    }
    const bool isFolder = S_ISDIR(st.st_mode);
    if (!isFolder && !S_ISREG(st.st_mode)) return std::nullopt;
    return LocalEntry{path, isFolder, isFolder ? 0 : std::int64_t(st.st_size), nanosecondsSince1970(st.st_mtim)};
}

bool stillAsScanned(int folder, const std::string& name, const LocalEntry* seen) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT && !seen;
    if (!seen) return false;
    if (seen->isDirectory) return S_ISDIR(st.st_mode);
    return S_ISREG(st.st_mode) && std::int64_t(st.st_size) == seen->size &&
           nanosecondsSince1970(st.st_mtim) == seen->mtimeNs;
}

}  // namespace zelu
