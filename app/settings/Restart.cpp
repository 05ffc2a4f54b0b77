/*
 * Writes this process's id into an argument for a second copy of the program, and in that copy
 * reads the id back and blocks until that process is gone.
 */
#include "app/settings/Restart.h"

#include "platform/Processes.h"

#include <QCoreApplication>

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <thread>

Restart::Setup Restart::Setup::standard() {
    Setup setup;
    setup.program = QCoreApplication::applicationFilePath().toStdString();
    setup.pid = ::getpid();
    setup.launch = [](const std::string& program, const std::vector<std::string>& arguments) {
        Processes::launchDetached(program, arguments);
    };
    setup.quit = [] { QCoreApplication::quit(); };
    return setup;
}

void Restart::relaunch(const Setup& setup) {
    try {
        if (setup.launch) setup.launch(setup.program, {setup.program, argument + std::to_string(setup.pid)});
    } catch (...) {
        // Nothing reopens the application then; it still quits as asked.
    }
    if (setup.quit) setup.quit();
}

std::optional<pid_t> Restart::awaitedProcess(const std::vector<std::string>& arguments) {
    const std::string_view key(argument);
    for (const std::string& item : arguments) {
        // An item shorter than the key compares unequal, so the pointers below stay inside the
        // item.
        if (item.compare(0, key.size(), key) != 0) continue;
        const char* first = item.data() + key.size();
        const char* last = item.data() + item.size();
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(first, last, pid);
        // The whole rest must be a positive number: "12x" stops before `last`, an empty or too
        // large value sets `error`, and "0" or "-5" fails `pid > 0`.
        if (error == std::errc() && end == last && first != last && pid > 0) return pid;
        // The first item with the key decides, even when malformed.
        return std::nullopt;
    }
    return std::nullopt;
}

// Checks before sleeping, so an ended process costs no delay; there is no time limit.
void Restart::waitUntilGone(pid_t pid, double interval) {
    while (!Processes::isGone(pid)) std::this_thread::sleep_for(std::chrono::duration<double>(interval));
}
