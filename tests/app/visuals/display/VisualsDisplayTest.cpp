// The visuals output on a real window system with OpenGL (scripts/with-display: Xvfb with
// Mesa's software renderer): the output window, the full-screen window, shared frames and
// the preview and the side panel showing it, drawn by a test-pattern renderer and read back.
#include "app/settings/SettingsWindow.h"
#include "app/visuals/DisplayWindow.h"
#include "app/visuals/MirrorView.h"
#include "app/visuals/OutputMirror.h"
#include "app/visuals/OutputPicker.h"
#include "app/visuals/SceneView.h"
#include "app/visuals/VisualsControls.h"
#include "app/visuals/VisualsPanel.h"
#include "app/visuals/VisualsTestSupport.h"
#include "app/visuals/display/TestPatternRenderer.h"
#include "app/document/EngineLink.h"
#include "app/support/EngineStarting.h"
#include "app/document/PlaybackRecovery.h"
#include "feed/FrameSharingClient.h"
#include "fixtures/ConnectionFlood.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

using namespace VisualsTest;

namespace {

// Base of the cases below. googletest builds a new fixture for each case, so frame counts and
// planned failures in the record do not carry over from one case to the next.
class VisualsDisplay : public VisualsFixture {
protected:
    // Shared with the renderer factory: the cases read from it what was made and drawn, and set
    // through it which step is to fail.
    std::shared_ptr<RendererRecord> record = std::make_shared<RendererRecord>();

    // Replaces only the renderers of the base fixture's setup, so the controller under test is
    // otherwise set up as in the other visuals cases.
    VisualsController::Setup patternSetup() const {
        VisualsController::Setup made = setup(true);
        made.renderers = TestPatternRenderer::factory(record);
        return made;
    }

    // Runs the event loop until `count` more frames were drawn.
    bool drawsFrames(std::size_t count) {
        // The goal is fixed before the event loop runs, so frames drawn earlier do not count: with
        // 5 drawn and a count of 3, it waits for the 8th. False means that they did not come
        // within 20 seconds.
        const std::size_t until = record->drawnCount() + count;
        return AppTest::processUntil([&] { return record->drawnCount() >= until; }, 20);
    }

    // Null without an output window, as with Shared Frames, or when the window holds no such view.
    // Callers use the result at once, so they assert the window first.
    static SceneView* sceneView(const VisualsController& controller) {
        return controller.outputWindow() ? controller.outputWindow()->findChild<SceneView*>() : nullptr;
    }

    // Moves a rectangle of the wanted size by its centre, in whole pixels. On an available area of
    // 1280 × 720 at the origin, 960 × 540 lands at (160, 90).
    static QRect centred(QSize size) {
        QRect rect({0, 0}, size);
        rect.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
        return rect;
    }
};

// A client of the shared frames on its own thread, reading `count` frames.
std::future<std::vector<FrameSharingClient::Frame>> readFrames(const std::string& path, int count) {
    // The client blocks while it waits for a frame, so it must not run on the main thread, which
    // draws the frames. The path and the count are captured by value, because this function
    // returns while the thread still reads.
    return std::async(std::launch::async, [path, count] {
        FrameSharingClient client(path);
        std::vector<FrameSharingClient::Frame> frames;
        // An empty result ends the reading early, so fewer frames than asked for may come back;
        // callers check the number before they use them.
        while (int(frames.size()) < count)
            if (auto frame = client.next()) frames.push_back(std::move(*frame));
            else break;
        return frames;
    });
}

QImage imageOf(const FrameSharingClient::Frame& frame) {
    // The QImage made here only points into the frame's pixels, so the copy is what lets the
    // picture outlive the frame. Rows follow each other without padding: 1920 pixels take 7680
    // bytes.
    return QImage(reinterpret_cast<const uchar*>(frame.pixels.data()), int(frame.width), int(frame.height), int(frame.width) * 4,
                  QImage::Format_RGBA8888)
        .copy();
}

// Waits for `future` while the event loop runs (the frames come from the main thread).
template <typename T>
bool ready(std::future<T>& future, double seconds = 20) {
    // A wait of zero seconds only asks for the state. Blocking here, or calling get() too early,
    // would stop the main thread from drawing the very frames the other thread waits for.
    return AppTest::processUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, seconds);
}

}  // namespace

