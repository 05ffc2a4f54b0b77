#include "LinkFixture.h"
#include "app/support/AppTestSupport.h"
#include "app/support/EngineStarting.h"

#include "feed/MessageSocket.h"
#include "feed/SocketListener.h"
#include "fixtures/ChildProcess.h"
#include "fixtures/ProcessResources.h"
#include "fixtures/Waiting.h"
#include "platform/Processes.h"

#include <QTimer>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string enginePath = RAVELMINT_ENGINE_PATH;

// A link to the real engine program. These cases are about what the link does with the engine,
// not how soon it starts: on a machine busy with other work its start and its first answer
// take seconds, beyond the application's launch and reply time-outs, so they are far longer
// here.
EngineLink::Setup realEngineSetup() {
    EngineLink::Setup setup = EngineLink::Setup::standard();
    setup.executable = enginePath;
    setup.config.launchTimeout = 5 + 10 * Fixtures::busyMachineSeconds;
    setup.config.replyTimeout = 10;
    return setup;
}

// Starts the stub as a listener that never answers and ignores SIGTERM; a child of the test.
pid_t startHungListener(const std::string& stub, const std::string& socketPath) {
    std::vector<std::string> arguments{stub, "--hang", socketPath};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, stub.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

bool listening(const std::string& path) {
    try {
        MessageSocket::connect(path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

TEST_F(LinkFixture, StartingLaunchesTheProgramWithTheThreePathsAndGivesUpAfterTheLaunchTimeOut) {
    const auto link = makeLink(stub);
    const auto start = std::chrono::steady_clock::now();
    try {
        AppTest::connectedStarting(*link);
        ADD_FAILURE() << "a stub that never listens cannot be connected";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "The audio engine did not start.");
    }
    const double elapsed = Fixtures::secondsSince(start);
    // The launch follows the call at once (nothing listens, so the first attempt fails
    // immediately): the time-out runs 5.0 s from the launch.
    EXPECT_GE(elapsed, 5.0);
    EXPECT_LE(elapsed, 5.0 + Fixtures::busyMachineSeconds);
    ASSERT_TRUE(link->process().has_value());
    EXPECT_EQ(recorded(), (std::vector<std::string>{stub, link->socketPath(), link->feedSocketPath(), link->tapSocketPath()}));
    // A start that failed leaves no engine program behind: the stub was ended and reaped.
    const std::filesystem::path entry = "/proc/" + std::to_string(*link->process());
    EXPECT_TRUE(Fixtures::waitFor([&] { return !std::filesystem::exists(entry); }, 5));
}

// An engine program that listens and never answers: the start runs beside the main thread,
// which waits for nothing (the call returns at once, and its timers run on), and a start that
// failed leaves no such program behind. The start takes its whole launch time-out (5 s), so a
// call that waited for it would stand out.
TEST_F(LinkFixture, AnEngineThatNeverAnswersHoldsNeitherTheMainThreadNorAProcess) {
    ::setenv("RAVELMINT_STUB_LISTEN", "1", 1);
    const auto link = makeLink(stub);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    std::vector<std::optional<std::string>> told;
    const auto asked = std::chrono::steady_clock::now();
    link->connectedStarting([&](std::shared_ptr<EngineClient> client, std::optional<std::string> failure) {
        EXPECT_EQ(client, nullptr);
        told.push_back(failure);
    });
    EXPECT_LT(Fixtures::secondsSince(asked), Fixtures::busyMachineSeconds) << "asking waits for nothing";
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(link->isStarting());
    ASSERT_TRUE(AppTest::processUntil([&] { return !told.empty(); }, 20));
    EXPECT_EQ(told[0], std::optional<std::string>("The audio engine did not start."));
    EXPECT_GT(ticks, 10) << "the main thread ran its timers during the start";
    EXPECT_FALSE(link->isStarting());
    ASSERT_TRUE(link->process().has_value());
    const std::filesystem::path entry = "/proc/" + std::to_string(*link->process());
    EXPECT_TRUE(Fixtures::waitFor([&] { return !std::filesystem::exists(entry); }, 5)) << "ended and reaped";

    // Asked twice at once (the second while the first runs): one launch, both told, in order.
    told.clear();
    std::vector<int> order;
    link->connectedStarting([&](std::shared_ptr<EngineClient> client, std::optional<std::string> failure) {
        EXPECT_EQ(client, nullptr);
        order.push_back(1);
        told.push_back(failure);
    });
    const std::optional<pid_t> before = link->process();
    link->connectedStarting([&](std::shared_ptr<EngineClient>, std::optional<std::string> failure) {
        order.push_back(2);
        told.push_back(failure);
    });
    ASSERT_TRUE(AppTest::processUntil([&] { return told.size() == 2; }, 20));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(told[0], std::optional<std::string>("The audio engine did not start."));
    EXPECT_EQ(told[1], told[0]);
    EXPECT_NE(link->process(), before) << "launched once more, for both";
    ::unsetenv("RAVELMINT_STUB_LISTEN");
}

TEST_F(LinkFixture, AMissingProgramIsToldTheLaunchError) {
    const auto link = makeLink((home.path() / "RavelmintEngine").string());
    try {
        AppTest::connectedStarting(*link);
        ADD_FAILURE() << "no program, no engine";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(std::generic_category().message(ENOENT)), std::string::npos) << error.what();
    }
    EXPECT_FALSE(link->process().has_value());
}

// Quitting while a start runs stops it at once: the program it launched is ended whether or not
// it ends on SIGTERM (and so whether its start was waiting for it to listen or for its hello),
// nobody is told, and the quit waits no longer than the stop's short wait. The start would wait
// seconds more (its launch time-out, or a hello time-out made as long), so a quit that waited
// for it would stand out.
TEST_F(LinkFixture, QuittingDuringAStartEndsTheProgramItLaunchedAndWaitsForNothing) {
    struct Case {
        const char* name;
        bool listens;  // listens and never answers, ignoring SIGTERM; else never listens
    };
    for (const Case& c : {Case{"a program that never listens", false}, Case{"one that never answers hello", true}}) {
        SCOPED_TRACE(c.name);
        if (c.listens)
            ::setenv("RAVELMINT_STUB_LISTEN", "1", 1);
        else
            ::unsetenv("RAVELMINT_STUB_LISTEN");
        EngineLink::Setup setup = EngineLink::Setup::standard();
        setup.executable = stub;
        setup.config.replyTimeout = setup.config.launchTimeout;
        const auto link = EngineLink::make(setup);
        bool told = false;
        link->connectedStarting([&](std::shared_ptr<EngineClient>, std::optional<std::string>) { told = true; });
        std::vector<pid_t> launched;
        ASSERT_TRUE(AppTest::processUntil([&] { return !(launched = Fixtures::runningChildren(stub)).empty(); }, 10));
        ASSERT_EQ(launched.size(), 1u);
        if (c.listens) {
            ASSERT_TRUE(Fixtures::waitFor([&] { return listening(link->socketPath()); }, 5));
            AppTest::processFor(0.1);  // its hello is asked and waited for
        }
        const auto quit = std::chrono::steady_clock::now();
        link->shutDown();
        EXPECT_LT(Fixtures::secondsSince(quit), EngineLink::stopWaitSeconds + Fixtures::busyMachineSeconds);
        EXPECT_FALSE(link->isStarting());
        // One that ignores SIGTERM is killed once its grace has passed.
        EXPECT_TRUE(Fixtures::waitFor([&] { return Processes::isGone(launched.front()); }, EngineLink::endGraceSeconds + 2))
            << "no engine after the grace";
        AppTest::processFor(0.2);
        EXPECT_FALSE(told) << "nobody is told once the link quits";
        // Nothing starts any more.
        link->connectedStarting([&](std::shared_ptr<EngineClient>, std::optional<std::string>) { told = true; });
        AppTest::processFor(0.2);
        EXPECT_FALSE(told);
        EXPECT_TRUE(Fixtures::runningChildren(stub).empty());
    }
    ::unsetenv("RAVELMINT_STUB_LISTEN");
}

namespace {

// The state letter of process `pid` ('T' when stopped); 0 when there is none.
char stateOf(pid_t pid) {
    for (const Fixtures::ProcessEntry& process : Fixtures::processes())
        if (process.pid == pid) return process.state;
    return 0;
}

// Runs `argv` (found on the PATH) with `extra` added to the environment and returns its wait
// status, or none when it did not end within `seconds`.
std::optional<int> runToEnd(std::vector<std::string> argv, const std::vector<std::string>& extra, double seconds) {
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    std::vector<std::string> environment(extra);
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv.front().c_str(), nullptr, nullptr, pointers.data(), envp.data()) != 0) return std::nullopt;
    int status = 0;
    if (Fixtures::waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, seconds, std::chrono::milliseconds(10)))
        return status;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
}

