#include "support/CliRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace zelu::test {

namespace fs = std::filesystem;

namespace {

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

CliProcess::~CliProcess() {
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
}

bool CliProcess::pump(int timeoutMs) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0) return false;
    if (::poll(fds, 2, timeoutMs) <= 0) return true;
    int* ends[2] = {&outFd_, &errFd_};
    std::string* sinks[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
        if (*ends[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        ssize_t n = ::read(*ends[i], buffer, sizeof buffer);
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
            ::close(*ends[i]);
            *ends[i] = -1;
        }
    }
    return true;
}

std::string CliProcess::waitForLine(const std::string& needle, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        for (std::size_t end; (end = out_.find('\n', scanned_)) != std::string::npos; scanned_ = end + 1) {
            std::string line = out_.substr(scanned_, end - scanned_);
            if (line.find(needle) != std::string::npos) {
                scanned_ = end + 1;
                return line;
            }
        }
        if (!pump(100)) break;
    }
    throw std::runtime_error("no output line with '" + needle + "'; stdout: " + out_ + "\nstderr: " + err_);
}

void CliProcess::signal(int number) { ::kill(pid_, number); }

CliResult CliProcess::wait(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pump(100) && std::chrono::steady_clock::now() < deadline) {
    }
    int status = 0;
    if (outFd_ >= 0 || errFd_ >= 0) ::kill(pid_, SIGKILL);  // hung: end it, the test fails on the result
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return {exitCodeOf(status), out_, err_};
}

CliHome::CliHome() {
    std::string pattern = (fs::temp_directory_path() / "zelu-cli-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    home_ = pattern;
    fs::create_directories(configHome());
    fs::create_directories(dataHome());
}

CliHome::~CliHome() {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
}

CliResult CliHome::run(const std::vector<std::string>& args, bool stderrIsTerminal) const {
    return start(args, stderrIsTerminal)->wait();
}

std::unique_ptr<CliProcess> CliHome::start(const std::vector<std::string>& args, bool stderrIsTerminal) const {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (stderrIsTerminal) {
        // err[0] is the terminal's master side, read like a pipe; err[1] the child's stderr.
        if (::openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        ::fcntl(err[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(err[1], F_SETFD, FD_CLOEXEC);
    } else if (::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string home = home_.string(), config = configHome().string(), data = dataHome().string(),
                      state = stateHome().string();
    const auto extraEnv = extraEnv_;
    std::vector<std::string> argv{ZELU_CLI_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        for (const auto& [name, value] : extraEnv) {
            if (value.empty()) ::unsetenv(name.c_str());
            else ::setenv(name.c_str(), value.c_str(), 1);
        }
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        std::vector<char*> pointers;
        for (std::string& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    return std::make_unique<CliProcess>(pid, out[0], err[0]);
}

}  // namespace zelu::test
