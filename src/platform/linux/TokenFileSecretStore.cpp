#include "platform/linux/TokenFileSecretStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/PlatformTexts.h"

namespace zelu {

namespace {

namespace fs = std::filesystem;

std::string folderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// What is wrong with one existing entry, judged by lstat: links are never followed.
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

}  // namespace

TokenFileSecretStore::TokenFileSecretStore(std::string path) : path_(fs::absolute(path).lexically_normal().string()) {}

std::optional<std::string> tokenFileProblem(const std::string& path) {
    const std::string absolute = fs::absolute(path).lexically_normal().string();
    if (auto problem = problemOf(folderOf(absolute), true)) return problem;
    return problemOf(absolute, false);
}

void TokenFileSecretStore::save(const std::string& token) {
    const std::string folder = folderOf(path_);
    makeFolder(folder);
    if (auto problem = tokenFileProblem(path_)) throw std::runtime_error(*problem);
    // A fresh file beside the old one, complete on disk before it takes the name.
    const std::string staging = path_ + ".new";
    ::unlink(staging.c_str());
    const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw failure(staging + ": " + std::strerror(errno));
    try {
        if (::fchmod(fd, 0600) != 0) throw failure(staging + ": " + std::strerror(errno));
        writeAll(fd, token + "\n", staging);
        if (::fsync(fd) != 0) throw failure(staging + ": " + std::strerror(errno));
    } catch (...) {
        ::close(fd);
        ::unlink(staging.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(staging.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        ::unlink(staging.c_str());
        throw failure(path_ + ": " + std::strerror(error));
    }
}

std::optional<std::string> TokenFileSecretStore::load() {
    if (tokenFileProblem(path_)) return std::nullopt;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::string bytes;
    // Judged again on the open file: the name may have changed hands since the check.
    if (::fstat(fd, &info) == 0 && !entryProblem(path_, info, false) && info.st_size <= 64 * 1024) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        const ssize_t n = ::read(fd, bytes.data(), bytes.size());
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ::close(fd);
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
    if (bytes.empty() || bytes.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    return bytes;
}

void TokenFileSecretStore::remove() { ::unlink(path_.c_str()); }

}  // namespace zelu
