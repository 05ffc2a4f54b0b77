// The deck panel in monitor mode, beside the private sound server of scripts/with-audio (the
// quad sink is the monitor output) and a fake engine whose reported player states the cases
// set.
#include "app/decks/DeckClips.h"
#include "app/decks/DeckPanel.h"
#include "app/decks/DeckView.h"
#include "app/document/devices/DevicesFixture.h"
#include "app/live/LiveTick.h"

#include <QCoreApplication>

namespace {

// Two 64-bar clips overlapping by 16 at 120 BPM: only lane 0 plays at 10 s, both at 100 s.
struct MonitorDecks : DevicesFixture {
    std::unique_ptr<SetDocument> document;
    std::vector<TimelineClip> clips = DeckClips::set({{64}, {64, 16}});
    std::unique_ptr<DeckPanel> panel;

    void SetUp() override {
        LiveTick::shared().setTimerFactory([](std::function<void()>) { return std::make_unique<QObject>(); });
        startEngine();
        makeSettings().setMonitorOutput("ravelmint_quad");
        ASSERT_TRUE(settings->hasMonitorOutput());
        document = makeDocument(2);
        panel = std::make_unique<DeckPanel>();
        panel->resize(1500, 200);
        panel->setInputs({document.get(), std::make_shared<const std::vector<TimelineClip>>(clips), document->sharedLayout()});
        panel->show();
    }
    void TearDown() override {
        panel.reset();
        document.reset();
        LiveTick::shared().setTimerFactory(LiveTick::standardTimer());
    }
    static void tick() {
        LiveTick::shared().tick();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
};

}  // namespace

TEST_F(MonitorDecks, DecksFollowTheMonitorPlayersTimeAndQueuedJumpInMonitorMode) {
    ASSERT_NE(document->ensurePlayer(), nullptr);
    setMain(false, false, 10, 120, 30.0);
    tick();
    EXPECT_DOUBLE_EQ(panel->time(), 10);
    EXPECT_EQ(panel->pending(), 30.0);
    EXPECT_FALSE(panel->deck(1)->inputs().face.onAir);

    document->setMonitorMode(true);
    ASSERT_TRUE(document->monitorMode());
    setMonitorState(false, false, 100, 120, 110.0);
    tick();
    EXPECT_DOUBLE_EQ(panel->time(), 100);
    EXPECT_TRUE(panel->deck(0)->inputs().face.onAir);
    EXPECT_TRUE(panel->deck(1)->inputs().face.onAir) << "the monitor stands in the overlap";
    EXPECT_EQ(panel->deck(1)->inputs().pending(), 110.0) << "the monitor's jump, not the main player's";
    EXPECT_EQ(panel->moment().monitorMode, true);

    // The producers read the mode at every call: leaving it follows the main player again.
    document->setMonitorMode(false);
    tick();
    EXPECT_DOUBLE_EQ(panel->time(), 10);
    EXPECT_EQ(panel->deck(0)->inputs().pending(), 30.0);
    EXPECT_FALSE(panel->deck(1)->inputs().face.onAir);
}