// A `sleep` of this process's own under the id `wanted`, which is free: the pid namespace's
// last id is set just below it. Another thread of this process may take the id first; then
// it tries again. -1 when it never got it.
pid_t sleepUnder(pid_t wanted) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        {
            std::ofstream last("/proc/sys/kernel/ns_last_pid");
            last << wanted - 1;
        }
        std::string program = "/bin/sleep", seconds = "30";
        char* argv[] = {program.data(), seconds.data(), nullptr};
        pid_t pid = 0;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
        if (pid == wanted) return pid;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return -1;
}

}  // namespace

// The link holds the engine program it launched, not its process id: an engine that ended at
// once has been reaped and its id given to another process of the same user (here one of the
// test's own), and neither the start that then gives up nor a quit during that start signals
// that process. The case runs again in a pid namespace of its own, where it may say which id
// the next process gets (`unshare`, in a user namespace where this process is not root).
TEST_F(LinkFixture, AnIdOfALaunchedEngineThatWentToAnotherProcessIsNeverSignalled) {
    if (!std::getenv("RAVELMINT_OWN_PID_NAMESPACE")) {
        std::vector<std::string> unshare{"unshare"};
        if (::geteuid() != 0) unshare.insert(unshare.end(), {"--user", "--map-root-user"});
        unshare.insert(unshare.end(), {"--pid", "--fork", "--mount-proc"});
        std::vector<std::string> probe = unshare;
        probe.push_back("true");
        const std::optional<int> possible = runToEnd(probe, {}, 30);
        if (!possible || !WIFEXITED(*possible) || WEXITSTATUS(*possible) != 0)
            GTEST_SKIP() << "no pid namespace of its own (unshare)";
        const ::testing::TestInfo& self = *::testing::UnitTest::GetInstance()->current_test_info();
        std::vector<std::string> again = unshare;
        again.insert(again.end(), {std::filesystem::read_symlink("/proc/self/exe").string(),
                                   std::string("--gtest_filter=") + self.test_suite_name() + "." + self.name()});
        const std::optional<int> status = runToEnd(again, {"RAVELMINT_OWN_PID_NAMESPACE=1"}, 120);
        ASSERT_TRUE(status) << "the run in its own pid namespace did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "the run in its own pid namespace failed";
        return;
    }

    const std::filesystem::path pidFile = home.path() / "stub-pid";
    ::setenv("RAVELMINT_STUB_EXIT", pidFile.c_str(), 1);
    EngineLink::Setup setup = EngineLink::Setup::standard();
    setup.executable = stub;
    setup.config.launchTimeout = 2.0;
    for (const bool quits : {false, true}) {
        SCOPED_TRACE(quits ? "a quit during the start" : "a start that gives up");
        std::filesystem::remove(pidFile);
        const auto link = EngineLink::make(setup);
        bool told = false;
        std::optional<std::string> failure;
        link->connectedStarting([&](std::shared_ptr<EngineClient>, std::optional<std::string> why) {
            told = true;
            failure = std::move(why);
        });
        ASSERT_TRUE(AppTest::processUntil([&] { return std::filesystem::exists(pidFile); }, 10))
            << "launched; the start " << (told ? "said: " + failure.value_or("nothing") : std::string("is still under way"));
        pid_t engine = 0;
        std::ifstream(pidFile) >> engine;
        ASSERT_GT(engine, 0);
        ASSERT_TRUE(AppTest::processUntil([&] { return stateOf(engine) == 0; }, 10)) << "ended and reaped";
        const pid_t other = sleepUnder(engine);
        ASSERT_EQ(other, engine) << "a process of the test's own under the engine's id";
        if (quits)
            link->shutDown();
        else
            ASSERT_TRUE(AppTest::processUntil([&] { return told; }, 20));
        EngineLink::finishEnding(EngineLink::endingSeconds);
        EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0) << "the other process runs on, never signalled";
        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);
    }
    ::unsetenv("RAVELMINT_STUB_EXIT");
}

