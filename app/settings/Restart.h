#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Quitting and opening the application again, so a new interface language takes effect. The
// waiter is the program itself, started detached (posix_spawn, no shell) with an argument
// naming this process: before anything else the new process waits until this one has ended,
// then starts normally. Main thread.
namespace Restart {

// The internal argument, followed by the process id in decimal: "--restart-after=1234".
inline constexpr const char* argument = "--restart-after=";

struct Setup {
    std::string program;  // this program's path
    pid_t pid = 0;        // this process
    // Starts `program` detached with these arguments (program name first); throws on failure.
    std::function<void(const std::string& program, const std::vector<std::string>& arguments)> launch;
    // The application's ordinary quit, which the stop confirmation may cancel.
    std::function<void()> quit;

    // This program (QCoreApplication::applicationFilePath), this process,
    // Processes::launchDetached and QCoreApplication::quit.
    static Setup standard();
};

// Starts the waiter, then asks the application to quit. A waiter that cannot be started is
// dropped and the application still quits, without reopening. A quit cancelled at the stop
// confirmation leaves the waiter waiting, so the application reopens once it is later quit.
void relaunch(const Setup& setup = Setup::standard());

// The process a waiter was started for: the value of `argument` in `arguments`; none when it
// is absent or not a process id.
std::optional<pid_t> awaitedProcess(const std::vector<std::string>& arguments);
// Polls every `interval` seconds until process `pid` has ended.
void waitUntilGone(pid_t pid, double interval = 0.1);

}  // namespace Restart
