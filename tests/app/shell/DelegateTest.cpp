#include "PanelAnswerer.h"
#include "DelegateFixture.h"

#include "app/shell/ExportProgressSheet.h"
#include "app/shell/QuitSignals.h"

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>

#include "fixtures/ChildProcess.h"

#include <csignal>
#include <future>
#include <stdexcept>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::pair<QString, QString> quitQuestion{QStringLiteral("Quitting Ravelmint stops the music."),
                                               QStringLiteral("Quit")};

}  // namespace

TEST_F(DelegateFixture, QuittingAsksOnlyWhileTheMainPlayerPlays) {
    struct Case {
        const char* name;
        std::optional<EngineState> state;  // none: no engine runs
        bool answer;
        bool asks;
        bool quits;
    };
    const Case cases[] = {
        {"main plays, Quit", engineState(true, false), true, true, true},
        {"main plays, Cancel", engineState(true, true), false, true, false},
        {"only the monitor plays", engineState(false, true), false, false, true},
        {"nothing plays", engineState(false, false), false, false, true},
        {"no player yet", EngineState{}, false, false, true},
        {"no engine", std::nullopt, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();
        link->lose();
        if (c.state) startEngine(*c.state);
        questions.clear();
        answer = c.answer;
        AppDelegate delegate(delegateSetup());
        EXPECT_EQ(delegate.shouldTerminate(), c.quits);
        EXPECT_EQ(questions.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(questions.front(), quitQuestion);
        }
    }
}

TEST_F(DelegateFixture, WithoutAnEngineLinkTheApplicationQuitsAtOnce) {
    AppDelegate::Setup setup = delegateSetup();
    setup.link = nullptr;
    AppDelegate delegate(setup);
    EXPECT_TRUE(delegate.shouldTerminate());
    EXPECT_TRUE(questions.empty());
}

TEST_F(DelegateFixture, ReturnAndEscapeKeepPlayingAClickOnQuitEnds) {
    startEngine(engineState(true, false));
    struct Case {
        const char* name;
        PanelAnswerer::Answer answer;
        bool quits;
    };
    const Case cases[] = {
        {"Return", [](StopConfirmation::Panel& p) { QTest::keyClick(&p, Qt::Key_Return); }, false},
        {"Escape", [](StopConfirmation::Panel& p) { QTest::keyClick(&p, Qt::Key_Escape); }, false},
        {"click on Quit", [](StopConfirmation::Panel& p) { QTest::mouseClick(p.actionButton(), Qt::LeftButton); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppDelegate::Setup setup = delegateSetup();
        setup.confirm = StopConfirmation::confirmed;
        AppDelegate delegate(setup);
        PanelAnswerer answerer(c.answer);
        EXPECT_EQ(delegate.shouldTerminate(), c.quits);
        EXPECT_EQ(answerer.shown(), 1);
        // The gate only answers: the engine hears no quit from it.
        EXPECT_FALSE(engineHeardQuit());
    }
}

// A change of an open set that cannot be saved is asked about before the music question, and
// a "Keep Open" answer ends the quit there; a termination request never asks.
TEST_F(DelegateFixture, QuittingWithAChangeThatCannotBeSavedAsksFirst) {
    startEngine(engineState(true, false));
    answer = true;
    for (const bool mayQuit : {false, true}) {
        SCOPED_TRACE(mayQuit ? "saved elsewhere or nothing unsaved" : "kept open");
        questions.clear();
        int asked = 0;
        AppDelegate::Setup setup = delegateSetup();
        setup.unsavedChanges = [&] {
            ++asked;
            EXPECT_TRUE(questions.empty()) << "asked after the music question";
            return mayQuit;
        };
        AppDelegate delegate(setup);
        EXPECT_EQ(delegate.shouldTerminate(), mayQuit);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(questions.size(), mayQuit ? 1u : 0u);
    }
    int asked = 0;
    AppDelegate::Setup setup = delegateSetup();
    setup.unsavedChanges = [&] {
        ++asked;
        return false;
    };
    AppDelegate delegate(setup);
    delegate.terminate();
    EXPECT_TRUE(delegate.shouldTerminate());
    EXPECT_EQ(asked, 0) << "a termination request waited for an answer";
    const QSignalBlocker quiet(qApp);
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

TEST_F(DelegateFixture, OnceConfirmedQuittingDoesNotAskAgain) {
    startEngine(engineState(true, false));
    answer = true;
    AppDelegate delegate(delegateSetup());
    EXPECT_TRUE(delegate.shouldTerminate());
    EXPECT_TRUE(delegate.shouldTerminate());
    EXPECT_EQ(questions.size(), 1u);
}

TEST_F(DelegateFixture, TerminationClosesTheSetsThenEndsTheEngineThenRemovesTheRecoveryFile) {
    startEngine(engineState(true, false));
    // Each step notes whether the engine had been told to quit by then; the removal fails.
    std::vector<bool> quitSeen;
    const auto note = [&](const char* step) {
        log.push_back(step);
        quitSeen.push_back(engineHeardQuit());
    };
    struct ClosingLibrary final : SetLibraryInterface {
        std::function<void()> onClose;
        SetDocument* loaded() const override { return nullptr; }
        void load(const FileUrl&, bool) override {}
        void closeAll() override { onClose(); }
    } closing;
    closing.onClose = [&] { note("closeAll"); };
    AppDelegate::Setup setup = delegateSetup();
    setup.library = &closing;
    setup.removeRecovery = [&] {
        note("removeRecovery");
        throw std::runtime_error("Operation not permitted");
    };
    AppDelegate delegate(setup);
    EXPECT_NO_THROW(delegate.willTerminate());
    delegate.willTerminate();
    EXPECT_EQ(log, (std::vector<std::string>{"closeAll", "removeRecovery"}));
    EXPECT_EQ(quitSeen, (std::vector<bool>{false, true}));
    EXPECT_TRUE(link->isQuitting());
}

TEST_F(DelegateFixture, AnOpenRequestLoadsOnlyItsLastSetAsking) {
    AppDelegate delegate(delegateSetup());
    delegate.open({});
    EXPECT_TRUE(library.loads.empty());
    const std::string folder = home.path().string();
    delegate.open({QString::fromStdString(folder + "/One.rvm"), QString::fromStdString(folder + "/Two.rvm"),
                   QString::fromStdString(folder + "/Three.rvm")});
    ASSERT_EQ(library.loads.size(), 1u);
    EXPECT_EQ(library.loads.front(), std::make_pair(folder + "/Three.rvm", true));

    // A playlist, a folder or an audio file is no set: the loaded set stays, and the request
    // does not go unsaid.
    std::vector<QString> titles;
    QObject::connect(&delegate, &AppDelegate::said, [&](const QString& title, const QString& message) {
        titles.push_back(title);
        EXPECT_TRUE(message.contains(QStringLiteral("Ctrl+I"))) << message.toStdString();
    });
    for (const std::string& path : {folder + "/Friday.m3u", folder, folder + "/Track.FLAC"})
        delegate.open({QString::fromStdString(path)});
    EXPECT_EQ(library.loads.size(), 1u);
    const QString folderName = QString::fromStdString(std::filesystem::path(folder).filename().string());
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("“Friday.m3u” is not a set"), QStringLiteral("“%1” is not a set").arg(folderName),
                                            QStringLiteral("“Track.FLAC” is not a set")}));
}

TEST_F(DelegateFixture, LaunchCountsOnceAndPingsOnceAlthoughActivationAsksToo) {
    telemetry.emplace(setup());
    AppDelegate::Setup delegateSetup = this->delegateSetup();
    delegateSetup.telemetry = &*telemetry;
    AppDelegate delegate(delegateSetup);
    delegate.didFinishLaunching();
    delegate.didBecomeActive();
    delegate.didFinishLaunching();
    delegate.didBecomeActive();
    // The documents' usage now reaches telemetry.
    UsageRecorder::current().increment("engine.lost");
    flush(*telemetry);
    EXPECT_EQ(total("app.launch"), 1);
    EXPECT_EQ(events("retention.activity"), 1u);
    EXPECT_EQ(total("engine.lost"), 1);
}

TEST_F(DelegateFixture, LaunchAndEveryActivationResumeThePhoneRemote) {
    AppDelegate::Setup delegateSetup = this->delegateSetup();
    int resumed = 0;
    delegateSetup.resumeRemote = [&] { ++resumed; };
    AppDelegate delegate(delegateSetup);
    delegate.didFinishLaunching();
    delegate.didFinishLaunching();
    EXPECT_EQ(resumed, 1);
    delegate.didBecomeActive();
    delegate.didBecomeActive();
    EXPECT_EQ(resumed, 3);
}

TEST_F(DelegateFixture, ClosingTheMainWindowQuitsUnlessTheSettingsWindowIsOpen) {
    startEngine(engineState(true, false));
    {
        // Cancelled: the window stays.
        AppDelegate delegate(delegateSetup());
        QMainWindow window;
        delegate.watchMainWindow(&window);
        window.show();
        EXPECT_FALSE(window.close());
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(questions.size(), 1u);
    }
    {
        // With the settings window open the main window closes without a question.
        questions.clear();
        AppDelegate delegate(delegateSetup());
        QMainWindow window;
        QWidget settings;
        delegate.watchMainWindow(&window);
        delegate.setSettingsWindow(&settings);
        window.show();
        settings.show();
        EXPECT_TRUE(window.close());
        EXPECT_TRUE(questions.empty());
    }
    {
        // Confirmed: the window closes and the application may quit.
        answer = true;
        AppDelegate delegate(delegateSetup());
        QMainWindow window;
        delegate.watchMainWindow(&window);
        window.show();
        EXPECT_TRUE(window.close());
        EXPECT_EQ(questions.size(), 1u);
        EXPECT_TRUE(delegate.shouldTerminate());
        EXPECT_EQ(questions.size(), 1u);
    }
}

TEST_F(DelegateFixture, ACancelledQuitRequestIsSwallowedAndShowsTheMainWindowAgain) {
    startEngine(engineState(true, false));
    AppDelegate delegate(delegateSetup());
    QMainWindow window;
    delegate.attach(*qApp);
    delegate.watchMainWindow(&window);
    QEvent quit(QEvent::Quit);
    EXPECT_TRUE(QCoreApplication::sendEvent(qApp, &quit));
    EXPECT_FALSE(quit.isAccepted());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(questions.size(), 1u);
}

// A termination signal is a request to end, not a question: while the main player plays, the
// quit it starts passes the gate and the main window closes, both without asking.
TEST_F(DelegateFixture, ATerminationRequestQuitsWithoutAskingWhilePlaying) {
    startEngine(engineState(true, false));
    {
        AppDelegate delegate(delegateSetup());
        QMainWindow window;
        delegate.attach(*qApp);
        delegate.watchMainWindow(&window);
        window.show();
        delegate.terminate();
        EXPECT_TRUE(window.close());
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
        EXPECT_TRUE(quit.isAccepted());
        EXPECT_TRUE(delegate.shouldTerminate());
        EXPECT_TRUE(questions.empty());
    }
    // The termination ends every event loop from then on, as the program needs; the cases after
    // this one in the same process need loops that run (a dialog's), and an application run
    // that ends at once puts that back. Its end is signalled to nobody.
    const QSignalBlocker quiet(qApp);
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// A termination while either question of the quit is open ends it: the quit stands, and
// nothing more is asked.
TEST_F(DelegateFixture, ATerminationDuringTheQuestionEndsItAndQuits) {
    startEngine(engineState(true, false));
    for (const bool duringUnsaved : {true, false}) {
        SCOPED_TRACE(duringUnsaved ? "during the unsaved changes' question" : "during the music's question");
        questions.clear();
        AppDelegate::Setup setup = delegateSetup();
        AppDelegate* asking = nullptr;
        setup.unsavedChanges = [&] {
            if (!duringUnsaved) return true;
            asking->terminate();
            return false;
        };
        setup.confirm = [&](const QString& message, const QString& action) {
            questions.emplace_back(message, action);
            asking->terminate();
            return false;
        };
        AppDelegate delegate(std::move(setup));
        asking = &delegate;
        EXPECT_TRUE(delegate.shouldTerminate());
        EXPECT_EQ(questions.size(), duringUnsaved ? 0u : 1u);
        const QSignalBlocker quiet(qApp);
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
}

// A quit the gate lets through ends every event loop at once, also while a window refuses to
// close: the export's progress sheet does so for as long as its export runs, and Qt gives a quit
// up at the first window that refuses. So for a termination signal and for the user's quit.
TEST_F(DelegateFixture, AQuitEndsTheRunWhateverWindowRefusesToClose) {
    struct Case {
        const char* name;
        bool signal;
    };
    for (const Case c : {Case{"termination signal", true}, Case{"the user's quit", false}}) {
        SCOPED_TRACE(c.name);
        AppDelegate delegate(delegateSetup());
        delegate.attach(*qApp);
        QMainWindow window;
        delegate.watchMainWindow(&window);
        window.show();
        ExportProgressSheet sheet([] {}, &window);
        sheet.open();
        QTimer::singleShot(0, qApp, [&] {
            if (c.signal) delegate.terminate();
            else QCoreApplication::quit();
        });
        // A quit that is lost leaves the loop to this bound, and its status tells.
        QTimer lost;
        lost.setSingleShot(true);
        QObject::connect(&lost, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        lost.start(std::chrono::seconds(20));
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_TRUE(sheet.isVisible()) << "the sheet went with the run, not before it";
        EXPECT_EQ(log, (std::vector<std::string>{"closeAll", "removeRecovery"}));
        log.clear();
        sheet.finish();
    }
}

// Every signal that would end the program from outside, not only the termination signals:
// Ctrl+\ (SIGQUIT), a stray SIGUSR1, a SIGPIPE another process sends; the errno of the call
// it comes after stays.
TEST(QuitSignals, SignalsThatWouldEndTheProgramReachTheMainThreadAsAQuit) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGPIPE, SIGRTMIN + 2}) {
        SCOPED_TRACE(signal);
        int quits = 0;
        QuitSignals handlers([&] { ++quits; });
        const pid_t receiver = ::getpid();
        const pid_t sender = Fixtures::forkChild([&] { ::kill(receiver, signal); });
        ASSERT_GT(sender, 0);
        errno = EPIPE;
        ASSERT_EQ(::waitpid(sender, nullptr, 0), sender);
        EXPECT_EQ(errno, EPIPE);
        EXPECT_TRUE(AppTest::processUntil([&] { return quits == 1; }));
    }
}

// The program's own write to a pipe or socket whose reader has gone (a closed standard error)
// fails with EPIPE and quits nothing, on the main thread and on any other.
TEST(QuitSignals, AWriteToAReaderThatWentAwayQuitsNothing) {
    int quits = 0;
    QuitSignals handlers([&] { ++quits; });
    const auto writeToNobody = [](bool socket) {
        int ends[2];
        if ((socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) : ::pipe2(ends, O_CLOEXEC)) != 0) return 0;
        ::close(ends[0]);
        const ssize_t written = ::write(ends[1], "x", 1);
        const int error = errno;
        ::close(ends[1]);
        return written < 0 ? error : 0;
    };
    EXPECT_EQ(writeToNobody(false), EPIPE);
    EXPECT_EQ(writeToNobody(true), EPIPE);
    EXPECT_EQ(std::async(std::launch::async, writeToNobody, false).get(), EPIPE);
    AppTest::processFor(0.2);
    EXPECT_EQ(quits, 0);
}

