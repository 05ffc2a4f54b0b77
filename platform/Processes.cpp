#include "Processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace Processes {
namespace {

// The state letter and the real uid of a process from /proc; absent when it does not exist.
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

bool waitGone(pid_t pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (isGone(pid)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

pid_t launchDetached(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A new session: the engine keeps running when the application's terminal or process
    // group goes away. Signal dispositions and mask go back to their defaults in the child.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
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
    pid_t pid = 0;
    const int status = ::posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (status != 0) throw std::system_error(status, std::generic_category(), "posix_spawn " + program);

    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return pid;
}

bool isGone(pid_t pid) {
    ProcessInfo info;
    if (!readInfo(pid, info)) return true;
    return info.state == 'Z' || info.state == 'X';
}

bool end(pid_t pid, double graceSeconds) {
    if (pid <= 0) return false;
    ProcessInfo info;
    if (!readInfo(pid, info)) return true;
    if (info.uid != ::geteuid()) return false;
    if (info.state == 'Z' || info.state == 'X') return true;
    ::kill(pid, SIGTERM);
    if (waitGone(pid, graceSeconds)) return true;
    ::kill(pid, SIGKILL);
    return waitGone(pid, graceSeconds);
}

}  // namespace Processes
