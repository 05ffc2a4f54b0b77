#include "MixerFixture.h"

#include "app/decks/Crossfader.h"
#include "app/decks/SetProgress.h"
#include "app/inspector/TempoControl.h"
#include "app/live/LiveText.h"
#include "app/support/ColorNear.h"
#include "app/support/Screenshot.h"
#include "app/widgets/Theme.h"

#include <QImage>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

QImage painted(QSize size, const std::function<void(QPainter&)>& draw) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The mixer's pixels are compared a step more loosely than the default.
bool nearInMixer(const QColor& actual, const QColor& expected) { return AppTest::near(actual, expected, 3); }

// `top` at `alpha` over the opaque `bottom`.
QColor blended(const QColor& top, double alpha, const QColor& bottom) {
    const auto mix = [&](double a, double b) { return a * alpha + b * (1 - alpha); };
    return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())), float(mix(top.greenF(), bottom.greenF())),
                            float(mix(top.blueF(), bottom.blueF())));
}

const QColor markerGrey = QColor::fromRgbF(0.92f, 0.92f, 0.92f);

Mix mixAt(double position, std::optional<double> swap, bool isMixing) {
    Mix mix;
    mix.position = position;
    mix.swap = swap;
    mix.isMixing = isMixing;
    return mix;
}

}  // namespace

TEST(Crossfader, ThePositionMarkerStaysOnTheCanvas) {
    struct Case {
        double width, position, x;
    };
    for (const Case& c : {Case{200, 0.5, 99}, Case{200, 0, 0}, Case{200, 1, 198}, Case{200, 0.003, 0}, Case{1.5, 1, 0},
                          Case{0, 0.5, 0}}) {
        EXPECT_DOUBLE_EQ(Crossfader::markerX(c.width, c.position), c.x) << c.width << " " << c.position;
    }
}

TEST(Crossfader, DrawsTheTravelledPartTheLowSwapAndThePosition) {
    const auto draw = [](const Mix& mix) {
        return painted({200, 10}, [&](QPainter& painter) { Crossfader::draw(mix, painter, QSizeF(200, 10)); });
    };
    // A quarter into a transition toward lane 1 whose lows swap half way.
    const QImage mixing = draw(mixAt(0.25, 0.5, true));
    EXPECT_TRUE(nearInMixer(mixing.pixelColor(20, 5), blended(Theme::deckColors[0], 0.7, Theme::control)));
    EXPECT_TRUE(nearInMixer(mixing.pixelColor(150, 5), Theme::control));
    EXPECT_EQ(mixing.pixelColor(150, 1).alpha(), 0) << "the track is 4 points high";
    for (int x : {99, 100}) EXPECT_TRUE(nearInMixer(mixing.pixelColor(x, 1), Theme::swapLow)) << x;
    EXPECT_EQ(mixing.pixelColor(98, 1).alpha(), 0) << "the swap marker is 2 points wide";
    EXPECT_EQ(mixing.pixelColor(101, 1).alpha(), 0);
    for (int x : {49, 50}) EXPECT_TRUE(nearInMixer(mixing.pixelColor(x, 9), markerGrey)) << x;

    // Half way with the swap at the same place: the position marker covers it.
    const QImage half = draw(mixAt(0.5, 0.5, true));
    EXPECT_TRUE(nearInMixer(half.pixelColor(99, 1), markerGrey));
    EXPECT_TRUE(nearInMixer(half.pixelColor(100, 1), markerGrey));

    // One lane-1 clip playing: no travelled part, no swap marker, the marker at the right end.
    const QImage alone = draw(mixAt(1, std::nullopt, false));
    EXPECT_TRUE(nearInMixer(alone.pixelColor(20, 5), Theme::control));
    EXPECT_TRUE(nearInMixer(alone.pixelColor(198, 1), markerGrey));
    EXPECT_TRUE(nearInMixer(alone.pixelColor(199, 1), markerGrey));
    EXPECT_EQ(alone.pixelColor(100, 1).alpha(), 0);
}

TEST(SetProgress, PlayedWidthIsTheTimesShareOfTheSetLimitedToTheBar) {
    struct Case {
        double time, duration, played;
    };
    for (const Case& c : {Case{30, 60, 100}, Case{0, 60, 0}, Case{-5, 60, 0}, Case{90, 60, 200}, Case{60, 60, 200},
                          Case{0.5, 0.8, 100}, Case{std::numeric_limits<double>::quiet_NaN(), 60, 0}, Case{10, 0, 200}}) {
        EXPECT_DOUBLE_EQ(SetProgress::played(200, c.time, c.duration), c.played) << c.time << " of " << c.duration;
    }
}

