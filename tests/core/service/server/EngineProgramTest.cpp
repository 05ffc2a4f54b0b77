// The engine program as the application starts it: the real RavelmintEngine executable in
// its own process.

#include "EngineTestClient.h"
#include "engine/EngineBuild.h"
#include "platform/Files.h"
#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

const std::string enginePath = RAVELMINT_ENGINE_PATH;

// One run of the engine program with its standard error sent to a file.
class EngineProcess {
public:
    EngineProcess(const std::vector<std::string>& arguments, const std::filesystem::path& errorFile) {
        std::vector<std::string> argv{enginePath};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (std::string& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);

        // No JACK server answers this name, so the engine starts without MIDI.
        std::vector<std::string> environment{"JACK_DEFAULT_SERVER=ravelmint-no-such-server-" + std::to_string(::getpid()),
                                             "JACK_NO_START_SERVER=1"};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("JACK_", 0) != 0) environment.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int status = posix_spawn(&pid_, enginePath.c_str(), &actions, nullptr, pointers.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (status != 0) {
            ADD_FAILURE() << "cannot start " << enginePath;
            pid_ = -1;
        }
    }
    ~EngineProcess() {
        if (pid_ > 0 && !exitStatus_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // The wait status once the process has ended; absent when `instead` came true first, or
    // when it still ran after `hangGuard`, which only keeps a hung engine from hanging the
    // suite: however slow a loaded machine starts the program, it is never the expected end.
    std::optional<int> waitForExit(const std::function<bool()>& instead = [] { return false; }) {
        const auto until = std::chrono::steady_clock::now() + hangGuard;
        while (!exitStatus_ && pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exitStatus_ = status;
                break;
            }
            if (instead() || std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return exitStatus_;
    }

    static constexpr std::chrono::seconds hangGuard{120};

private:
    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
};

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the engine wrote to standard error, without the developer's line about the JACK status
// that the MIDI layer writes when no JACK server runs (an ordinary state, as here).
std::string engineErrors(const std::filesystem::path& file) {
    std::istringstream text(contents(file));
    std::string kept;
    for (std::string line; std::getline(text, line);)
        if (!line.starts_with("Ravelmint: no JACK server answered")) kept += line + '\n';
    return kept;
}

struct SocketPaths {
    explicit SocketPaths(const std::filesystem::path& folder)
        : engine(folder / "engine.sock"), feed(folder / "feed.sock"), tap(folder / "tap.sock") {}
    std::vector<std::string> all() const { return {engine, feed, tap}; }
    std::string engine, feed, tap;
};

TEST(EngineProgram, WrongArgumentCountsEndAtOnceWithOneLineAndNoFile) {
    for (std::size_t count : {0u, 1u, 2u, 4u}) {
        SCOPED_TRACE(count);
        Fixtures::TempDir sockets;
        Fixtures::TempDir logs;
        std::vector<std::string> arguments = SocketPaths(sockets.path()).all();
        arguments.push_back((sockets.path() / "extra.sock").string());
        arguments.resize(count);

        // At once: it ends before it makes any socket (an engine that went on to serve would
        // make them first).
        EngineProcess engine(arguments, logs.path() / "stderr");
        const std::optional<int> status = engine.waitForExit([&] { return !std::filesystem::is_empty(sockets.path()); });
        ASSERT_TRUE(status) << "the engine did not end at once";
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_NE(WEXITSTATUS(*status), 0);

        const std::string error = contents(logs.path() / "stderr");
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        EXPECT_TRUE(std::filesystem::is_empty(sockets.path()));
    }
}

TEST(EngineProgram, ASocketThatCannotBeMadeEndsStartUpWithOneLine) {
    Fixtures::TempDir sockets;
    Fixtures::TempDir logs;
    SocketPaths paths(sockets.path());
    paths.engine = (sockets.path() / std::string(120, 'e')).string();  // beyond the 103-byte limit
    EngineProcess engine(paths.all(), logs.path() / "stderr");
    const std::optional<int> status = engine.waitForExit();
    ASSERT_TRUE(status) << "the engine did not end";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_NE(WEXITSTATUS(*status), 0);
    const std::string error = engineErrors(logs.path() / "stderr");
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_TRUE(std::filesystem::is_empty(sockets.path()));
}

// The modification time of the file, counted from 2001-01-01 UTC, as the text must read back.
double modificationSinceReferenceDate(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return static_cast<double>(status.st_mtim.tv_sec) - 978'307'200.0 + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
}

TEST(EngineProgram, ServesHelloWithItsBuildAndMidiErrorThenQuitsLeavingNoSocketFile) {
    Fixtures::TempDir sockets;
    Fixtures::TempDir logs;
    const SocketPaths paths(sockets.path());
    EngineProcess engine(paths.all(), logs.path() / "stderr");

    EngineTestClient client(paths.engine);
    const EngineReply reply = client.request(hello());
    const auto* answer = std::get_if<EngineReply::Outcome::Hello>(&reply.outcome.value);
    ASSERT_NE(answer, nullptr);

    // The build text is the executable's date in its shortest round-tripping form.
    EXPECT_EQ(answer->build, EngineBuild::identity(FileUrl::fromPath(enginePath)));
    double parsed = 0;
    const auto [end, error] = std::from_chars(answer->build.data(), answer->build.data() + answer->build.size(), parsed);
    EXPECT_EQ(error, std::errc());
    EXPECT_EQ(end, answer->build.data() + answer->build.size());
    EXPECT_EQ(parsed, modificationSinceReferenceDate(enginePath));

    // Without a JACK server the engine runs without MIDI and says why; the MIDI requests
    // still succeed.
    ASSERT_TRUE(answer->midiError);
    EXPECT_FALSE(answer->midiError->empty());
    EXPECT_TRUE(isDone(client.request({EngineRequest::Sync{-12345, std::nullopt, 0, 0.01}})));
    EXPECT_TRUE(isDone(client.request({EngineRequest::Forward{{}, 0.25}})));

    EXPECT_TRUE(isDone(client.request(quit())));
    const std::optional<int> status = engine.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(engineErrors(logs.path() / "stderr"), "");
    // A clean exit takes its three socket files along.
    EXPECT_TRUE(std::filesystem::is_empty(sockets.path()));
}

TEST(EngineBuild, IdentityIsTheFileDateSinceTwoThousandOneInShortestForm) {
    Fixtures::TempDir folder;
    const std::filesystem::path file = folder.path() / "engine";
    std::ofstream(file) << "x";
    const FileUrl url = FileUrl::fromPath(file.string());

    struct Case {
        std::int64_t seconds;  // since 1970
        long nanoseconds;
        std::string identity;
    };
    const Case cases[] = {
        {978'307'200 + 787'000'000, 0, "787000000.0"},
        {978'307'200 + 787'000'000, 250'000'000, "787000000.25"},
        {978'307'200, 0, "0.0"},
        {978'307'200 - 10, 500'000'000, "-9.5"},
    };
    for (const Case& c : cases) {
        const timespec times[2] = {{c.seconds, c.nanoseconds}, {c.seconds, c.nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        EXPECT_EQ(EngineBuild::identity(url), c.identity);
        EXPECT_EQ(EngineBuild::identity(url), c.identity) << "the same unchanged file gives the same text";
    }

    EXPECT_THROW(EngineBuild::identity(FileUrl::fromPath((folder.path() / "missing").string())), Files::Failure);
}

}  // namespace
