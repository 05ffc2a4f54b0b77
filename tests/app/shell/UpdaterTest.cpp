/*
 * Tests the updater against a fake controller, so the tests decide when a check is attempted. The
 * fixture's setup carries a deployment with or without a feed, the engine link and a factory that
 * counts the controllers it makes. Starting the updater calls that factory, and the fake then asks
 * the updater for permission before each check it performs. Results are read from the fake's
 * tallies, from the settings switch tied to the same updater and from the count of controllers,
 * which is at most one per updater.
 */
#include "DelegateFixture.h"

#include "app/document/MixSettings.h"
#include "app/document/UserDefaults.h"
#include "app/settings/GeneralTab.h"
#include "app/settings/Updater.h"
#include "app/shell/SetCommands.h"
#include "app/support/DeploymentFiles.h"

#include <QCheckBox>

namespace {

// A controller that asks its updater before each check, as an update framework's would, and
// records what happened.
class FakeController final : public UpdaterController {
public:
    explicit FakeController(Updater& updater) : updater_(updater) {}

    std::vector<std::string> refusals;
    int performed = 0;
    bool automatic = true;

    // A check of `kind`: performed unless the updater refuses it.
    void run(Updater::CheckKind kind) {
        // A refusal arrives as an exception from mayPerform, so the count below goes up only when
        // the check is allowed; an exception of another type passes through to the test.
        try {
            updater_.mayPerform(kind);
            ++performed;
        } catch (const Updater::Refusal& refusal) {
            refusals.emplace_back(refusal.what());
        }
    }
    // Reached through updater.checkForUpdates(): the updater hands the request to its controller,
    // which comes back to mayPerform.
    void checkForUpdates() override { run(Updater::CheckKind::userInitiated); }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { automatic = on; }

private:
    Updater& updater_;
};

struct UpdaterTest : DelegateFixture {
    int made = 0;

    Updater::Setup updaterSetup(bool feed) {
        Updater::Setup setup;
        // Without a feed the deployment keeps its default value, which leaves the updater
        // unavailable.
        if (feed) setup.deployment = Deployment(std::map<std::string, std::string>{{"UpdateFeedURL", "https://updates.example/feed"}});
        setup.link = link;
        // The factory hands ownership of the controller to the updater. It captures the fixture,
        // so an updater must not start one after the test has ended.
        setup.makeController = [this](Updater& updater) {
            ++made;
            return std::make_unique<FakeController>(updater);
        };
        return setup;
    }
    // The cast is unchecked and relies on the factory above making nothing but FakeControllers.
    // Call it only after start() on an updater with a feed, as the controller is null otherwise.
    static FakeController& fake(Updater& updater) { return *static_cast<FakeController*>(updater.controller()); }
};

}  // namespace

TEST_F(UpdaterTest, ScheduledChecksWaitWhileTheMainPlayerPlays) {
    Updater updater(updaterSetup(true));
    updater.start();
    updater.start();
    ASSERT_EQ(made, 1) << "one controller, however often it starts";

    struct Case {
        const char* name;
        std::optional<EngineState> state;  // none: no engine
        bool scheduledRuns;
    };
    const Case cases[] = {
        {"no engine", std::nullopt, true},
        {"paused", engineState(false, false), true},
        {"only the monitor plays", engineState(false, true), true},
        {"the main player plays", engineState(true, false), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no engine, so the state left by the previous case cannot decide
        // whether a check may run.
        engine.reset();
        link->lose();
        if (c.state) startEngine(*c.state);
        FakeController& controller = fake(updater);
        // One controller serves all the cases, so its tallies are cleared for each.
        controller.refusals.clear();
        controller.performed = 0;
        controller.run(Updater::CheckKind::scheduled);
        controller.run(Updater::CheckKind::informationOnly);
        updater.checkForUpdates();
        // Three checks are asked for, one of each kind. One refusal is expected while the main
        // player plays, so 3 - 1 = 2 are performed.
        EXPECT_EQ(controller.performed, c.scheduledRuns ? 3 : 2) << "a check the user asked for is never refused";
        if (!c.scheduledRuns) {
            EXPECT_EQ(controller.refusals, std::vector<std::string>{"The set is playing; the update check waits."});
        }
    }
    EXPECT_STREQ(Updater::Refusal::domain, "app.ravelmint.updater");
    EXPECT_EQ(Updater::Refusal::code, 1);
}

TEST_F(UpdaterTest, WithoutAFeedNothingIsOffered) {
    Updater updater(updaterSetup(false));
    EXPECT_FALSE(updater.available());
    updater.start();
    EXPECT_EQ(made, 0);
    EXPECT_EQ(updater.controller(), nullptr);
    updater.checkForUpdates();
    // There is no controller to take the setting, so it is not kept and the getter below still
    // answers false.
    updater.setAutomaticallyChecksForUpdates(true);
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());

    // Only a deployment file that names the feed as text offers updating; the files are the
    // test's own, whatever is installed beside the build.
    DeploymentFiles deployments;
    ASSERT_TRUE(deployments.valid());
    const DeploymentFiles::Case files[] = {
        {R"({"UpdateFeedURL": "https://updates.example/feed"})", true},
        {R"({"OrvexProjectKey": "k", "OrvexPrivacySalt": "s"})", false},
        {R"({"UpdateFeedURL": 1})", false},
        {"not json", false},
        {nullptr, false},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file ? f.file : "no file");
        const Deployment deployment = deployments.read(f.file);
        EXPECT_EQ(Updater::isAvailable(deployment), f.available);
        // Availability depends on the deployment alone, so the link and the factory can be null
        // here.
        EXPECT_EQ(Updater(Updater::Setup{deployment, nullptr, nullptr}).available(), f.available);
    }
}

TEST_F(UpdaterTest, TheSettingsSwitchReadsAndWritesTheController) {
    Updater updater(updaterSetup(true));
    updater.start();
    fake(updater).automatic = true;
    UserDefaults defaults(QStringLiteral("test.ravelmint.updater"));
    MixSettings mix(defaults);
    GeneralTab::Setup setup;
    setup.defaults = &defaults;
    setup.mix = &mix;
    setup.updater = &updater;
    GeneralTab tab(setup);
    ASSERT_NE(tab.updatesSwitch(), nullptr);
    EXPECT_EQ(tab.updatesSwitch()->text(), "Check for Updates Automatically");
    EXPECT_TRUE(tab.updatesSwitch()->isChecked());
    tab.updatesSwitch()->setChecked(false);
    EXPECT_FALSE(fake(updater).automatic);

    // A tab without an updater has no switch at all, so users of updatesSwitch() must expect null.
    setup.updater = nullptr;
    GeneralTab without(setup);
    EXPECT_EQ(without.updatesSwitch(), nullptr);
}

TEST_F(UpdaterTest, TheDelegateStartsTheUpdaterAtLaunch) {
    Updater updater(updaterSetup(true));
    AppDelegate::Setup setup = delegateSetup();
    // The callback refers to the local updater, which is declared before the delegate and so
    // outlives it.
    setup.startUpdater = [&] { updater.start(); };
    AppDelegate delegate(std::move(setup));
    delegate.didFinishLaunching();
    delegate.didFinishLaunching();
    EXPECT_EQ(made, 1);
}
