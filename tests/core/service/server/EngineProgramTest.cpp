// The engine program as the application starts it: the real RavelmintEngine executable in
// its own process.

#include "EngineTestClient.h"
#include "engine/EngineBuild.h"
#include "feed/FeedMessage.h"
#include "platform/Files.h"
#include "fixtures/TempDir.h"
#include "platform/Decimal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

const std::string enginePath = RAVELMINT_ENGINE_PATH;

// One run of a program (found on the PATH) with its standard error sent to a file (or to the
// descriptor `errorDescriptor`, when one is given) and no JACK server to reach: the name it
// would use is one no server answers to.
class ProgramRun {
public:
    ProgramRun(std::vector<std::string> argv, const std::filesystem::path& errorFile, int errorDescriptor = -1) {
        std::vector<char*> pointers;
        for (std::string& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);

        std::vector<std::string> environment{"JACK_DEFAULT_SERVER=ravelmint-no-such-server-" + std::to_string(::getpid()),
                                             "JACK_NO_START_SERVER=1"};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("JACK_", 0) != 0) environment.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (errorDescriptor >= 0) posix_spawn_file_actions_adddup2(&actions, errorDescriptor, 2);
        else posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int status = posix_spawnp(&pid_, argv.front().c_str(), &actions, nullptr, pointers.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (status != 0) {
            ADD_FAILURE() << "cannot start " << argv.front();
            pid_ = -1;
        }
    }
    ~ProgramRun() {
        if (pid_ > 0 && !exitStatus_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    void signal(int which) const {
        if (pid_ > 0 && !exitStatus_) ::kill(pid_, which);
    }

    // The wait status once the process has ended; absent when `instead` (if any) came true first, or
    // when it still ran after `guard`, which by default only keeps a hung engine from hanging
    // the suite: however slow a loaded machine starts the program, it is never the expected end.
    std::optional<int> waitForExit(const std::function<bool()>& instead = [] { return false; },
                                   std::chrono::duration<double> guard = hangGuard) {
        const auto until = std::chrono::steady_clock::now() + guard;
        while (!exitStatus_ && pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exitStatus_ = status;
                break;
            }
            if ((instead && instead()) || std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return exitStatus_;
    }

    static constexpr std::chrono::seconds hangGuard{120};

private:
    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
};

// One run of the engine program, started through `wrapper` when one is given.
class EngineProcess : public ProgramRun {
public:
    EngineProcess(const std::vector<std::string>& arguments, const std::filesystem::path& errorFile,
                  std::vector<std::string> wrapper = {}, int errorDescriptor = -1)
        : ProgramRun(withProgram(std::move(wrapper), arguments), errorFile, errorDescriptor) {}

private:
    static std::vector<std::string> withProgram(std::vector<std::string> argv, const std::vector<std::string>& arguments) {
        argv.push_back(enginePath);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }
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

    // Without a JACK server the engine runs without MIDI and says why, once its MIDI outputs
    // (made beside the serving) have tried; the MIDI requests succeed all along.
    std::optional<std::string> midiError = answer->midiError;
    for (int asked = 0; !midiError && asked < 250; ++asked) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const EngineReply again = client.request(hello());
        if (const auto* later = std::get_if<EngineReply::Outcome::Hello>(&again.outcome.value)) midiError = later->midiError;
    }
    ASSERT_TRUE(midiError);
    EXPECT_FALSE(midiError->empty());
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

// A reader that went away fails the engine's write to it and ends nothing: its standard error
// closed (its line about the missing JACK server finds nobody), a client that leaves with its
// reply under way, a feed reader that leaves while the feed is written to it. The engine serves
// on, the next client and feed reader alike, and ends in order when asked.
TEST(EngineProgram, AReaderThatWentAwayFailsTheWriteToItAndEndsNothing) {
    Fixtures::TempDir sockets;
    const SocketPaths paths(sockets.path());
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    EngineProcess engine(paths.all(), {}, {}, ends[1]);
    ::close(ends[1]);
    const auto midiErrorOf = [](EngineTestClient& client) {
        const EngineReply reply = client.request(hello());
        const auto* answer = std::get_if<EngineReply::Outcome::Hello>(&reply.outcome.value);
        return answer ? answer->midiError : std::nullopt;
    };
    {
        EngineTestClient client(paths.engine);
        // Once MIDI has tried, its line has been written.
        std::optional<std::string> midiError = midiErrorOf(client);
        for (int asked = 0; !midiError && asked < 250; ++asked) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            midiError = midiErrorOf(client);
        }
        ASSERT_TRUE(midiError) << "MIDI tried";
        // Its player's threads say once which scheduling they got.
        const Uuid main = createdID(client.request(createMain(FileUrl::fromPath("/music/sets/a.rvm"))));
        EXPECT_TRUE(isDone(client.request({EngineRequest::Player{main, PlayerCommand{PlayerCommand::PlayFrom{0}}}})));
        client.send(hello());
    }
    {
        const std::shared_ptr<MessageSocket> reader = MessageSocket::connect(paths.feed);
        timeval timeout{3, 0};
        ::setsockopt(reader->descriptor(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ASSERT_TRUE(reader->receive<FeedMessage>()) << "the feed is written";
    }
    // The feed and the engine's state are written every 20 ms: many writes find their readers gone.
    EXPECT_FALSE(engine.waitForExit({}, std::chrono::milliseconds(500))) << "the engine ended";

    EngineTestClient next(paths.engine);
    EXPECT_TRUE(midiErrorOf(next)) << "the next client is served";
    const std::shared_ptr<MessageSocket> reader = MessageSocket::connect(paths.feed);
    timeval timeout{3, 0};
    ::setsockopt(reader->descriptor(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    EXPECT_TRUE(reader->receive<FeedMessage>()) << "the next feed reader is served";
    EXPECT_TRUE(isDone(next.request(quit())));
    const std::optional<int> status = engine.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(std::filesystem::is_empty(sockets.path()));
}

// A /dev/shm of the case's own for the programs it starts: its folder is bound over /dev/shm in
// a mount namespace of theirs (`unshare`; in a user namespace where this process is not
// root), so JACK's per-user database that they open there is the case's to remove and to
// watch, and a lock left held in it reaches nobody else. They run as root in there.
class PrivateShm {
public:
    PrivateShm() {
        ProgramRun probe(wrapped({"true"}), folder_.path() / "probe-errors");
        const std::optional<int> status = probe.waitForExit({}, std::chrono::seconds(30));
        available_ = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
        std::filesystem::remove(folder_.path() / "probe-errors");
    }

    bool available() const { return available_; }
    const std::filesystem::path& path() const { return folder_.path(); }
    // The per-user database JACK's clients open (as root).
    std::filesystem::path database() const { return folder_.path() / "jack_db-0"; }

    // `command` run with this /dev/shm.
    std::vector<std::string> wrapped(const std::vector<std::string>& command) const {
        std::vector<std::string> argv{"unshare"};
        if (::geteuid() != 0) argv.insert(argv.end(), {"--user", "--map-root-user"});
        argv.insert(argv.end(), {"--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                                 "mount --bind \"$0\" /dev/shm && exec \"$@\"", folder_.path().string()});
        argv.insert(argv.end(), command.begin(), command.end());
        return argv;
    }

private:
    Fixtures::TempDir folder_;
    bool available_ = false;
};

// Tells when a program first touches JACK's database in a private /dev/shm: makes it, or opens
// one of its files.
class DatabaseWatch {
public:
    explicit DatabaseWatch(const PrivateShm& shm) : descriptor_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        ::inotify_add_watch(descriptor_, shm.path().c_str(), IN_CREATE);
        if (std::filesystem::exists(shm.database())) ::inotify_add_watch(descriptor_, shm.database().c_str(), IN_OPEN);
    }
    ~DatabaseWatch() { ::close(descriptor_); }
    DatabaseWatch(const DatabaseWatch&) = delete;
    DatabaseWatch& operator=(const DatabaseWatch&) = delete;

    bool waitForTouch(std::chrono::milliseconds bound) const {
        pollfd ready{descriptor_, POLLIN, 0};
        return ::poll(&ready, 1, static_cast<int>(bound.count())) == 1;
    }

private:
    int descriptor_;
};

// A termination signal at any moment of the start, in the middle of the engine's JACK calls
// too, ends the engine in order: no JACK call is cut short, so JACK's per-user database is
// never left locked and the next JACK client of the user opens at once (a lock left held makes
// it wait for ever). Half the runs find the database there, half make it; half of each send
// the signal within 8 ms of the engine's first touch of the database, the others at a random
// moment of the start. RAVELMINT_TERMINATION_RUNS sets how many runs (a few hundred for a
// thorough check; the default keeps the suite short).
TEST(EngineProgram, ATerminationAtAnyMomentOfItsStartEndsInOrderAndLeavesJacksDatabaseFree) {
    const PrivateShm shm;
    if (!shm.available()) GTEST_SKIP() << "no mount namespace of its own (unshare) for a private /dev/shm";
    const char* asked = std::getenv("RAVELMINT_TERMINATION_RUNS");
    const int runs = asked ? std::max(1, std::atoi(asked)) : 24;
    std::mt19937 random(std::random_device{}());
    for (int run = 0; run < runs; ++run) {
        const bool fresh = run % 2 == 0;
        const bool aimed = run / 2 % 2 == 0;
        if (fresh) std::filesystem::remove_all(shm.database());
        Fixtures::TempDir sockets;
        Fixtures::TempDir logs;
        const SocketPaths paths(sockets.path());
        const DatabaseWatch watch(shm);
        EngineProcess engine(paths.all(), logs.path() / "stderr", shm.wrapped({}));
        double delay = 0;
        if (aimed) {
            ASSERT_TRUE(watch.waitForTouch(std::chrono::seconds(30))) << "the engine never opened JACK's database";
            delay = std::uniform_real_distribution<double>(0, 0.008)(random);
        } else {
            delay = std::uniform_real_distribution<double>(0, 0.8)(random);
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        engine.signal(SIGTERM);
        const std::string trace = "run " + std::to_string(run) + (fresh ? ", a new database" : ", a database there") +
                                  ", the signal " + Decimal::shortest(delay * 1000) + " ms after " +
                                  (aimed ? "the engine's first touch of it" : "the launch");
        SCOPED_TRACE(trace);
        const std::optional<int> status = engine.waitForExit();
        ASSERT_TRUE(status) << "the engine did not end";
        // Signalled before it took the signal in hand (in its first milliseconds), it ended
        // where it stood; it had touched no JACK call yet.
        if (aimed) {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "ended in order, status " << *status;
            EXPECT_TRUE(std::filesystem::is_empty(sockets.path())) << "its socket files went with it";
        }
        ProgramRun next(shm.wrapped({"jack_lsp"}), logs.path() / "next");
        if (!next.waitForExit({}, std::chrono::seconds(3))) {
            ADD_FAILURE() << "the next JACK client still waited for the database's lock after 3 s; the engine said: "
                          << contents(logs.path() / "stderr");
            // Later runs start from a database that is free again.
            next.signal(SIGKILL);
            std::filesystem::remove_all(shm.database());
        }
    }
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
