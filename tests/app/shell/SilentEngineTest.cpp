// The window against an engine program that never answers (it never listens): what the user
// does while the engine starts is handled at once, and quitting leaves no engine behind.
#include "KeyEvents.h"
#include "ShellFixture.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/SetCommands.h"
#include "app/support/MainThreadProbe.h"
#include "fixtures/ProcessResources.h"

#include <functional>

namespace {

struct SilentEngine : ShellFixture {
    const std::string stub = RAVELMINT_ENGINE_STUB_PATH;
    std::shared_ptr<EngineLink> link;

    SilentEngine() {
        EngineLink::Setup linkSetup = EngineLink::Setup::standard();
        linkSetup.executable = stub;
        link = EngineLink::make(linkSetup);
    }

    SetDocument* openOnTheLink(const std::string& name) {
        SetFile set;
        for (int index = 0; index < 2; ++index)
            set.entries.push_back(entry(FileUrl::fromPath("/music/" + name + std::to_string(index) + ".wav")));
        SetDocument::Setup made = setup();
        made.engineLink = [link = link] { return link; };
        documents.push_back(std::make_unique<SetDocument>(writeSet(set, name + ".rvm"), made));
        documents.back()->start();
        EXPECT_TRUE(settle(*documents.back()));
        return documents.back().get();
    }
};

}  // namespace

// Space starts the engine beside the main thread; Ctrl+, and Ctrl+Q pressed during that start
// are each handled at once, and the quit ends the engine program the start launched.
TEST_F(SilentEngine, PlaySettingsAndQuitAreEachHandledAtOnceAndLeaveNoEngine) {
    SetDocument* loaded = openOnTheLink("a");
    MainWindow& main = makeWindow(loaded);
    AppDelegate::Setup delegateSetup;
    delegateSetup.link = link;
    AppDelegate delegate(delegateSetup);
    int settingsShown = 0;
    bool quit = false;
    SetCommands::Hooks hooks;
    hooks.openSettings = [&] { ++settingsShown; };
    // As the application's quit ends: the delegate closes down.
    hooks.quit = [&] {
        quit = true;
        delegate.willTerminate();
    };
    SetCommands commands(main, shortcuts, nullptr, std::move(hooks));
    showActive();

    AppTest::MainThreadProbe probe;
    struct Press {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool()> handled;
    };
    const Press presses[] = {
        {"Space", Qt::Key_Space, Qt::NoModifier, [&] { return link->isStarting(); }},
        {"Ctrl+,", Qt::Key_Comma, Qt::ControlModifier, [&] { return settingsShown == 1; }},
        {"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier, [&] { return quit; }},
    };
    std::vector<pid_t> launched;
    for (const Press& p : presses) {
        SCOPED_TRACE(p.name);
        EXPECT_LT(AppTest::MainThreadProbe::timeOf([&] { press(main.window(), p.key, p.modifiers); }), AppTest::longestStallSeconds);
        EXPECT_TRUE(p.handled());
        if (launched.empty()) {
            ASSERT_TRUE(AppTest::processUntil(
                [&] { return probe.aside([&] { return !(launched = Fixtures::runningChildren(stub)).empty(); }); }, 10))
                << "the start launched the engine program";
        }
        AppTest::processFor(0.2);
    }
    EXPECT_FALSE(link->isStarting());
    EXPECT_TRUE(probe.aside([&] { return Fixtures::waitFor([&] { return Fixtures::runningChildren(stub).empty(); }, 2.0); }))
        << "no engine 2 s after the quit";
    AppTest::processFor(0.2);
    EXPECT_LT(probe.longest(), AppTest::longestStallSeconds) << "the event loop turned all along";
    EXPECT_FALSE(loaded->playbackError()) << "a start stopped by the quit tells nothing";
}
