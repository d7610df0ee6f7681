// The programs' refusal of core dumps and of tracing by the user's other processes,
// checked in a child process so that the test runner itself stays dumpable.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/ProcessHardening.h"

using namespace zelu;

namespace {

// Runs `check` in a forked child; its exit status, 0 when every condition held.
int inChild(int (*check)()) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(check());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

}  // namespace

TEST(ProcessHardening, NoCoreDumpAndNotDumpable) {
    ASSERT_EQ(::prctl(PR_GET_DUMPABLE), 1) << "the test runner itself is not dumpable";
    const int failed = inChild([] {
        if (refuseDumpsAndTracing()) return 1;
        if (::prctl(PR_GET_DUMPABLE) != 0) return 2;
        struct rlimit core {};
        if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0) return 3;
        return 0;
    });
    EXPECT_EQ(failed, 0) << "1: refused, 2: still dumpable, 3: core limit not 0";
}

// Not dumpable, a process's /proc entries belong to root: another process of the same
// user can no longer read its memory or attach to it.
TEST(ProcessHardening, ProcEntriesNoLongerBelongToTheUser) {
    if (::geteuid() == 0) GTEST_SKIP() << "as root, /proc entries belong to root either way";
    const int failed = inChild([] {
        refuseDumpsAndTracing();
        struct stat info {};
        if (::stat("/proc/self/mem", &info) != 0) return 1;
        return info.st_uid == 0 ? 0 : 2;
    });
    EXPECT_EQ(failed, 0);
}
