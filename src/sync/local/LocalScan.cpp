#include "sync/local/LocalScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "service/DownloadTarget.h"
#include "sync/local/Exclusions.h"
#include "sync/local/LocalPaths.h"
#include "sync/records/SyncErrors.h"

namespace zelu {

namespace {

// Types that can be passed over without a stat call.
bool neverReported(unsigned char type) {
    return type == DT_LNK || type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK;
}

bool isDotOrDotDot(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// One folder's names as its listing gave them, each with its type from the listing,
// kept in one buffer and visited in byte order.
class FolderNames {
public:
    struct Name {
        std::uint32_t offset;  // into the buffer; each name ends in NUL there
        std::uint32_t size;
        unsigned char type;
    };

    void add(std::string_view name, unsigned char type) {
        names_.push_back({static_cast<std::uint32_t>(buffer_.size()), static_cast<std::uint32_t>(name.size()), type});
        buffer_.append(name);
        buffer_.push_back('\0');
    }
    void sort() {
        std::sort(names_.begin(), names_.end(), [this](const Name& a, const Name& b) { return view(a) < view(b); });
    }
    const std::vector<Name>& names() const { return names_; }
    std::string_view view(const Name& name) const { return {buffer_.data() + name.offset, name.size}; }
    const char* text(const Name& name) const { return buffer_.data() + name.offset; }

private:
    std::string buffer_;
    std::vector<Name> names_;
};

class Walk {
public:
    Walk(const ScanVisitor& out, std::set<std::string>* unlisted, bool removeStaging, std::vector<RefusedName>* refused)
        : out_(out), unlisted_(unlisted), removeStaging_(removeStaging), refused_(refused) {}

    // Lists the open folder `dir` whole, then visits its items in byte order of their
    // names, each under the path walked so far ("" or "a/b/"), so that the same tree is
    // always walked in the same order. A listing error ends this folder only (what was
    // listed before it is still visited); gives false after one.
    bool folder(int dir) {
        FolderNames listed;
        const bool whole = list(dir, listed);
        listed.sort();
        for (const FolderNames::Name& item : listed.names()) {
            const char* name = listed.text(item);
            if (isExcludedName(listed.view(item))) {
                if (removeStaging_ && isDownloadStagingName(listed.view(item))) removeStagingFile(dir, name);
                continue;
            }
            // A name the client never sends stays local, and the caller says why,
            // instead of a request the service refuses in every pass.
            if (const NameFault fault = nameFault(name); fault != NameFault::None) {
                refuse(dir, name, fault);
                continue;
            }
            if (item.type == DT_DIR && enterListedFolder(dir, name)) continue;
            visit(dir, name);
        }
        return whole;
    }

private:
    // One name on the path being walked, taken off again when the item is done: the
    // path is built in one buffer, not once per item.
    class Piece {
    public:
        Piece(std::string& path, const char* name) : path_(path), base_(path.size()) { path_.append(name); }
        ~Piece() { path_.resize(base_); }
        Piece(const Piece&) = delete;
        Piece& operator=(const Piece&) = delete;

    private:
        std::string& path_;
        std::size_t base_;
    };

    // The whole listing through getdents64, without a stream's own stat and flag calls;
    // links, pipes, sockets and devices the listing names as such are left out here.
    bool list(int dir, FolderNames& listed) {
        while (true) {
            const ssize_t got = ::getdents64(dir, buffer_, sizeof buffer_);
            if (got == 0) return true;
            if (got < 0) return false;
            for (ssize_t at = 0; at < got;) {
                const auto* item = reinterpret_cast<const dirent64*>(buffer_ + at);
                at += item->d_reclen;
                if (isDotOrDotDot(item->d_name) || neverReported(item->d_type)) continue;
                listed.add(item->d_name, item->d_type);
            }
        }
    }

    // Only a regular file goes: a folder or link of that name is the user's.
    static void removeStagingFile(int parent, const char* name) {
        struct stat st {};
        if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) ::unlinkat(parent, name, 0);
    }

    // Only a file or a folder is reported: a link or a pipe would be passed over anyway.
    void refuse(int parent, const char* name, NameFault fault) {
        if (!refused_) return;
        struct stat st {};
        if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) refused_->push_back({path_ + name, fault});
    }

    // A folder by its listing is opened first and read through its descriptor: one call
    // fewer than a stat by name, and no second lookup of the name. False when it does
    // not open as a folder (replaced since the listing, unreadable): visit() looks at
    // it as it is now.
    bool enterListedFolder(int parent, const char* name) {
        const FileDescriptor opened(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const int error = errno;
        const Piece piece(path_, name);
        if (!opened) {
            if (error == EMFILE || error == ENFILE) throwFileError("cannot open folder", path_, error);
            return false;
        }
        struct stat st {};
        if (::fstat(opened.get(), &st) != 0) throwFileError("cannot read item properties", path_, errno);
        descend(opened.get(), st);
        return true;
    }

    // Reports the folder at the path walked so far and walks what it holds.
    void descend(int opened, const struct stat& st) {
        out_(path_, true, 0, nanosecondsSince1970(st.st_mtim));
        const std::size_t base = path_.size();
        path_.push_back('/');
        const bool whole = folder(opened);
        path_.resize(base);
        if (!whole && unlisted_) unlisted_->insert(path_);
    }

    void visit(int parent, const char* name) {
        struct stat st {};
        const int found = ::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW);
        const int error = errno;
        const Piece piece(path_, name);
        if (found != 0) {
            if (error == ENOENT) return;  // vanished since the listing
            throwFileError("cannot read item properties", path_, error);
        }
        bool isFolder = S_ISDIR(st.st_mode);
        if (!isFolder && !S_ISREG(st.st_mode)) return;
        if (!isFolder) return out_(path_, false, std::int64_t(st.st_size), nanosecondsSince1970(st.st_mtim));
        const FileDescriptor opened(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!opened) {
            const int openError = errno;
            out_(path_, true, 0, nanosecondsSince1970(st.st_mtim));
            // Out of descriptors says nothing about the folder; passing it over would
            // hide everything below it from every pass that runs as short.
            if (openError == EMFILE || openError == ENFILE) throwFileError("cannot open folder", path_, openError);
            // Unreadable or replaced since: its contents are passed over, and the caller
            // learns that they are unknown rather than gone.
            if (unlisted_) unlisted_->insert(path_);
            return;
        }
        descend(opened.get(), st);
    }

    const ScanVisitor& out_;
    std::set<std::string>* unlisted_;
    bool removeStaging_;
    std::vector<RefusedName>* refused_;
    std::string path_;  // of the folder being listed ("" or "a/b/"), or of the item being visited
    // One listing buffer for the whole walk: a folder is listed whole before any
    // folder below it is entered.
    alignas(dirent64) char buffer_[32 * 1024];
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
FileDescriptor openRoot(int root, const std::filesystem::path& shown) {
    FileDescriptor fd(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) throw LocalRootError(LocalRootError::Reason::Unreadable, shown);
    return fd;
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
    const FileDescriptor dir = openRoot(rootFolder, root);
    // A root whose listing breaks off is as untrustworthy as one that will not open.
    if (!std::make_unique<Walk>(visit, unlistedFolders, removeStaging, refused)->folder(dir.get()))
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
