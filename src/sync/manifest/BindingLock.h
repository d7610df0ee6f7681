// BindingLock: one pass of a binding at a time, across every program on this computer
// (zelu-desktop, `zelu sync` from the systemd unit, a `zelu sync --once` in a shell).
//
// The lock is an flock on a file beside the binding's manifest ("<manifest>.lock"),
// taken without waiting and held for the whole pass. A program that finds it taken skips
// the binding for this cycle (BindingBusyError) instead of waiting, so one long pass
// elsewhere never stalls this program's other bindings. The kernel lets go of the lock
// when its holder's descriptor closes, a killed process included, so nothing is left to
// clean up. Within one program, two engines of one binding are kept apart before this
// (EngineCache's pass lock); this lock is for programs.
//
//   BindingLock lock = BindingLock::take(engine.manifestURL());   // throws BindingBusyError
//   ... the pass ...
#pragma once

#include <filesystem>

#include "sync/local/LocalPaths.h"

namespace zelu {

class BindingLock {
public:
    // Throws BindingBusyError when another open description holds it, filesystem_error
    // when the lock file cannot be opened.
    static BindingLock take(const std::filesystem::path& manifestFile);
    static std::filesystem::path lockFileOf(const std::filesystem::path& manifestFile);

private:
    explicit BindingLock(FileDescriptor fd) : fd_(std::move(fd)) {}
    FileDescriptor fd_;
};

}  // namespace zelu
