// Test helpers for whole reconcile passes against the stand-in service over HTTPS.
//
// A PassWorld is one binding: a local root in a scratch folder, a user of the service
// (or a view-only share of another user's folder) and its engine, with the manifest in
// an isolated data home. Remote edits go through the service's admin controls, as
// another device would make them. States compare as wholes: the local tree, the remote
// tree, the recovery area (stamps stripped) and the manifest's keys.
//
//   PassWorld w(svc, Binding::Writable);
//   w.putRemote("a.txt", "one");
//   SyncSummary s = w.pass();
//   EXPECT_EQ(w.localTree(), w.remoteTree());
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "service/DesktopAPI.h"
#include "service/Transport.h"
#include "support/ScratchFolder.h"
#include "sync/SyncEngine.h"
#include "sync/records/SyncRecords.h"
#include "testing/TestService.h"

namespace zelu::testing {

// path -> "/" for a folder, or the file's content.
using Tree = std::map<std::string, std::string>;

enum class Binding { Writable, ReadOnly };

inline Tree scanTree(const std::filesystem::path& base, bool recoveryOnly = false) {
    Tree tree;
    if (!std::filesystem::exists(base)) return tree;
    static const std::regex stamp(" \\(ZELU conflict [0-9T:-]+Z( [0-9]+)?\\)");
    for (auto it = std::filesystem::recursive_directory_iterator(base); it != decltype(it)(); ++it) {
        std::string rel = std::filesystem::relative(it->path(), base).string();
        if (!recoveryOnly && rel.rfind(".zelu-conflicts", 0) == 0) {
            it.disable_recursion_pending();
            continue;
        }
        if (recoveryOnly) rel = std::regex_replace(rel, stamp, "");
        if (it->is_symlink()) tree[rel] = "->";
        else if (it->is_directory()) tree[rel] = "/";
        else tree[rel] = readFile(it->path());
    }
    return tree;
}

// Modification time in nanoseconds, set without following a link.
inline void setMtime(const std::filesystem::path& file, std::int64_t ns) {
    timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
    if (::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) throw std::runtime_error("utimensat");
}

class PassWorld {
public:
    PassWorld(TestService& svc, Binding binding, const std::string& remotePath = "")
        : svc_(svc), binding_(binding), remotePath_(remotePath) {
        static std::atomic<int> serial{0};
        const std::string n = std::to_string(++serial) + "-" + std::to_string(::getpid());
        owner_ = svc.createUser("owner" + n, 1LL << 40);
        std::optional<std::string> shareID;
        std::string user = owner_;
        if (binding == Binding::ReadOnly) {
            svc.makeFolder(owner_, "Shared");
            user = svc.createUser("guest" + n, 1LL << 40);
            shareID = svc.createShare(owner_, "Shared", user, "view");
            prefix_ = "Shared/";
        }
        if (!remotePath.empty()) prefix_ += remotePath + "/";
        token_ = svc.issueDeviceToken(user, "laptop").token;
        Transport::configure({.extraCABundle = svc.caFile()});
        std::filesystem::create_directories(root());
        api_ = std::make_unique<DesktopAPI>(svc.baseURL(), token_, shareID,
                                            remotePath.empty() ? std::nullopt : std::optional(remotePath));
        engine_ = std::make_unique<SyncEngine>(*api_, root(), binding == Binding::ReadOnly, "Label");
        engine_->setClock([this] { return std::chrono::system_clock::now() + ahead_; });
    }

    SyncEngine& engine() { return *engine_; }
    const DesktopAPI& api() const { return *api_; }
    std::filesystem::path root() const { return scratch_.path() / "root"; }
    std::filesystem::path outside() const { return scratch_.path() / "outside"; }
    const std::string& owner() const { return owner_; }
    // Path in the owner's space of a path relative to the binding's remote folder.
    std::string remote(const std::string& path) const { return prefix_ + path; }

    SyncSummary pass() { return engine_->syncOnce(); }
    // Puts the engine's clock past every retry delay: a path whose request failed is
    // tried again by the next pass.
    void waitOutRetryDelays() { ahead_ += std::chrono::hours(2); }

    // Local edits.
    std::filesystem::path putLocal(const std::string& path, const std::string& content,
                                   std::optional<std::int64_t> mtimeNs = std::nullopt) {
        std::filesystem::path file = scratch_.write("root/" + path, content);
        if (mtimeNs) setMtime(file, *mtimeNs);
        return file;
    }
    void removeLocal(const std::string& path) { std::filesystem::remove_all(root() / path); }
    void makeLocalFolder(const std::string& path) { std::filesystem::create_directories(root() / path); }

    // Remote edits, as another device of the owner.
    std::string putRemote(const std::string& path, const std::string& content, std::int64_t mtimeNs = 1'600'000'000'000'000'000) {
        return svc_.putFile(owner_, remote(path), content, mtimeNs);
    }
    void makeRemoteFolder(const std::string& path) { svc_.makeFolder(owner_, remote(path)); }
    void removeRemote(const std::string& path) { svc_.remove(owner_, remote(path)); }

    Tree localTree() const { return scanTree(root()); }
    Tree recoveryTree() const { return scanTree(root() / ".zelu-conflicts", true); }
    Tree remoteTree() const {
        Tree tree;
        std::string base = prefix_.empty() ? "" : prefix_.substr(0, prefix_.size() - 1);
        for (const RemoteItem& item : svc_.list(owner_, base))  // paths relative to `base`
            tree[item.path] = item.isFolder() ? "/" : svc_.readFile(owner_, prefix_ + item.path);
        return tree;
    }
    // Manifest keys with "/" for folders, "f" for files; throws when it does not read.
    Tree manifestKeys() const {
        Tree keys;
        SyncManifest m = manifest();
        for (const auto& [path, entry] : m.entries) keys[path] = entry.isDirectory ? "/" : "f";
        return keys;
    }
    // The manifest file with its journal applied; throws when the file does not read.
    SyncManifest manifest() const { return engine_->manifestStore().loadStrictly(); }
    bool hasManifest() const { return std::filesystem::exists(engine_->manifestURL()); }

private:
    TestService& svc_;
    Binding binding_;
    std::string remotePath_;
    std::string owner_;
    std::string prefix_;
    std::string token_;
    ScratchFolder scratch_;
    std::unique_ptr<DesktopAPI> api_;
    std::unique_ptr<SyncEngine> engine_;
    std::chrono::seconds ahead_{0};  // how far the engine's clock is ahead of the real one
};

// Base of the pass test suites: one stand-in service for the whole suite, a data home of
// its own for every test, and no fault carried from one test into the next.
class PassTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service = new TestService(); }
    static void TearDownTestSuite() {
        delete service;
        service = nullptr;
    }
    void TearDown() override { service->clearFaults(); }
    static inline TestService* service = nullptr;
    IsolatedDataHome dataHome;
};

// Keys of a tree with "/" or "f" for its kinds, as the manifest records them.
inline Tree kindsOf(const Tree& tree) {
    Tree kinds;
    for (const auto& [path, content] : tree) kinds[path] = content == "/" ? "/" : "f";
    return kinds;
}

}  // namespace zelu::testing