TEST(SetProgress, SegmentsRunToOnePointBeforeTheNextEntrysStart) {
    // 48 bars: the first entry's segment ends where the 16-bar transition into the second begins.
    const SetLayout two = MixerFixture::layout({{0, 32}, {16, 32, 16}});
    EXPECT_EQ(SetProgress::segments(two, 480), (std::vector<SetProgress::Segment>{{0, 159}, {160, 479}}));
    EXPECT_DOUBLE_EQ(SetProgress::duration(two), 96);
    // An entry starting with the next one leaves no segment.
    const SetLayout together = MixerFixture::layout({{0, 32}, {0, 32}, {16, 32}});
    EXPECT_EQ(SetProgress::segments(together, 480), (std::vector<SetProgress::Segment>{{0, 159}, {160, 479}}));
    EXPECT_TRUE(SetProgress::segments(SetLayout{120, {}}, 480).empty());

    const auto draw = [](const SetLayout& layout, double played) {
        return painted({480, 8}, [&](QPainter& painter) { SetProgress::draw(layout, played, painter, QSizeF(480, 8)); });
    };
    const QImage image = draw(two, 100);
    EXPECT_TRUE(nearInMixer(image.pixelColor(50, 4), blended(Theme::waveLow, 0.75, Theme::controlHover)));
    EXPECT_TRUE(nearInMixer(image.pixelColor(100, 4), Theme::playhead)) << "the playhead is 2 points wide round the played width";
    EXPECT_TRUE(nearInMixer(image.pixelColor(99, 4), Theme::playhead));
    EXPECT_TRUE(nearInMixer(image.pixelColor(120, 4), Theme::controlHover));
    EXPECT_EQ(image.pixelColor(159, 4).alpha(), 0) << "a one-point gap before the next segment";
    EXPECT_TRUE(nearInMixer(image.pixelColor(160, 4), Theme::controlHover));

    const QImage empty = draw(SetLayout{120, {}}, 0);
    EXPECT_TRUE(nearInMixer(empty.pixelColor(0, 4), Theme::playhead)) << "the playhead at x -1, half visible";
    EXPECT_EQ(empty.pixelColor(1, 4).alpha(), 0);
}

