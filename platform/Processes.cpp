#include "Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace Processes {
namespace {

// The state letter and the effective uid of a process from /proc; absent when it does not exist.
struct ProcessInfo {
    char state = '?';
    uid_t uid = 0;  // effective
};

bool readInfo(pid_t pid, ProcessInfo& info) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) return false;
    std::string line;
    bool haveState = false;
    bool haveUid = false;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "State:") {
            fields >> info.state;
            haveState = true;
        } else if (key == "Uid:") {
            uid_t real = 0;
            fields >> real >> info.uid;  // real, then effective
            haveUid = true;
        }
    }
    return haveState && haveUid;
}

// The pidfd calls through syscall(): glibc 2.36 declares its wrappers without C linkage.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }
void sendThroughPidfd(int pidfd, int signal) { ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u); }

// Milliseconds for poll(), rounded up, at least 0.
int pollMilliseconds(std::chrono::steady_clock::duration left) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 1'000'000));
}

}  // namespace

struct Process::State {
    pid_t pid = 0;
    // A confirmed peer's pidfd; -1 for a launched process, which `mutex` and `gone` guard
    // instead: its reaper marks it gone and reaps it under the mutex, and a signal is sent
    // under it only while it is not gone, so no signal can reach a later owner of its id.
    int pidfd = -1;
    mutable std::mutex mutex;
    std::condition_variable ended;
    bool gone = false;
};

Process::Process(std::shared_ptr<State> state) : state_(std::move(state)) {}

Process::~Process() {
    if (state_->pidfd >= 0) ::close(state_->pidfd);
}

pid_t Process::id() const { return state_->pid; }

bool Process::isGone() const { return waitGone(0); }

bool Process::waitGone(double seconds) const {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::max(seconds, 0.0)));
    State& s = *state_;
    if (s.pidfd < 0) {
        std::unique_lock lock(s.mutex);
        return s.ended.wait_until(lock, deadline, [&] { return s.gone; });
    }
    // A pidfd reads as ready once its process has ended.
    for (;;) {
        pollfd ready{s.pidfd, POLLIN, 0};
        const int result = ::poll(&ready, 1, pollMilliseconds(deadline - std::chrono::steady_clock::now()));
        if (result > 0) return true;
        if (result == 0) return false;
        if (errno != EINTR) return true;
    }
}

bool Process::isStopped() const {
    State& s = *state_;
    ProcessInfo info;
    if (s.pidfd < 0) {
        std::lock_guard lock(s.mutex);
        return !s.gone && readInfo(s.pid, info) && info.state == 'T';
    }
    // Read before the check: once it is known not to have ended, what was read was its own.
    return readInfo(s.pid, info) && info.state == 'T' && !isGone();
}

void Process::signal(int signal) const {
    State& s = *state_;
    if (s.pidfd >= 0) {
        sendThroughPidfd(s.pidfd, signal);
        return;
    }
    std::lock_guard lock(s.mutex);
    if (!s.gone) ::kill(s.pid, signal);
}

void Process::resume() const { signal(SIGCONT); }

bool Process::end(double graceSeconds) const {
    signal(SIGTERM);
    signal(SIGCONT);
    if (waitGone(graceSeconds)) return true;
    signal(SIGKILL);
    return waitGone(graceSeconds);
}

namespace {

// Waits for the end of `pid` without reaping it, then marks it gone and reaps it under the
// lock its signals take.
std::shared_ptr<Process> reaped(pid_t pid) {
    auto state = std::make_shared<Process::State>();
    state->pid = pid;
    std::thread([state] {
        siginfo_t info{};
        while (::waitid(P_PID, state->pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard lock(state->mutex);
            state->gone = true;
            while (::waitpid(state->pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        state->ended.notify_all();
    }).detach();
    return std::make_shared<Process>(std::move(state));
}

// Starts `program` with `arguments`, `attributes` and `files`, which it destroys; throws as
// `launchDetached` says.
pid_t spawned(const std::string& program, const std::vector<std::string>& arguments, posix_spawn_file_actions_t& files,
              posix_spawnattr_t& attributes) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int status = ::posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (status != 0) throw std::system_error(status, std::generic_category(), "posix_spawn " + program);
    return pid;
}

}  // namespace

std::shared_ptr<Process> launchDetached(const std::string& program, const std::vector<std::string>& arguments) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own, in this process's session: a terminal signals only its
    // foreground group (Ctrl+C, Ctrl+Z, a hang-up reaches the session's leader and that group),
    // and a signal to this process's group does not reach it either, so the program keeps
    // running when this one is interrupted, killed or its terminal goes away. Not a session of
    // its own: with autogroups on (most desktop kernels), each session is a scheduling group of
    // its own, and the kernel can leave a new group's lone process waiting for a processor for
    // many seconds while this session's work (the application's own analysis, or a CI job's
    // other steps) keeps every processor busy; in this session it takes its turn beside that
    // work. Signal dispositions go back to their defaults in the child, and its mask is empty
    // but for SIGTTOU: a background group that writes to its terminal where `stty tostop` is
    // set would otherwise be stopped for it (standard error may be that terminal).
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTTOU);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Nothing to read, and no hold on this process's output pipe once it is gone; standard
    // error stays, for the one line a failed start writes. Every other descriptor is closed:
    // libraries open theirs without close-on-exec (libcurl's connections, socket pairs and
    // pipes), and a program that outlives this one would keep them open, a connection to a
    // server among them, long after this process has gone.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
    return reaped(spawned(program, arguments, files, attributes));
}

Worker launchWorker(const std::string& program, const std::vector<std::string>& arguments) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair");
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its mask is empty, whatever the calling thread blocks, so that its end can be asked for;
    // signals ignored here stay ignored in it, as a program started under nohup expects.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
    pid_t pid = 0;
    try {
        pid = spawned(program, arguments, files, attributes);
    } catch (...) {
        ::close(ends[0]);
        ::close(ends[1]);
        throw;
    }
    ::close(ends[1]);
    return Worker{reaped(pid), ends[0]};
}

std::shared_ptr<Process> confirm(pid_t pid, const std::function<bool()>& stillThere) {
    if (pid <= 0) return nullptr;
    const int pidfd = openPidfd(pid);
    if (pidfd < 0) return nullptr;
    // Once the process meant is known to exist after the pidfd was made, the pidfd and what
    // was read name that very process.
    ProcessInfo info;
    if (!readInfo(pid, info) || info.uid != ::geteuid() || !stillThere()) {
        ::close(pidfd);
        return nullptr;
    }
    auto state = std::make_shared<Process::State>();
    state->pid = pid;
    state->pidfd = pidfd;
    return std::make_shared<Process>(std::move(state));
}

bool isGone(pid_t pid) {
    ProcessInfo info;
    if (!readInfo(pid, info)) return true;
    return info.state == 'Z' || info.state == 'X';
}

bool runs(pid_t pid) {
    ProcessInfo info;
    if (pid <= 0 || !readInfo(pid, info)) return false;
    // R, S, D, I and the rest that only wait: all but stopped (T), traced (t) and ended (Z, X).
    return info.state != 'T' && info.state != 't' && info.state != 'Z' && info.state != 'X';
}

}  // namespace Processes
