#include "platform/linux/TokenFileSecretStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "platform/PlatformTexts.h"

namespace zelu {

namespace {

namespace fs = std::filesystem;

constexpr off_t maxTokenFileBytes = 64 * 1024;

std::string folderOf(const std::string& path) { return fs::path(path).parent_path().string(); }
std::string nameOf(const std::string& path) { return fs::path(path).filename().string(); }

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// What is wrong with one entry, judged on what lstat or fstat says of it.
std::optional<std::string> entryProblem(const std::string& path, const struct stat& info, bool folder) {
    if (S_ISLNK(info.st_mode)) return texts::tokenPathIsLink(path);
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) return texts::tokenPathWrongKind(path, folder);
    if (info.st_uid != ::geteuid()) return texts::tokenPathNotOwned(path);
    if ((info.st_mode & 077) != 0) return texts::tokenPathOpenToOthers(path, octal(info.st_mode), folder);
    return std::nullopt;
}

std::optional<std::string> problemOf(const std::string& path, bool folder) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;  // absent: nothing to judge yet
    return entryProblem(path, info, folder);
}

std::runtime_error failure(const std::string& what) { return std::runtime_error(texts::tokenFileWriteFailed(what)); }

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// The token's folder, opened without following a link in its last step and judged on
// the open descriptor: whatever the name points to later, every file operation below
// goes through this descriptor, so the token is never read from or written to a
// folder that was not judged. Gives the problem instead when there is one.
struct OpenedFolder {
    Descriptor fd;
    std::optional<std::string> problem;
    bool missing = false;
};

OpenedFolder openFolder(const std::string& folder) {
    OpenedFolder opened;
    opened.fd = Descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.fd) {
        const int error = errno;
        if (error == ENOENT) opened.missing = true;
        else if (error == ELOOP || error == ENOTDIR) opened.problem = problemOf(folder, true);
        if (!opened.missing && !opened.problem) opened.problem = folder + ": " + std::strerror(error);
        return opened;
    }
    struct stat info {};
    if (::fstat(opened.fd.get(), &info) != 0) opened.problem = folder + ": " + std::strerror(errno);
    else opened.problem = entryProblem(folder, info, true);
    return opened;
}

// Creates the folder and any missing parents, each 0700, whatever the umask.
void makeFolder(const fs::path& folder) {
    if (folder.empty() || fs::exists(fs::symlink_status(folder))) return;
    makeFolder(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw failure(folder.string() + ": " + std::strerror(errno));
}

void writeAll(int fd, const std::string& bytes, const std::string& name) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw failure(name + ": " + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
}

std::optional<std::string> readSmall(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > static_cast<std::size_t>(maxTokenFileBytes)) return std::nullopt;
    }
}

}  // namespace

TokenFileSecretStore::TokenFileSecretStore(std::string path) : path_(fs::absolute(path).lexically_normal().string()) {}

std::optional<std::string> tokenFileProblem(const std::string& path) {
    const std::string absolute = fs::absolute(path).lexically_normal().string();
    if (auto problem = problemOf(folderOf(absolute), true)) return problem;
    return problemOf(absolute, false);
}

void TokenFileSecretStore::save(const std::string& token) {
    makeFolder(folderOf(path_));
    OpenedFolder folder = openFolder(folderOf(path_));
    if (folder.problem) throw std::runtime_error(*folder.problem);
    if (folder.missing) throw failure(folderOf(path_) + ": " + std::strerror(ENOENT));
    const int dir = folder.fd.get();
    const std::string name = nameOf(path_);
    struct stat existing {};
    if (::fstatat(dir, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        if (auto problem = entryProblem(path_, existing, false)) throw std::runtime_error(*problem);

    // A fresh file beside the old one, complete on disk before it takes the name.
    const std::string staging = name + ".new";
    const std::string stagingPath = path_ + ".new";
    ::unlinkat(dir, staging.c_str(), 0);
    Descriptor file(::openat(dir, staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) throw failure(stagingPath + ": " + std::strerror(errno));
    try {
        if (::fchmod(file.get(), 0600) != 0) throw failure(stagingPath + ": " + std::strerror(errno));
        writeAll(file.get(), token + "\n", stagingPath);
        if (::fsync(file.get()) != 0) throw failure(stagingPath + ": " + std::strerror(errno));
    } catch (...) {
        ::unlinkat(dir, staging.c_str(), 0);
        throw;
    }
    if (::renameat(dir, staging.c_str(), dir, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(dir, staging.c_str(), 0);
        throw failure(path_ + ": " + std::strerror(error));
    }
}

std::optional<std::string> TokenFileSecretStore::load() {
    OpenedFolder folder = openFolder(folderOf(path_));
    if (!folder.fd || folder.problem) return std::nullopt;
    Descriptor file(::openat(folder.fd.get(), nameOf(path_).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file) return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || entryProblem(path_, info, false) || info.st_size > maxTokenFileBytes)
        return std::nullopt;
    std::optional<std::string> bytes = readSmall(file.get());
    if (!bytes) return std::nullopt;
    while (!bytes->empty() && (bytes->back() == '\n' || bytes->back() == '\r')) bytes->pop_back();
    if (bytes->empty() || bytes->find_first_of("\r\n") != std::string::npos) return std::nullopt;
    return bytes;
}

void TokenFileSecretStore::remove() {
    // Forgetting the token is never held back by a loose mode, but a link put in the
    // folder's place is not followed.
    OpenedFolder folder = openFolder(folderOf(path_));
    if (folder.fd) ::unlinkat(folder.fd.get(), nameOf(path_).c_str(), 0);
}

}  // namespace zelu
