/*
 * Takes an exclusive flock without waiting, on a file named after the manifest, and hands the open
 * descriptor to the returned object, so the lock lasts as long as that object does.
 */
#include "sync/manifest/BindingLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "sync/records/SyncErrors.h"

namespace zelu {

std::filesystem::path BindingLock::lockFileOf(const std::filesystem::path& manifestFile) {
    return manifestFile.string() + ".lock";
}

BindingLock BindingLock::take(const std::filesystem::path& manifestFile) {
    const std::filesystem::path file = lockFileOf(manifestFile);
    FileDescriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) throwFileError("cannot open file", file, errno);
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // A signal can interrupt the call, which says nothing about who holds the lock, so it is
        // tried again.
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) throw BindingBusyError();
        throwFileError("cannot lock file", file, errno);
    }
    return BindingLock(std::move(fd));
}

}  // namespace zelu
