#include "platform/Processes.h"

#include "fixtures/Waiting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// The descriptors `pid` holds, each with the file it names (device and inode).
std::map<int, struct stat> descriptorsOf(pid_t pid) {
    std::map<int, struct stat> held;
    const fs::path folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) == 0) held[std::stoi(entry.path().filename().string())] = info;
    }
    return held;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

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
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int file = ::open("/proc/self/status", O_RDONLY);
    ASSERT_GE(file, 0);

    const pid_t pid = Processes::launchDetached("/bin/sleep", {"sleep", "60"});
    ASSERT_TRUE(Fixtures::waitFor([&] { return runs(pid, "/bin/sleep"); }, 10));
    const std::map<int, struct stat> held = descriptorsOf(pid);
    Processes::end(pid, 5);
    for (int fd : {pair[0], pair[1], ends[0], ends[1], file}) ::close(fd);

    std::string listed;
    for (const auto& [fd, info] : held) listed += " " + std::to_string(fd);
    ASSERT_EQ(held.size(), 3u) << "descriptors" << listed;
    struct stat null {};
    struct stat error {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    ASSERT_EQ(::fstat(STDERR_FILENO, &error), 0);
    EXPECT_TRUE(held.contains(STDIN_FILENO) && sameFile(held.at(STDIN_FILENO), null)) << "input from /dev/null";
    EXPECT_TRUE(held.contains(STDOUT_FILENO) && sameFile(held.at(STDOUT_FILENO), null)) << "output to /dev/null";
    EXPECT_TRUE(held.contains(STDERR_FILENO) && sameFile(held.at(STDERR_FILENO), error)) << "this process's standard error";
}
