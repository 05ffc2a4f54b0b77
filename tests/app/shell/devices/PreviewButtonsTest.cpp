/*
 * Checks that the preview buttons for a track and for a transition follow the monitor output of
 * the DeviceSettings they are built on. Their callbacks only record which button was clicked and
 * for which entry, so nothing is played. One test changes the choice of output, the other keeps
 * the choice while its device goes and returns.
 */
#include "app/document/devices/DevicesFixture.h"
#include "app/shell/PreviewButtons.h"
#include "app/widgets/Theme.h"

#include <QTest>

#include <vector>

namespace {

struct PreviewButtons : DevicesFixture {
    std::vector<std::pair<std::string, Uuid>> previews;  // (button, entry) per click

    // Makes a callback that keeps its own copy of `name` but points to this fixture, so a button
    // holding it must not be clicked after the fixture is gone.
    PreviewButton::Preview recording(std::string name) {
        return [this, name](SetDocument&, const Uuid& entry) { previews.emplace_back(name, entry); };
    }
};

}  // namespace

TEST_F(PreviewButtons, FollowTheMonitorOutputChoice) {
    DeviceSettings& made = makeSettings();
    const auto document = makeDocument(1);
    const Uuid entry = document->tracks().front().entry.id;
    TrackPreviewButton track(*document, entry, recording("track"), made);
    MonitorButton transition(*document, entry, recording("transition"), made);
    EXPECT_EQ(track.title(), QStringLiteral("Preview Track"));
    EXPECT_EQ(track.symbol(), QStringLiteral("play.fill"));
    EXPECT_EQ(transition.title(), QStringLiteral("Preview Transition"));
    EXPECT_EQ(transition.symbol(), QStringLiteral("headphones"));
    // The casts give both addresses the type of the common base, which the braced list needs to
    // have a single element type.
    for (const PreviewButton* button : {static_cast<PreviewButton*>(&track), static_cast<PreviewButton*>(&transition)}) {
        EXPECT_EQ(button->size(), QSize(28, 28));
        EXPECT_EQ(button->tint(), Theme::monitor);
    }

    // Without a monitor output.
    EXPECT_FALSE(track.isEnabled());
    EXPECT_FALSE(transition.isEnabled());
    EXPECT_EQ(track.foreground(), Theme::tertiaryText);
    EXPECT_EQ(track.toolTip(), QStringLiteral("Choose a monitor output in Settings to preview tracks"));
    EXPECT_EQ(transition.toolTip(), QStringLiteral("Choose a monitor output in Settings to preview transitions"));
    // A click on a disabled button must not reach its callback.
    QTest::mouseClick(&track, Qt::LeftButton);
    EXPECT_TRUE(previews.empty());

    // Enabled as soon as one is chosen.
    made.setMonitorOutput(std::string("ravelmint_quad"));
    EXPECT_TRUE(track.isEnabled());
    EXPECT_TRUE(transition.isEnabled());
    EXPECT_EQ(track.foreground(), Theme::monitor);
    EXPECT_EQ(track.toolTip(), QStringLiteral("Play this track alone on the monitor"));
    EXPECT_EQ(transition.toolTip(), QStringLiteral("Play this transition on the monitor"));
    QTest::mouseClick(&track, Qt::LeftButton);
    QTest::mouseClick(&transition, Qt::LeftButton);
    // One record for each click, in click order; the earlier click while disabled left none.
    EXPECT_EQ(previews, (std::vector<std::pair<std::string, Uuid>>{{"track", entry}, {"transition", entry}}));

    made.setMonitorOutput(std::nullopt);
    EXPECT_FALSE(track.isEnabled());
    EXPECT_FALSE(transition.isEnabled());
}

TEST_F(PreviewButtons, FollowAMonitorDeviceThatComesAndGoes) {
    SoundServer::TemporarySink extra("ravelmint_extra", 2);
    DeviceSettings& made = makeSettings();
    ASSERT_TRUE(AppTest::processUntil([&] { return made.output(std::string("ravelmint_extra")).has_value(); }));
    const auto document = makeDocument(1);
    TrackPreviewButton track(*document, document->tracks().front().entry.id, recording("track"), made);
    made.setMonitorOutput(std::string("ravelmint_extra"));
    EXPECT_TRUE(track.isEnabled());

    // The stored choice is not touched here: the button must go by whether the chosen device is
    // present, not only by whether one is chosen.
    extra.unload();
    EXPECT_TRUE(AppTest::processUntil([&] { return !track.isEnabled(); }));
    EXPECT_EQ(track.toolTip(), QStringLiteral("Choose a monitor output in Settings to preview tracks"));
    // A new sink under the same name fits the stored choice, so the button comes back without
    // setMonitorOutput being called again.
    SoundServer::TemporarySink again("ravelmint_extra", 2);
    EXPECT_TRUE(AppTest::processUntil([&] { return track.isEnabled(); }));
}