TEST_F(MixerFixture, TheClockDetailTellsTheTimeLeftAndWhichTrackPlays) {
    // Twelve 32-bar entries overlapping by 8: 296 bars, 592 seconds.
    std::vector<Span> spans;
    for (std::int64_t i = 0; i < 12; ++i) spans.push_back({i * 24, 32, i == 0 ? 0 : 8, std::nullopt});
    double time = 0;
    show(layout(spans), [&] { return time; });
    struct Case {
        double seconds;
        QString detail;
    };
    const std::vector<Case> cases{
        {0, "-9:52 · track 1 of 12"},
        {75 * 2, "-7:22 · track 4 of 12"},  // in the transition from the third track into the fourth
        {592, "-0:00"},
        {700, "-0:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(strip->clockDetail(c.seconds), c.detail) << c.seconds;

    // Clips that do not touch: between them only the time left.
    show(layout({{0, 16}, {20, 16}}), [&] { return time; });
    EXPECT_EQ(strip->clockDetail(18 * 2), QStringLiteral("-0:36"));
    show(SetLayout{120, {}}, [&] { return time; });
    EXPECT_EQ(strip->clockDetail(0), QStringLiteral("-0:00"));

    // The live views show it once the transport moves.
    show(layout(spans), [&] { return time; });
    strip->show();
    time = 75 * 2;
    player->bar = 75;
    live.tick();
    EXPECT_EQ(strip->detail().shownString(), QStringLiteral("-7:22 · track 4 of 12"));
    EXPECT_EQ(strip->clock().shownString(), QStringLiteral("2:30"));
}

// Play was pressed and the player does not sound yet (the track there is analysed or decoded),
// or it reached such a track in the middle of the set: the clock stands and the detail line
// says so, until it sounds.
TEST_F(MixerFixture, TheDetailLineSaysPreparingWhilePlayWaitsForTheTrack) {
    double time = 0;
    show(layout({{0, 32}}), [&] { return time; });
    strip->show();
    player->playing = true;
    player->sounding = false;
    live.tick();
    EXPECT_EQ(strip->detail().shownString(), QStringLiteral("Preparing…"));
    EXPECT_EQ(strip->clock().shownString(), QStringLiteral("0:00"));

    player->sounding = true;
    time = 2;
    player->bar = 1;
    live.tick();
    EXPECT_EQ(strip->detail().shownString(), QStringLiteral("-1:02 · track 1 of 1"));
    // The set reaches a track that is not ready: silent in the middle of the set, the clock
    // standing; the playback tick's refresh tells the strip.
    player->holding = true;
    document->refreshTransport();
    EXPECT_EQ(strip->detail().shownString(), QStringLiteral("Preparing…"));
    EXPECT_EQ(strip->clock().shownString(), QStringLiteral("0:02"));
    player->holding = false;
    document->refreshTransport();
    EXPECT_EQ(strip->detail().shownString(), QStringLiteral("-1:02 · track 1 of 1"));
    player->playing = false;
    player->sounding = false;
    live.tick();
    EXPECT_EQ(strip->detail().shownString(), QStringLiteral("-1:02 · track 1 of 1")) << "paused is not preparing";
}

TEST_F(MixerFixture, MonitorModeShowsTheMonitorTimeTheMainTimeAndTheBadge) {
    bool monitorMode = false;
    strip->setMonitorModeSource([&](const SetDocument&) { return monitorMode; });
    double monitorTime = 65;
    show(layout({{0, 32}, {24, 32, 8}}), [&] { return monitorTime; });
    player->bar = 10;  // the main player, at the document's 124 BPM: 19.35 s
    strip->show();
    EXPECT_FALSE(strip->monitorBadge().isVisible());
    EXPECT_EQ(strip->playButton().accent(), Theme::play);

    monitorMode = true;
    emit document->monitorModeChanged();
    live.tick();
    EXPECT_TRUE(strip->monitorBadge().isVisible());
    EXPECT_EQ(strip->monitorBadge().toolTip(), QStringLiteral("Monitor Mode"));
    EXPECT_EQ(strip->playButton().accent(), Theme::monitor);
    EXPECT_EQ(strip->clock().shownString(), QStringLiteral("1:05"));
    EXPECT_EQ(strip->clock().text->color, Theme::monitor);
    EXPECT_EQ(strip->detail().shownString(), QStringLiteral("Main 0:19")) << "no track part in monitor mode";

    monitorMode = false;
    emit document->monitorModeChanged();
    EXPECT_FALSE(strip->monitorBadge().isVisible());
    EXPECT_EQ(strip->playButton().accent(), Theme::play);
    EXPECT_EQ(strip->clock().text->color, Theme::text);
}

TEST_F(MixerFixture, PlayTogglesTheTransportAndBackToStartSeeksToZeroEitherWay) {
    show(layout({{0, 32}, {24, 32, 8}}), {});
    strip->show();
    MixerStrip::PlayButton& play = strip->playButton();
    EXPECT_EQ(play.toolTip(), QStringLiteral("Play (Space)"));
    EXPECT_EQ(play.symbol(), QStringLiteral("play.fill"));
    EXPECT_EQ(strip->backButton().toolTip(), QStringLiteral("Back to Start"));

    player->bar = 3;
    QTest::mouseClick(&play, Qt::LeftButton, {}, QPoint(4, 4));  // the clear corner is part of the button
    ASSERT_EQ(player->count<PlayerCommand::PlayFrom>(), 1);
    QTest::mouseClick(&strip->backButton(), Qt::LeftButton);

    player->playing = true;
    document->refreshTransport();
    EXPECT_TRUE(play.isPlaying());
    EXPECT_EQ(play.toolTip(), QStringLiteral("Pause (Space)"));
    EXPECT_EQ(play.symbol(), QStringLiteral("pause.fill"));
    QTest::mouseClick(&strip->backButton(), Qt::LeftButton);
    QTest::mouseClick(&play, Qt::LeftButton);
    EXPECT_EQ(player->count<PlayerCommand::Pause>(), 1);

    std::vector<PlayerCommand::MoveTo> moves;
    for (const PlayerCommand& command : player->commands)
        if (const auto* move = std::get_if<PlayerCommand::MoveTo>(&command.value)) moves.push_back(*move);
    EXPECT_EQ(moves, (std::vector<PlayerCommand::MoveTo>{{0}, {0}}));
}

TEST_F(MixerFixture, HoldsTheSetTempoBesideTheTransport) {
    EXPECT_EQ(strip->width(), 400);
    EXPECT_EQ(strip->tempoControl().readout(), QStringLiteral("124.0"));
    strip->show();
    EXPECT_GT(strip->tempoControl().x(), strip->crossfader().x() + strip->crossfader().width());
}

TEST_F(MixerFixture, ScreenshotWhileATransitionPlays) {
    // Twelve tracks; 4.5 bars into the 16-bar transition into the fourth, lows swapping at 8.
    std::vector<Span> spans;
    for (std::int64_t i = 0; i < 12; ++i) spans.push_back({i * 16, 32, i == 0 ? 0 : 16, i == 0 ? std::nullopt : std::optional<std::int64_t>(8)});
    player->playing = true;
    player->sounding = true;
    document->refreshTransport();
    show(layout(spans), [] { return (48 + 4.5) * 2; });
    strip->show();
    live.tick();
    live.settle();
    QImage image(strip->size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    strip->render(&image);
    EXPECT_EQ(strip->crossfader().progressLabel().shownString(), QStringLiteral("MIX 5 / 16 BARS"));
    EXPECT_EQ(strip->crossfader().detailLabel().shownString(), QStringLiteral("LOW SWAP IN 4 BARS"));
    EXPECT_TRUE(AppTest::matchesReference(image, QStringLiteral("mixer-strip-transition")));
}