// Quitting with an engine stopped (SIGSTOP): the quit does not wait for an answer that cannot
// come, and the engine is asked to end (and goes on to do so) or is killed after its grace; none
// is left behind. So also when the connection was already lost to a request the stopped engine
// never answered (the sets close before the engine is told to quit, and ask it to pause), and
// for an engine this link did not launch but found running.
TEST_F(LinkFixture, AQuitLeavesNoStoppedEngineBehindAndWaitsForNoAnswer) {
    struct Case {
        const char* name;
        bool launchedByAnother;      // the link found the engine running
        bool connectionLostFirst;  // a request timed out on the stopped engine before the quit
    };
    const Case cases[] = {
        {"launched, connected", false, false},
        {"launched, its connection lost to an unanswered request", false, true},
        {"found running, connected", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply time-out is far longer than a busy machine's delays, so a quit held for it
        // stands apart from one that was merely slow.
        const auto launcher = EngineLink::make(realEngineSetup());
        ASSERT_NE(AppTest::connectedStarting(*launcher), nullptr);
        const pid_t engine = *launcher->process();
        // Whatever this case finds, its engine goes on and takes the quit at the end, so that no
        // stopped engine outlives it.
        struct Resumed {
            pid_t engine;
            std::shared_ptr<EngineLink> launcher;
            ~Resumed() {
                ::kill(engine, SIGCONT);
                launcher->shutDown();
                EngineLink::finishEnding(EngineLink::endingSeconds);
            }
        } const resumed{engine, launcher};
        auto link = launcher;
        if (c.launchedByAnother) {
            link = EngineLink::make(realEngineSetup());
            const auto found = link->connected();
            ASSERT_NE(found, nullptr);
            ASSERT_EQ(found->peer().pid, engine);
            ASSERT_FALSE(link->process().has_value());
        }
        ASSERT_EQ(::kill(engine, SIGSTOP), 0);
        ASSERT_TRUE(Fixtures::waitFor([&] { return stateOf(engine) == 'T'; }, 5));
        if (c.connectionLostFirst) {
            EXPECT_THROW(link->client()->request(EngineRequest{EngineRequest::Hello{}}, 0.2), EngineClient::Failure);
            ASSERT_TRUE(Fixtures::waitFor([&] { return link->client()->isClosed(); }, 5));
        }
        const auto quit = std::chrono::steady_clock::now();
        link->shutDown();
        EXPECT_LT(Fixtures::secondsSince(quit), link->config().replyTimeout / 2) << "not held for the reply time-out";
        EngineLink::finishEnding(EngineLink::endingSeconds);
        // A child of this process is reaped by the link; one found running is this process's
        // child too here, reaped by the launcher's reaper.
        EXPECT_TRUE(Fixtures::waitFor([&] { return stateOf(engine) == 0; }, 1 + Fixtures::busyMachineSeconds))
            << "no engine left: ended and reaped";
    }
}

TEST_F(LinkFixture, AHungListenerIsEndedBeforeTheNewEngineStarts) {
    const std::string socketPath = EngineLink::Setup::standard().socketPath;
    const pid_t hung = startHungListener(stub, socketPath);
    ASSERT_GT(hung, 0);
    ASSERT_TRUE(Fixtures::waitFor([&] { return listening(socketPath); }, 5));
    // The launched stub records whether the hung listener was gone when it started.
    ::setenv("RAVELMINT_STUB_WATCH", std::to_string(hung).c_str(), 1);
    const auto link = makeLink(stub);
    std::string told;
    try {
        AppTest::connectedStarting(*link);
        ADD_FAILURE() << "a stub that never listens counted as an engine";
    } catch (const std::runtime_error& error) {
        told = error.what();
    }
    const std::vector<std::string> lines = recorded();
    ASSERT_EQ(lines.size(), 5u) << "the start said: " << told;
    EXPECT_EQ(lines[4], "watched gone");
    int status = 0;
    ASSERT_EQ(::waitpid(hung, &status, 0), hung);
    // It ignored SIGTERM, so it took SIGKILL.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST_F(LinkFixture, AnEngineOfAnotherBuildIsReplacedByALaunchOfThisBuild) {
    const auto link = EngineLink::make(realEngineSetup());
    ScriptedEngine other(link->socketPath(), ScriptedEngine::answering("787000000.0"));
    const auto client = AppTest::connectedStarting(*link);
    ASSERT_NE(client, nullptr);
    // Until the new engine takes the path over, every attempt meets the other build again
    // (it is not waited for) and tells it to quit once more.
    const std::vector<std::string> kinds = kindsOf(other.requests());
    ASSERT_GE(kinds.size(), 2u);
    for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(kinds[i], i % 2 == 0 ? "hello" : "quit");
    ASSERT_TRUE(link->process().has_value());
    EXPECT_EQ(client->peer().pid, *link->process());
    // Detached: the engine leads a process group of its own, in this session.
    EXPECT_EQ(::getpgid(*link->process()), *link->process());
    EXPECT_EQ(::getsid(*link->process()), ::getsid(0));
    // The real engine answers for this build.
    const EngineReply hello = client->request(EngineRequest{EngineRequest::Hello{}}, 2);
    const auto* outcome = std::get_if<EngineReply::Outcome::Hello>(&hello.outcome.value);
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->build, ScriptedEngine::buildOf(enginePath));
    // At quit the engine is told to end, and does; as this process's child it is reaped, so
    // not even a zombie stays behind.
    link->shutDown();
    const std::filesystem::path entry = "/proc/" + std::to_string(*link->process());
    // Within what the link gives an engine to end (its grace, then a kill), and a busy
    // machine's delays.
    EXPECT_TRUE(Fixtures::waitFor([&] { return !std::filesystem::exists(entry); },
                                  EngineLink::endingSeconds + 2 * Fixtures::busyMachineSeconds));
}

