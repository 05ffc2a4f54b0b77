#include "platform/Processes.h"

#include "fixtures/ChildProcess.h"
#include "fixtures/ProcessResources.h"
#include "fixtures/Waiting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// Whether `pid` runs `program` by now (the launch's exec is done).
bool runs(pid_t pid, const std::string& program) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == fs::canonical(program, error);
}

}  // namespace

// A launched program starts with its standard streams alone: whatever this process holds open
// without close-on-exec (libraries' sockets, socket pairs and pipes) stays here, so a program
// that outlives this one holds none of its connections.
TEST(Processes, ALaunchedProgramHoldsOnlyItsStandardStreams) {
    const Fixtures::InheritableDescriptors inheritable;
    ASSERT_TRUE(inheritable.made);
    const int file = ::open("/proc/self/status", O_RDONLY);
    ASSERT_GE(file, 0);

    const std::shared_ptr<Processes::Process> launched = Processes::launchDetached("/bin/sleep", {"sleep", "60"});
    const pid_t pid = launched->id();
    ASSERT_TRUE(Fixtures::waitFor([&] { return runs(pid, "/bin/sleep"); }, 10));
    // The program may still hold a file of its own start-up (its locale) for a moment: wait
    // until it holds three descriptors. What it inherited it would hold for good.
    std::map<int, struct stat> held;
    Fixtures::waitFor([&] {
        held = Fixtures::descriptorFiles(std::to_string(pid));
        return held.size() == 3;
    }, 5);
    launched->end(5);
    ::close(file);

    std::string listed;
    for (const auto& [fd, info] : held) listed += " " + std::to_string(fd);
    ASSERT_EQ(held.size(), 3u) << "descriptors" << listed;
    struct stat null {};
    struct stat error {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    ASSERT_EQ(::fstat(STDERR_FILENO, &error), 0);
    EXPECT_TRUE(held.contains(STDIN_FILENO) && Fixtures::sameFile(held.at(STDIN_FILENO), null)) << "input from /dev/null";
    EXPECT_TRUE(held.contains(STDOUT_FILENO) && Fixtures::sameFile(held.at(STDOUT_FILENO), null)) << "output to /dev/null";
    EXPECT_TRUE(held.contains(STDERR_FILENO) && Fixtures::sameFile(held.at(STDERR_FILENO), error)) << "this process's standard error";
}

namespace {

// The line of /proc/<pid>/<file> that starts with `key`, without the key; empty when none.
std::string procLine(pid_t pid, const std::string& file, const std::string& key = "") {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    return {};
}

}  // namespace

// A launched program leads a process group of its own in this process's session: a signal to
// the launcher's group (a terminal's Ctrl+C, a kill of the whole group) does not reach it, and
// it takes its turn for the processors in this session's scheduling group (where the kernel
// makes each session a group of its own, a new session's lone program could wait seconds for
// a processor while this session keeps all of them busy). SIGTTOU is blocked in it, so its
// writes to a terminal never stop it.
TEST(Processes, ALaunchedProgramLeadsAGroupOfItsOwnInTheLaunchersSession) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The launcher: a child that leads its own group, launches, reports the id, then waits.
    const pid_t launcher = Fixtures::forkChild([&] {
        ::setpgid(0, 0);
        pid_t pid = -1;
        try {
            pid = Processes::launchDetached("/bin/sleep", {"sleep", "60"})->id();
        } catch (...) {
        }
        (void)!::write(ready[1], &pid, sizeof pid);
        for (;;) ::pause();
    });
    ASSERT_GE(launcher, 0);
    ::close(ready[1]);
    pid_t pid = -1;
    ASSERT_EQ(::read(ready[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
    ::close(ready[0]);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(Fixtures::waitFor([&] { return runs(pid, "/bin/sleep"); }, 10));

    EXPECT_EQ(::getpgid(pid), pid) << "a group of its own";
    EXPECT_EQ(::getsid(pid), ::getsid(0)) << "in the launcher's session";
    EXPECT_EQ(procLine(pid, "autogroup"), procLine(::getpid(), "autogroup")) << "in the launcher's scheduling group";
    const unsigned long long blocked = std::stoull(procLine(pid, "status", "SigBlk:"), nullptr, 16);
    EXPECT_EQ(blocked, 1ULL << (SIGTTOU - 1)) << "only SIGTTOU blocked";

    // The launcher's whole group is killed: the program goes on.
    const std::shared_ptr<Processes::Process> held = Processes::confirm(pid, [] { return true; });
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(::kill(-launcher, SIGKILL), 0);
    ASSERT_EQ(::waitpid(launcher, nullptr, 0), launcher);
    EXPECT_FALSE(held->waitGone(0.2)) << "the launched program went with its launcher's group";
    EXPECT_TRUE(held->end(5));
}