// A signal the program was started ignoring (`nohup`'s SIGHUP, the SIGINT of a script's
// background job) stays ignored while the handlers are there and after they go; the others
// are taken.
TEST(QuitSignals, ASignalIgnoredFromTheStartStaysIgnored) {
    const auto handlerOf = [](int signal) {
        struct sigaction current {};
        ::sigaction(signal, nullptr, &current);
        return current.sa_handler;
    };
    for (const int signal : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        std::signal(signal, SIG_IGN);
        {
            const QuitSignals handlers([] {});
            EXPECT_EQ(handlerOf(signal), SIG_IGN);
            const sighandler_t taken = handlerOf(SIGTERM);
            EXPECT_TRUE(taken != SIG_IGN && taken != SIG_DFL) << "SIGTERM is taken";
        }
        EXPECT_EQ(handlerOf(signal), SIG_IGN);
        EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
        std::signal(signal, SIG_DFL);
    }
}

// Taken in hand from the start of the program: a signal that comes before the QuitSignals
// object exists kills nothing, and becomes the quit once the object is there.
TEST(QuitSignals, ASignalBeforeTheirObjectIsKeptForIt) {
    QuitSignals::install();
    ASSERT_EQ(::raise(SIGTERM), 0);
    AppTest::processFor(0.1);
    int quits = 0;
    QuitSignals handlers([&] { ++quits; });
    EXPECT_TRUE(AppTest::processUntil([&] { return quits == 1; })) << "the kept signal";
    AppTest::processFor(0.1);
    EXPECT_EQ(quits, 1);
}