// Follows one window from the first visual through a switch to off. The renderer record shows what
// was drawn, and the use counter shows which changes count as a use.
TEST_F(VisualsDisplay, WindowOutputOpensOnceAndFollowsItsSize) {
    VisualsController controller(patternSetup());
    controller.setEffect(VisualsEffect::lines);
    // Choosing one visual makes the renderers of all three, in this fixed order; the last check of
    // this case relies on no more being made later.
    EXPECT_EQ(record->made(), (std::vector<VisualsEffect>{VisualsEffect::terrain, VisualsEffect::lines, VisualsEffect::universe}));
    EXPECT_EQ(uses->count("vfx"), 1);
    // A QPointer becomes null when its widget is deleted, which lets the end of this case tell a
    // deleted window from a hidden one.
    QPointer<QWidget> window = controller.outputWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("VFX Output"));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint) << "no title bar or buttons: the picture moves it";
    EXPECT_EQ(window->geometry(), centred({960, 540}));
    EXPECT_EQ(controller.outputSize(), QSizeF(960, 540));

    // Small frames from here on, as CI's two cores want.
    window->resize(320, 180);
    // The new size reaches the controller through events, so it is waited for rather than read
    // right after the resize.
    ASSERT_TRUE(AppTest::processUntil([&] { return controller.outputSize() == QSizeF(320, 180); }));
    ASSERT_TRUE(drawsFrames(3));
    EXPECT_EQ(record->drawn().back(), VisualsEffect::lines);
    EXPECT_TRUE(controller.live()) << "the renderer took the lines' look";
    EXPECT_TRUE(showsPattern(sceneView(controller)->grabFramebuffer()));
    EXPECT_EQ(controller.mirror().framesReadBack(), 0u) << "no client: nothing is read back";

    controller.setEffect(VisualsEffect::universe);
    // A switch from one visual to another counts as a further use, while turning the visual off
    // below leaves the count at 2.
    EXPECT_EQ(uses->count("vfx"), 2);
    EXPECT_EQ(controller.outputWindow(), window.data()) << "switching visuals keeps the output";
    ASSERT_TRUE(drawsFrames(2));
    EXPECT_EQ(record->drawn().back(), VisualsEffect::universe);

    controller.setEffect(VisualsEffect::off);
    EXPECT_EQ(uses->count("vfx"), 2);
    EXPECT_FALSE(controller.isOutputShown());
    EXPECT_FALSE(window->isVisible());
    // Qt holds back the deletions asked for by deleteLater() until control returns to the right
    // event loop level. Sending them by hand makes the window go here, so that the next check can
    // see it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "the window is closed for good";
    const std::size_t drawn = record->drawnCount();
    AppTest::processFor(0.1);
    EXPECT_LE(record->drawnCount(), drawn + 1) << "no frames while off, but the one being drawn";
    EXPECT_EQ(record->made().size(), 3u) << "the renderers are made once";
}

// Closing the window is kept apart from turning the visual off: the effect stays and frames go on,
// and only the picker and the closed state tell of it.
TEST_F(VisualsDisplay, AWindowClosedByTheWindowManagerComesBackWhenChosen) {
    VisualsController controller(patternSetup());
    OutputPicker picker(controller);
    controller.setEffect(VisualsEffect::lines);
    QPointer<QWidget> window = controller.outputWindow();
    ASSERT_TRUE(window);
    window->resize(320, 180);
    ASSERT_TRUE(drawsFrames(1));

    window->close();  // as a window manager's close does
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(controller.effect(), VisualsEffect::lines) << "the visual goes on";
    EXPECT_TRUE(controller.isOutputClosed());
    // An index of -1 is a combo box without a selection, so choosing entry 0 next is a real change
    // of index.
    EXPECT_EQ(picker.currentIndex(), -1) << "no output is named that is not shown";
    EXPECT_TRUE(drawsFrames(2)) << "for the preview and Shared Frames";

    choose(&picker, 0);  // "Window", as it was
    ASSERT_TRUE(controller.outputWindow());
    EXPECT_TRUE(controller.outputWindow()->isVisible());
    EXPECT_FALSE(controller.isOutputClosed());
    EXPECT_EQ(picker.currentText(), QStringLiteral("Window"));

    // Chosen again while it is shown: the same window, brought forward.
    const QPointer<QWidget> shown = controller.outputWindow();
    choose(&picker, 0);
    // The same pointer as before shows that the choice did not build a second window.
    EXPECT_EQ(controller.outputWindow(), shown.data());
    EXPECT_TRUE(shown->isVisible());

    // With the visual off, a closed window is not named either way: the picker shows the target.
    shown->close();
    controller.setEffect(VisualsEffect::off);
    EXPECT_EQ(picker.currentText(), QStringLiteral("Window"));
}