TEST_F(LinkFixture, TheEngineOutlivesAKilledApplication) {
    const auto link = EngineLink::make(realEngineSetup());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t application = Fixtures::forkChild([&] {
        char result = 'f';
        try {
            if (AppTest::connectedStarting(*link)) result = 'c';
        } catch (const std::exception&) {
        }
        (void)!::write(ready[1], &result, 1);
        for (;;) ::pause();
    });
    ASSERT_GE(application, 0);
    char result = 0;
    ASSERT_EQ(::read(ready[0], &result, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ::kill(application, SIGKILL);
    ::waitpid(application, nullptr, 0);
    ASSERT_EQ(result, 'c');

    // The engine still serves: this process connects to it as this build.
    const auto client = link->connected();
    ASSERT_NE(client, nullptr);
    const pid_t engine = client->peer().pid;
    link->shutDown();
    EXPECT_TRUE(Fixtures::waitFor([&] { return Processes::isGone(engine); }, 5));
}

namespace {

// What one look for a running engine told, and whether it told before `openInBackground`
// returned.
struct Look {
    bool told = false;
    bool toldAtOnce = false;
    std::shared_ptr<EngineClient> client;

    void on(EngineLink& link) {
        link.openInBackground([this](std::shared_ptr<EngineClient> found) {
            told = true;
            client = std::move(found);
        });
        toldAtOnce = told;
    }
};

std::shared_ptr<EngineLink> linkAnsweringWithin(const std::string& executable, double replyTimeout) {
    EngineLink::Setup setup = EngineLink::Setup::standard();
    setup.executable = executable;
    setup.config.replyTimeout = replyTimeout;
    setup.config.launchTimeout = 1.0;
    return EngineLink::make(setup);
}

}  // namespace

// Looking for a running engine (the start-up's look for a playing one) never holds the main
// thread: without a listener, or with one whose queue is full, the answer comes at once; an
// engine of this build is held once it answered.
TEST_F(LinkFixture, LookingForARunningEngineAnswersAtOnceWithoutAListenerAndLaterWithOne) {
    const std::string socketPath = EngineLink::Setup::standard().socketPath;
    {
        SCOPED_TRACE("nothing listens");
        const auto link = makeLink(stub);
        Look look;
        look.on(*link);
        EXPECT_TRUE(look.toldAtOnce);
        EXPECT_EQ(look.client, nullptr);
        EXPECT_FALSE(link->isStarting());
    }
    {
        SCOPED_TRACE("a listener that stopped taking connections, its queue full");
        SocketListener stopped(socketPath);
        std::vector<std::shared_ptr<MessageSocket>> queued;
        for (int i = 0; i < 20; ++i) {
            try {
                queued.push_back(MessageSocket::connect(socketPath, 0));
            } catch (const std::exception&) {
                break;
            }
        }
        const auto link = makeLink(stub);
        Look look;
        look.on(*link);
        EXPECT_TRUE(look.toldAtOnce);
        EXPECT_EQ(look.client, nullptr);
        EXPECT_EQ(link->connected(), nullptr);
    }
    {
        SCOPED_TRACE("an engine of this build");
        ScriptedEngine engine(socketPath, ScriptedEngine::answering(ScriptedEngine::buildOf(stub)));
        const auto link = makeLink(stub);
        Look look;
        look.on(*link);
        ASSERT_TRUE(AppTest::processUntil([&] { return look.told; }, 10));
        ASSERT_NE(look.client, nullptr);
        EXPECT_EQ(link->client(), look.client);
        EXPECT_EQ(kindsOf(engine.requests()), std::vector<std::string>{"hello"});
        Look again;
        again.on(*link);
        EXPECT_TRUE(again.toldAtOnce) << "the connection is held";
        EXPECT_EQ(again.client, look.client);
    }
    EXPECT_TRUE(recorded(0.3).empty()) << "a look never launches the engine";
}

// While a look waits for a listener that never answers, nothing else waits on the main thread
// or opens a second connection: `connected` answers none at once, a start asked for meanwhile
// follows the look (and ends that listener before it launches), and the next look meets the
// listener without asking it again.
TEST_F(LinkFixture, WhileALookWaitsOthersJoinItAndAStartFollowsIt) {
    const std::string socketPath = EngineLink::Setup::standard().socketPath;
    const pid_t hung = startHungListener(stub, socketPath);
    ASSERT_GT(hung, 0);
    ASSERT_TRUE(Fixtures::waitFor([&] { return listening(socketPath); }, 5));
    const auto link = linkAnsweringWithin(stub, 0.5);
    Look look;
    look.on(*link);
    EXPECT_FALSE(look.toldAtOnce);
    EXPECT_TRUE(link->isStarting());
    EXPECT_EQ(link->connected(), nullptr) << "at once, while the look waits";

    std::vector<std::string> order;
    std::optional<std::string> failure;
    link->connectedStarting([&](std::shared_ptr<EngineClient> client, std::optional<std::string> why) {
        EXPECT_EQ(client, nullptr);
        order.push_back(look.told ? "after the look" : "before the look");
        failure = std::move(why);
    });
    ASSERT_TRUE(AppTest::processUntil([&] { return look.told; }, 10));
    EXPECT_EQ(look.client, nullptr);
    EXPECT_TRUE(link->isStarting()) << "the start follows the look";
    ASSERT_TRUE(AppTest::processUntil([&] { return !order.empty(); }, 20));
    EXPECT_EQ(order, std::vector<std::string>{"after the look"});
    EXPECT_EQ(failure, std::optional<std::string>("The audio engine did not start."));
    int status = 0;
    ASSERT_EQ(::waitpid(hung, &status, 0), hung);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "ended before the launch";
    EXPECT_EQ(recorded().size(), 4u) << "launched once";
}

// A listener that never answers costs the first look its reply time-out and no later one.
TEST_F(LinkFixture, ALookMeetsAListenerKnownNotToAnswerAtOnce) {
    ScriptedEngine engine(EngineLink::Setup::standard().socketPath,
                          [](const EngineRequest&) { return std::optional<EngineReply>(); });
    const auto link = linkAnsweringWithin(stub, 0.5);
    Look first;
    first.on(*link);
    EXPECT_FALSE(first.toldAtOnce);
    ASSERT_TRUE(AppTest::processUntil([&] { return first.told; }, 10));
    EXPECT_EQ(first.client, nullptr);
    Look second;
    second.on(*link);
    EXPECT_TRUE(second.toldAtOnce);
    EXPECT_EQ(second.client, nullptr);
    EXPECT_EQ(engine.requests().size(), 1u) << "hello was asked once";
}
