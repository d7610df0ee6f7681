/*
 * Applies two independent kernel settings; a failure of the first does not stop the second, and
 * both reasons are joined with "; ".
 */
#include "platform/linux/ProcessHardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace zelu {

std::optional<std::string> refuseDumpsAndTracing() {
    std::string problems;
    // Soft and hard limit are both 0, so an unprivileged process cannot raise it again.
    const struct rlimit none {0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0) problems += std::string("core size limit: ") + std::strerror(errno);
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        if (!problems.empty()) problems += "; ";
        problems += std::string("PR_SET_DUMPABLE: ") + std::strerror(errno);
    }
    if (problems.empty()) return std::nullopt;
    return problems;
}

}  // namespace zelu