TEST_F(VisualsDisplay, TheSettingsWindowFitsTheScreenAndItsVisualsTabScrolls) {
    // The plain setup is enough here, since only the layout of the settings is measured and no
    // frame is awaited.
    VisualsController controller(setup(false));
    controller.setEffect(VisualsEffect::universe);  // the tallest tab
    SettingsWindow::Pages pages;
    // The page is built by this callback and refers to the controller, which is declared before
    // the window and so outlives it.
    pages.visuals = [&controller] { return new VisualsControls(controller); };
    // Stored before the window is made, so that it opens on the Visuals tab; the scroll area is
    // taken from the current tab further down.
    defaults->set("settingsTab", SettingsTabs::rawValue(SettingsTab::visuals));
    SettingsWindow window(*defaults, pages);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();
    // A condition on the test screen rather than on the window: on a taller screen the tab could
    // fit whole, and the scrolling checks below would have nothing to show.
    ASSERT_LT(available.height(), 760) << "a screen the universe's tab is taller than";
    // The frame geometry includes what the window manager puts around the window, so the whole
    // window has to fit and not only its contents.
    EXPECT_LE(window.frameGeometry().height(), available.height());
    EXPECT_LE(window.frameGeometry().width(), available.width());

    QWidget* tab = window.page(SettingsTab::visuals);
    auto* scroll = qobject_cast<QScrollArea*>(window.tabs()->currentWidget());
    ASSERT_TRUE(scroll);
    EXPECT_GT(tab->height(), scroll->viewport()->height());
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "as wide as the tab, with room for the scroll bar";
    // The visible region is clipped by the scroll area's viewport and given in the tab's own
    // coordinates. QRect::bottom() is the last row inside, so a tab 900 pixels high is shown to
    // its end when this gives 899.
    const auto shownBottom = [tab] { return tab->visibleRegion().boundingRect().bottom(); };
    EXPECT_LT(shownBottom(), tab->height() - 1) << "its end beyond the window's edge at first";
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    EXPECT_EQ(shownBottom(), tab->height() - 1) << "and within reach";
}

// Counts the frames read back before, during and after a client's connection. Drawing goes on in
// all three phases, but the reading back must follow the client.
TEST_F(VisualsDisplay, SharedFramesGoOnlyToConnectedClients) {
    VisualsController controller(patternSetup());
    controller.setTarget(OutputTarget::sharing());
    controller.setEffect(VisualsEffect::lines);
    EXPECT_EQ(controller.outputWindow(), nullptr);
    // Without a window to take a size from, the shared output has this fixed size.
    EXPECT_EQ(controller.outputSize(), QSizeF(1920, 1080));
    EXPECT_EQ(controller.outputName(), QStringLiteral("Shared Frames"));
    ASSERT_TRUE(drawsFrames(2));
    EXPECT_EQ(controller.mirror().framesReadBack(), 0u);

    // At most 60 frames a second, from the timer alone.
    const auto start = std::chrono::steady_clock::now();
    // The count is compared with the time that really passed, since the event loop may run longer
    // than asked. For exactly half a second the bound is 0.5 × 60 + 2 = 32 frames. There is no
    // lower bound, as a slow machine may draw fewer.
    const std::size_t before = record->drawnCount();
    AppTest::processFor(0.5);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(double(record->drawnCount() - before), seconds * 60 + 2);

    auto frames = readFrames(runtimePath("frames.sock"), 3);
    // get() is called only once the future is ready, because the main thread has to go on drawing
    // until the client has its three frames.
    ASSERT_TRUE(ready(frames));
    const std::vector<FrameSharingClient::Frame> received = frames.get();
    ASSERT_EQ(received.size(), 3u);
    for (std::size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].width, 1920u);
        EXPECT_EQ(received[i].height, 1080u);
        EXPECT_TRUE(showsPattern(imageOf(received[i]))) << "top row first";
        if (i > 0) {
            // The numbers must grow but need not be consecutive, so a client that misses a frame
            // between two reads still passes.
            EXPECT_GT(received[i].sequence, received[i - 1].sequence);
        }
    }
    imageOf(received.back()).scaled(320, 180).save(QStringLiteral(RAVELMINT_SCREENSHOT_OUTPUT "/visuals-shared-frame.png"));

    // The client is gone: reading back stops.
    ASSERT_TRUE(AppTest::processUntil([&] { return !controller.mirror().sharingServer()->hasClients(); }));
    // The frame under way when the client left may still be read back, so the count to compare
    // with is taken only after two more.
    ASSERT_TRUE(drawsFrames(2)) << "the frame that was being drawn is done";
    const std::uint64_t readBack = controller.mirror().framesReadBack();
    ASSERT_TRUE(drawsFrames(3));
    EXPECT_EQ(controller.mirror().framesReadBack(), readBack);
}

