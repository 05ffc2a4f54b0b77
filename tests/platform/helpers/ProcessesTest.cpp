#include "platform/Processes.h"

#include "fixtures/ProcessResources.h"
#include "fixtures/Waiting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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