TEST_F(VisualsDisplay, TheSharingSocketGoesWhenTheVisualsGoOffAndAtTheQuit) {
    const std::string socket = runtimePath("frames.sock");
    // Looks at the file system anew on each call, so it serves both the wait below and the check
    // at the quit.
    const auto socketThere = [&] { return std::filesystem::exists(socket); };
    VisualsController controller(patternSetup());
    controller.setTarget(OutputTarget::sharing());
    controller.setEffect(VisualsEffect::lines);
    ASSERT_TRUE(drawsFrames(2));
    EXPECT_TRUE(std::filesystem::is_socket(socket));
    controller.setEffect(VisualsEffect::off);
    // Turning off may finish its work in the event loop, hence the wait. The check after the quit
    // has none, since an application that quits cannot count on further events.
    EXPECT_TRUE(AppTest::processUntil([&] { return !socketThere(); })) << "off";

    controller.setEffect(VisualsEffect::universe);
    ASSERT_TRUE(drawsFrames(2));
    EXPECT_TRUE(std::filesystem::is_socket(socket));
    // What the application's quit sends its controller.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    // The direct call runs directly connected handlers before it returns and no events are
    // processed in between, so the socket has to be removed within the handler itself.
    EXPECT_FALSE(socketThere()) << "at the quit, at once";
}

TEST_F(VisualsDisplay, ReferenceClientWritesTheFramesAsPictures) {
    VisualsController controller(patternSetup());
    controller.setTarget(OutputTarget::sharing());
    controller.setEffect(VisualsEffect::terrain);
    QTemporaryDir folder;
    QProcess dump;
    // The reference client runs as a process of its own and gets its frames over the socket, while
    // this process draws them in its event loop.
    dump.start(QStringLiteral(RAVELMINT_FRAMES_DUMP_PATH),
               {QStringLiteral("--socket"), QString::fromStdString(runtimePath("frames.sock")), QStringLiteral("--frames"),
                QStringLiteral("2"), folder.path()});
    ASSERT_TRUE(dump.waitForStarted());
    // QProcess::waitForFinished() would block the main thread, and the client would wait in vain
    // for frames; the state is polled while the loop runs instead.
    ASSERT_TRUE(AppTest::processUntil([&] { return dump.state() == QProcess::NotRunning; }, 30));
    EXPECT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().toStdString();
    // The program prints one path a line. Without skipping empty parts, the newline after the
    // second path would add a third, empty entry.
    const QStringList written = QString::fromUtf8(dump.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(written.size(), 2);
    const QImage picture(written.back());
    EXPECT_EQ(picture.size(), QSize(1920, 1080));
    EXPECT_TRUE(showsPattern(picture));
}

TEST_F(VisualsDisplay, TheReferenceClientSaysWhenTheServerServesNoMoreClients) {
    VisualsController controller(patternSetup());
    controller.setTarget(OutputTarget::sharing());
    controller.setEffect(VisualsEffect::lines);
    // Holds the connections open until the end of the case, so that the places stay taken while
    // the extra client tries.
    std::vector<std::unique_ptr<FrameSharingClient>> clients;
    for (std::uint32_t i = 0; i < FrameSharing::maxClients; ++i)
        clients.push_back(std::make_unique<FrameSharingClient>(runtimePath("frames.sock")));
    // A connection to a local socket can succeed before the server accepts it. Waiting for the
    // server's own count makes sure that all places are taken before the reference client starts.
    ASSERT_TRUE(AppTest::processUntil([&] { return controller.mirror().sharingServer()->clientCount() == FrameSharing::maxClients; }));
    QTemporaryDir folder;
    QProcess dump;
    dump.start(QStringLiteral(RAVELMINT_FRAMES_DUMP_PATH),
               {QStringLiteral("--socket"), QString::fromStdString(runtimePath("frames.sock")), folder.path()});
    ASSERT_TRUE(dump.waitForStarted());
    ASSERT_TRUE(AppTest::processUntil([&] { return dump.state() == QProcess::NotRunning; }, 30));
    EXPECT_EQ(dump.exitCode(), 1);
    // The limit stands in this text as a plain 8, while the loop above uses the constant, so a
    // change of FrameSharing::maxClients needs a change here too.
    EXPECT_EQ(QString::fromUtf8(dump.readAllStandardError()).trimmed(),
              QStringLiteral("ravelmint-frames-dump: the frame server takes no more clients now (it serves 8 at most); try again later"));
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

// Changes the output under a connected client, which must keep its connection and see only the
// frame size change, and then checks that turning off ends the connection.
TEST_F(VisualsDisplay, SharedFramesClientsStayThroughAChangeOfOutput) {
    VisualsController controller(patternSetup());
    controller.setTarget(OutputTarget::sharing());
    controller.setEffect(VisualsEffect::lines);
    // Kept only to compare addresses after the change of output; it must not be used once the
    // visual is off, when the controller has no server any more.
    const FrameSharing* server = controller.mirror().sharingServer();
    ASSERT_TRUE(server);

    // A client reads until the frames change size, or its connection ends.
    struct Seen {
        std::uint64_t sequence;
        QSize size;
    };
    // Atomic because the client's thread raises it while the main thread polls it.
    std::atomic<int> shared{0};
    // The path is worked out here on the main thread and moved into the task; the counter is
    // captured by reference and must outlive the thread.
    auto frames = std::async(std::launch::async, [&, path = runtimePath("frames.sock")] {
        FrameSharingClient client(path);
        std::vector<Seen> seen;
        while (const auto frame = client.next()) {
            seen.push_back({frame->sequence, QSize(int(frame->width), int(frame->height))});
            // The frame is recorded before its size is checked, so the last entry is the first
            // frame of the new size. It is not added to the counter, which covers frames of 1920 ×
            // 1080 alone.
            if (seen.back().size != QSize(1920, 1080)) break;
            ++shared;
        }
        return seen;
    });
    // Two frames of the old size must have arrived before the output changes. With the first of
    // the new size, that gives the minimum of three checked below.
    ASSERT_TRUE(AppTest::processUntil([&] { return shared >= 2; }));
    controller.setTarget(OutputTarget::window());
    ASSERT_TRUE(controller.outputWindow());
    EXPECT_EQ(controller.mirror().sharingServer(), server) << "one server for as long as a visual is shown";
    ASSERT_TRUE(ready(frames));
    const std::vector<Seen> seen = frames.get();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.back().size, sceneView(controller)->pixelSize()) << "the client went on with the window's frames";
    // The numbering goes on across the change of output; one that started again for the window
    // would fail here.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].sequence, seen[i - 1].sequence);

    // Turning the visuals off ends the sharing.
    FrameSharingClient last(runtimePath("frames.sock"));
    // The server has to know this client before the visuals go off, or the case would not show how
    // an accepted connection ends.
    ASSERT_TRUE(AppTest::processUntil([&] { return controller.mirror().sharingServer()->hasClients(); }));
    controller.setEffect(VisualsEffect::off);
    EXPECT_EQ(controller.mirror().sharingServer(), nullptr);
    // Notes sent before the server went may still wait in the connection; after them it ends.
    // (The bound only keeps a server that never stops from holding the test for ever.)
    const int most = 1000;
    // Counts the frames still waiting in the connection. If they never ended, the loop would stop
    // with 1001 in the counter and the check after it would fail; a connection that ends leaves
    // the number really read.
    int queued = 0;
    while (queued <= most && last.next()) ++queued;
    EXPECT_LE(queued, most) << "frames went on after the visuals were turned off";
    // Once the connection has ended, a further call must report the end again.
    EXPECT_EQ(last.next(), std::nullopt);
}

// Lowers the descriptor limit of the whole test process, fills the sharing socket with clients,
// and then does what playing needs: starting the engine and writing a file.
TEST_F(VisualsDisplay, AFloodOfSharingClientsAtTheUsualDescriptorLimitLeavesRoomToPlay) {
    // The usual soft limit of a desktop session, as `prlimit --nofile=1024` sets it.
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit usual = saved;
    // A soft limit cannot be set above the hard one, so the lower of the two is taken: with a hard
    // limit of 512 the case runs with 512.
    usual.rlim_cur = std::min<rlim_t>(1024, saved.rlim_max);
    ASSERT_EQ(::prlimit(0, RLIMIT_NOFILE, &usual, nullptr), 0);
    // The limit belongs to the process, which later cases may share. The guard restores it even
    // when a failed assertion leaves the case early, and being declared first it runs after the
    // controller and the flood are gone.
    const auto restore = qScopeGuard([&] { ::prlimit(0, RLIMIT_NOFILE, &saved, nullptr); });

    VisualsController controller(patternSetup());
    controller.setTarget(OutputTarget::sharing());
    controller.setEffect(VisualsEffect::lines);
    ASSERT_TRUE(drawsFrames(2));
    // Thousands of clients, then connections made and dropped for five seconds; the clients
    // read their notes, so none is let go for falling behind.
    Fixtures::ConnectionFlood flood(runtimePath("frames.sock"), {.held = 2000, .churnSeconds = 5, .reading = true});
    std::optional<Fixtures::ConnectionFlood::Report> held;
    // Keeps the report in the outer variable as soon as there is one, while the event loop goes on
    // serving the clients between the tries.
    ASSERT_TRUE(AppTest::processUntil([&] { return (held = flood.held(0)).has_value(); }, 120));
    // Clients turned away are expected. The sum only makes sure that each of the 2000 attempts has
    // been settled before the engine starts.
    EXPECT_EQ(held->held + held->failed, 2000);
    EXPECT_LE(controller.mirror().sharingServer()->clientCount(), FrameSharing::maxClients);

    // Play while connections come and go: the engine starts, and the playback recovery record
    // is written.
    EngineLink::Setup engine = EngineLink::Setup::standard();
    engine.executable = RAVELMINT_ENGINE_PATH;
    const std::shared_ptr<EngineLink> link = EngineLink::make(engine);
    // Starting a process and connecting to it takes descriptors of this process, so it would throw
    // if the flood had used them up.
    EXPECT_NO_THROW(AppTest::connectedStarting(*link));
    link->shutDown();
    const PlaybackRecoveryFile recovery(home.path() / "recovery.json");
    // Hides the fixture's renderer record for the rest of this case; drawsFrames() is a member of
    // the fixture and still counts with that one.
    const PlaybackRecovery record{FileUrl::fromPath((home.path() / "set.rvm").string()), 12, 124, 800000000, 0};
    EXPECT_NO_THROW(recovery.write(record));
    EXPECT_EQ(recovery.read(), record);

    std::optional<Fixtures::ConnectionFlood::Report> finished;
    ASSERT_TRUE(AppTest::processUntil([&] { return (finished = flood.finished(0)).has_value(); }, 60));
    EXPECT_GT(finished->cycles, 0);
    ASSERT_TRUE(drawsFrames(2)) << "the frames went on";
}

TEST_F(VisualsDisplay, SocketThatCannotListenIsReportedAndTheOutputRunsOn) {
    // An ordinary file takes the socket's path. The temporary stream is closed at the end of the
    // statement, so the file is complete before the controller tries to listen.
    std::ofstream(runtimePath("frames.sock")) << "not a socket";
    VisualsController controller(patternSetup());
    QSignalSpy failed(&controller, &VisualsController::failed);
    controller.setTarget(OutputTarget::sharing());
    controller.setEffect(VisualsEffect::lines);
    // Exactly one report is expected for the change of target and the start of the visual
    // together.
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.front().front().toString().startsWith(QStringLiteral("Shared Frames could not start")));
    EXPECT_EQ(controller.effect(), VisualsEffect::lines);
    EXPECT_EQ(uses->count("vfx"), 1);
    EXPECT_TRUE(drawsFrames(2)) << "the output runs on";
}

// The screens come from the fixture's list and not from the window system, so one can be added and
// unplugged at will. Both ways out of full screen must end in the ordinary window.
TEST_F(VisualsDisplay, FullScreenOutputLeavesByEscapeOrWhenItsScreenGoes) {
    const VisualsScreen main = screenNamed(QGuiApplication::primaryScreen()->name(), QGuiApplication::primaryScreen()->geometry());
    const VisualsScreen stage = screenNamed(QStringLiteral("STAGE"), {960, 0, 320, 180});
    screens->screens = {main, stage};
    screens->main = main.displayID;
    VisualsController controller(patternSetup());
    // Nothing has chosen a target yet: with a second screen in the list, the controller starts
    // with that one.
    ASSERT_EQ(controller.target(), OutputTarget::display(stage.displayID));
    EXPECT_EQ(controller.outputName(), QStringLiteral("STAGE"));

    controller.setEffect(VisualsEffect::lines);
    QPointer<QWidget> full = controller.outputWindow();
    // The cast also gives null for a null pointer, so this covers both a missing window and one of
    // the wrong kind.
    ASSERT_TRUE(qobject_cast<DisplayWindow*>(full));
    EXPECT_TRUE(full->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(full->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(full->isFullScreen());
    EXPECT_EQ(full->geometry(), stage.geometry);
    EXPECT_EQ(controller.outputSize(), QSizeF(320, 180));
    ASSERT_TRUE(drawsFrames(2));
    EXPECT_TRUE(showsPattern(sceneView(controller)->grabFramebuffer()));

    full->activateWindow();
    QTest::keyClick(full, Qt::Key_A);
    QTest::keyClick(full, Qt::Key_Space);
    EXPECT_EQ(controller.target(), OutputTarget::display(stage.displayID)) << "other keys do not close it";
    QTest::keyClick(full, Qt::Key_Escape);
    EXPECT_EQ(controller.target(), OutputTarget::window());
    QPointer<QWidget> window = controller.outputWindow();
    ASSERT_TRUE(window);
    EXPECT_FALSE(qobject_cast<DisplayWindow*>(window));
    EXPECT_EQ(window->geometry(), centred({960, 540}));
    // Sends the held-back deletion, so that the check can tell that the full-screen window was
    // deleted and not merely hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(full.isNull());

    controller.setTarget(OutputTarget::display(stage.displayID));
    ASSERT_TRUE(qobject_cast<DisplayWindow*>(controller.outputWindow()));
    screens->set({main}, main.displayID);  // the stage screen is unplugged
    EXPECT_EQ(controller.target(), OutputTarget::window());
    ASSERT_TRUE(controller.outputWindow());
    EXPECT_FALSE(qobject_cast<DisplayWindow*>(controller.outputWindow()));
    controller.outputWindow()->resize(320, 180);
    EXPECT_TRUE(drawsFrames(2)) << "the output continues in a window";
}

TEST_F(VisualsDisplay, TheNewestPreviewShowsTheFrames) {
    VisualsController controller(patternSetup());
    controller.setTarget(OutputTarget::sharing());
    QWidget firstPanel;
    // Owned by its panel. The panel is declared after the controller, so the view goes before the
    // mirror it refers to.
    auto* first = new MirrorView(controller.mirror(), &firstPanel);
    first->setFixedSize(160, 90);
    firstPanel.show();
    // The view becomes the preview by being shown, even before a visual is on.
    EXPECT_EQ(controller.mirror().preview(), first);

    controller.setEffect(VisualsEffect::lines);
    ASSERT_TRUE(drawsFrames(3));
    // A frame counts as drawn before the preview has necessarily painted it, so the loop runs a
    // little longer before the picture is grabbed.
    AppTest::processFor(0.05);
    const QImage preview = first->grab().toImage();
    EXPECT_EQ(preview.size(), QSize(160, 90));
    // Both sizes are 16 : 9, so the frame is scaled evenly, by 12 here and by 20 for the second
    // preview of 96 × 54.
    EXPECT_TRUE(showsPattern(preview)) << "the 1920 × 1080 frame scaled into the preview";
    preview.save(QStringLiteral(RAVELMINT_SCREENSHOT_OUTPUT "/visuals-preview.png"));

    QWidget secondPanel;
    auto* second = new MirrorView(controller.mirror(), &secondPanel);
    second->setFixedSize(96, 54);
    secondPanel.move(200, 0);
    secondPanel.show();
    // The view shown last takes over although the first is still visible, so only one preview is
    // fed at a time.
    EXPECT_EQ(controller.mirror().preview(), second);
    firstPanel.hide();
    EXPECT_EQ(controller.mirror().preview(), second) << "closing the older preview does not stop the newer";
    ASSERT_TRUE(drawsFrames(3));
    AppTest::processFor(0.05);
    EXPECT_TRUE(showsPattern(second->grab().toImage()));

    secondPanel.hide();
    EXPECT_EQ(controller.mirror().preview(), nullptr);
    EXPECT_TRUE(drawsFrames(2)) << "frames are drawn without a preview";
}

TEST_F(VisualsDisplay, TheSidePanelPreviewsTheOutputInItsShape) {
    VisualsController controller(patternSetup());
    VisualsPanel panel(controller, [] {});
    panel.resize(260, 420);
    panel.show();
    controller.setEffect(VisualsEffect::lines);
    QPointer<QWidget> window = controller.outputWindow();
    ASSERT_TRUE(window);
    window->resize(320, 240);
    ASSERT_TRUE(AppTest::processUntil([&] { return controller.outputSize() == QSizeF(320, 240); }));
    // The comparison uses whole numbers: a width of 250 expects a height of 187, since 187.5 is
    // cut off.
    ASSERT_TRUE(AppTest::processUntil([&] { return panel.preview()->height() == panel.preview()->width() * 3 / 4; }))
        << "reshaped to the output's 4 : 3";

    ASSERT_TRUE(panel.mirrorView());
    EXPECT_EQ(controller.mirror().preview(), panel.mirrorView());
    ASSERT_TRUE(drawsFrames(3));
    AppTest::processFor(0.05);
    const QImage preview = panel.mirrorView()->grab().toImage();
    EXPECT_EQ(preview.size(), panel.preview()->size());
    // Points at a quarter, a half and three quarters of the diagonal, which make a failure name
    // the place that stayed black before the whole pattern is compared.
    const QPoint probes[] = {{preview.width() / 4, preview.height() / 4}, {preview.width() / 2, preview.height() / 2},
                             {3 * preview.width() / 4, 3 * preview.height() / 4}};
    for (const QPoint& probe : probes) EXPECT_NE(preview.pixelColor(probe), QColor(Qt::black)) << probe.x() << "," << probe.y();
    EXPECT_TRUE(showsPattern(preview));

    controller.setEffect(VisualsEffect::off);
    EXPECT_EQ(panel.mirrorView(), nullptr) << "black again";
}

// Covers the two moments at which a renderer can fail, when it is made and when it draws. Both
// must report once and leave the visual off.
TEST_F(VisualsDisplay, RendererFailuresTurnTheVisualOff) {
    VisualsController controller(patternSetup());
    QSignalSpy failed(&controller, &VisualsController::failed);
    record->failMaking("The visuals shader “lines.frag” did not build: 0:12: syntax error");
    controller.setEffect(VisualsEffect::lines);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.front().front().toString().toStdString(), "The visuals shader “lines.frag” did not build: 0:12: syntax error");
    EXPECT_EQ(controller.effect(), VisualsEffect::off);
    // A visual that could not start is not counted as a use.
    EXPECT_EQ(uses->count("vfx"), 0);

    // Clears the planned failure, so that the same choice can succeed on the same controller.
    record->failMaking(std::nullopt);
    controller.setEffect(VisualsEffect::lines);
    EXPECT_EQ(controller.effect(), VisualsEffect::lines) << "the next try makes them anew";
    controller.outputWindow()->resize(320, 180);
    ASSERT_TRUE(drawsFrames(1));
    record->failDrawing("The visuals could not draw.");
    // Drawing fails in a later frame and not within setEffect(), so the report is waited for. The
    // spy still holds the first failure, which makes this the second.
    ASSERT_TRUE(AppTest::processUntil([&] { return failed.count() == 2; }));
    EXPECT_EQ(controller.effect(), VisualsEffect::off);
    EXPECT_FALSE(controller.isOutputShown());
}
