/*
 * Checks how the deck overview, the phrase pips and the played mark are painted, by drawing them
 * into small images and probing single pixels. The probes sit just inside and outside computed
 * edges, so they depend on the image sizes and on the bar ranges of the clip that middleClip
 * builds. Expected colours of translucent layers come from over, which repeats the blending. The
 * repaint test instead shows a real widget and counts its paint events, so it needs a running
 * QApplication and an exposed window.
 */
#include "app/decks/DeckMarks.h"
#include "app/decks/DeckOverview.h"
#include "app/support/ColorNear.h"
#include "app/widgets/Theme.h"
#include "DeckClips.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// `top` drawn over `bottom`.
QColor over(const QColor& bottom, const QColor& top) {
    // The bottom colour is taken as opaque: its alpha is ignored and the result has alpha 1. White
    // at 0.07 over a channel of 0 gives 0.07.
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// The image starts transparent, so a pixel that nothing was drawn on keeps alpha 0; the waveform
// test relies on this to tell whether anything was painted.
QImage canvas(QSize size, const std::function<void(QPainter&)>& draw) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter);
    return image;
}

// The second of three clips: cue 16–80, 16 bars in from the first, 8 out into the third.
TimelineClip middleClip() {
    // The numbers are length, overlap and cue-in. The clip starts at set bar 64 − 16 = 48, and the
    // 8 bars of the outgoing transition come from the overlap of the third entry, held in next.
    return DeckClips::set({{64}, {64, 16, 16}, {64, 8}})[1];
}

// A waveform at full level in every band for the whole track.
std::shared_ptr<const TrackAnalysis> loudAnalysis(std::vector<Section> sections = {}) {
    auto analysis = std::make_shared<TrackAnalysis>();
    analysis->grid.bpm = 120;
    analysis->waveform.pointsPerSecond = 10;
    // 2000 points at 10 per second last 200 seconds, or 100 bars of 2 seconds, which reaches past
    // the cue-out at bar 80.
    for (auto* band : {&analysis->waveform.low, &analysis->waveform.mid, &analysis->waveform.high}) band->assign(2000, 255);
    analysis->sections = std::move(sections);
    return analysis;
}

// Counts the paint events sent to the object it filters. Returning false lets the event go on to
// the widget, so painting still happens.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

TEST(DeckOverviews, TransitionRegionsLieAtEitherEnd) {
    TimelineClip clip = middleClip();
    // Regions are in track bars: the incoming one runs from the cue-in at 16 to 16 + 16 = 32, the
    // outgoing one from 80 − 8 = 72 to the cue-out.
    EXPECT_EQ(DeckOverview::transitionRegions(clip), (std::vector<DeckOverview::Region>{{16, 32}, {72, 80}}));
    clip.isFirst = true;
    // The first clip has nothing to mix in from, so its incoming region is dropped even though
    // overlapBars is still 16.
    EXPECT_EQ(DeckOverview::transitionRegions(clip), (std::vector<DeckOverview::Region>{{72, 80}}));
    clip.isFirst = false;
    clip.placed.overlapBars = 0;
    clip.next->overlapBars = 0;
    EXPECT_TRUE(DeckOverview::transitionRegions(clip).empty());
    clip.next.reset();
    EXPECT_TRUE(DeckOverview::transitionRegions(clip).empty());
}

TEST(DeckOverviews, DrawTransitionBandsUnderADeckColourBar) {
    const TimelineClip clip = middleClip();
    const QImage image = canvas({320, 26}, [&](QPainter& painter) { DeckOverview::draw(painter, clip, {320, 26}); });
    const QColor band = over(Theme::well, QColor::fromRgbF(1, 1, 1, 0.07f));
    const QColor deck = Theme::decks[1];
    struct Probe {
        int x, y;
        QColor color;
    };
    // 64 bars over 320 pixels make 5 pixels a bar, so the bands cover x 0 to 80 and 280 to 320.
    // The probes at 78 and 82, and at 278 and 282, straddle those edges; y 1 lies in the deck
    // colour bar and the larger y values below it.
    for (const Probe& p : {Probe{1, 1, deck}, Probe{78, 1, deck}, Probe{1, 12, band}, Probe{78, 20, band}, Probe{82, 1, Theme::well},
                           Probe{160, 12, Theme::well}, Probe{278, 1, Theme::well}, Probe{282, 1, deck}, Probe{318, 24, band}})
        EXPECT_TRUE(AppTest::near(image.pixelColor(p.x, p.y), p.color)) << p.x << "," << p.y;
}

TEST(DeckOverviews, DrawWaveformAndSectionsOfTheCueRange) {
    TimelineClip clip = middleClip();
    auto analysis = std::make_shared<TrackAnalysis>(*loudAnalysis({{Phase::intro, 0, 32}, {Phase::drop, 32, 200}}));
    // With the low and mid bands silent, only the high band's colour can appear in the waveform.
    analysis->waveform.low.assign(2000, 0);
    analysis->waveform.mid.assign(2000, 0);
    clip.analysis = analysis;
    const QImage image = canvas({320, 26}, [&](QPainter& painter) { DeckOverview::draw(painter, clip, {320, 26}); });
    // The section strip along the bottom 2 points: bars 16–32 intro, then the drop to the cue-out.
    EXPECT_TRUE(AppTest::near(image.pixelColor(40, 25), Theme::color(Phase::intro)));
    // x 200 is 40 bars after the cue-in, so track bar 56, inside the drop; x 40 above is bar 24,
    // inside the intro.
    EXPECT_TRUE(AppTest::near(image.pixelColor(200, 25), Theme::color(Phase::drop)));
    // The area runs from y 3 to 24, so at full level the high band covers 13.5 ± 0.45 × 10.5.
    EXPECT_TRUE(AppTest::near(image.pixelColor(160, 13), over(Theme::well, Theme::waveHigh)));
    // Half the height is 0.45 × 10.5 = 4.725, so the band spans y 8.775 to 18.225: rows 10 and 13
    // are inside it, rows 7 and 20 outside.
    EXPECT_TRUE(AppTest::near(image.pixelColor(160, 10), over(Theme::well, Theme::waveHigh)));
    EXPECT_TRUE(AppTest::near(image.pixelColor(160, 7), Theme::well));
    EXPECT_TRUE(AppTest::near(image.pixelColor(160, 20), Theme::well));
}

TEST(DeckOverviews, WaveformNeedsTwoWholeColumnsAndPointsInRange) {
    const TimelineClip clip = middleClip();
    const std::shared_ptr<const TrackAnalysis> analysis = loudAnalysis();
    auto drawn = [&](const TrackAnalysis& a, qreal width) {
        const QImage image =
            canvas({4, 20}, [&](QPainter& painter) { DeckOverview::drawWaveform(painter, a, clip, QRectF(0, 0, width, 20)); });
        return qAlpha(image.pixel(0, 10)) > 0;
    };
    // The limit is inclusive: a width of 1.9 holds one whole column and draws nothing, 2.0 draws.
    EXPECT_FALSE(drawn(*analysis, 1.9));
    EXPECT_TRUE(drawn(*analysis, 2.0));
    TrackAnalysis badTempo = *analysis;
    badTempo.grid.bpm = 0;
    EXPECT_FALSE(drawn(badTempo, 4));
    // Slices before the series start (a negative first downbeat's worth) have level 0.
    TrackAnalysis late = *analysis;
    // Bars 16 to 80 normally lie at 32 to 160 seconds; this shift puts the whole cue range before
    // the first point.
    late.grid.firstDownbeat = -1000;
    EXPECT_FALSE(drawn(late, 4));
}

TEST(DeckOverviews, RepaintOnlyWhenTheLookChanges) {
    TimelineClip clip = middleClip();
    clip.analysis = loudAnalysis();
    DeckOverview overview;
    overview.resize(320, 26);
    overview.setClip(clip);
    overview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overview));
    // The first paint has to be over before the counter is installed, or it would be counted as a
    // repaint.
    QApplication::processEvents();
    PaintCounter counter;
    overview.installEventFilter(&counter);

    TimelineClip reanalysed = clip;
    reanalysed.analysis = loudAnalysis({{Phase::drop, 0, 100}});
    reanalysed.title = QStringLiteral("Renamed");
    EXPECT_TRUE(DeckOverview::sameLook(clip, reanalysed));
    overview.setClip(reanalysed);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);

    // A moved first downbeat shifts the waveform against the bars, so this change must cost
    // exactly one repaint.
    TrackAnalysis moved = *reanalysed.analysis;
    moved.grid.firstDownbeat = 0.25;
    reanalysed.analysis = std::make_shared<TrackAnalysis>(moved);
    EXPECT_FALSE(DeckOverview::sameLook(clip, reanalysed));
    overview.setClip(reanalysed);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);

    TimelineClip lastClip = reanalysed;
    // Without a next entry the outgoing transition band disappears, which changes the look.
    lastClip.next.reset();
    EXPECT_FALSE(DeckOverview::sameLook(reanalysed, lastClip));
    TimelineClip unanalysed = reanalysed;
    unanalysed.analysis.reset();
    EXPECT_FALSE(DeckOverview::sameLook(reanalysed, unanalysed));
}

TEST(DeckMarks, PipsLightPlayedBarsInTheDeckColourOrTheAccent) {
    const std::int64_t bars = 8;
    // 8 pips at a pitch of 16 take 128, a gap adds 5, three dot pitches of 11 lead to the last
    // dot, and that dot takes 7: 128 + 5 + 33 + 7 = 173.
    EXPECT_EQ(PhrasePips::width(bars), 173);
    struct Case {
        PhrasePips pips;
        QColor played;
    };
    for (const Case& c : {Case{{4, 2, false}, Theme::deckColors[0]}, Case{{4, 2, true}, Theme::accent}}) {
        const QImage image = canvas({173, 7}, [&](QPainter& painter) { c.pips.draw(painter, bars, Theme::deckColors[0]); });
        for (int i = 0; i < 8; ++i) {
            // With bar 4, counted from 0, pips 0 to 3 are played, pip 4 is the current one in
            // white, and 5 to 7 stay unlit. Only the played pips change colour when the mix is
            // due.
            const QColor expected = i < 4 ? c.played : i == 4 ? QColor(Qt::white) : Theme::controlHover;
            EXPECT_TRUE(AppTest::near(image.pixelColor(16 * i + 6, 3), expected)) << "pip " << i;
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(AppTest::near(image.pixelColor(16 * 8 + 5 + 11 * i + 3, 3), i == 2 ? Theme::playhead : Theme::controlHover)) << "dot " << i;
    }
    // Default pips stand for a deck with no position, so neither a bar nor a beat lights up.
    const QImage idle = canvas({173, 7}, [&](QPainter& painter) { PhrasePips{}.draw(painter, bars, Theme::deckColors[1]); });
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(AppTest::near(idle.pixelColor(16 * i + 6, 3), Theme::controlHover)) << "pip " << i;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(AppTest::near(idle.pixelColor(16 * 8 + 5 + 11 * i + 3, 3), Theme::controlHover)) << "dot " << i;
}

TEST(DeckMarks, PlayedMarkDarkensThePlayedPartAndDrawsItsLines) {
    const QColor base = Theme::window;
    const auto drawn = [&](const PlayedMark& mark) {
        return canvas({200, 26}, [&](QPainter& painter) {
            painter.fillRect(QRect(0, 0, 200, 26), base);
            mark.draw(painter, {200, 26});
        });
    };
    QColor played = Theme::well;
    played.setAlphaF(0.65f);
    const QImage onAir = drawn({100, true, 50.0});
    EXPECT_TRUE(AppTest::near(onAir.pixelColor(20, 13), over(base, played)));
    // The playhead is two pixels wide and centred on x 100, so it covers columns 99 and 100.
    EXPECT_TRUE(AppTest::near(onAir.pixelColor(99, 13), QColor(Qt::white)));
    EXPECT_TRUE(AppTest::near(onAir.pixelColor(100, 13), QColor(Qt::white)));
    EXPECT_TRUE(AppTest::near(onAir.pixelColor(150, 13), base));
    // The pending jump at x 50 lies in the played part, so its translucent white line is blended
    // over the already darkened background.
    EXPECT_TRUE(AppTest::near(onAir.pixelColor(50, 13), over(over(base, played), QColor::fromRgbF(1, 1, 1, 0.45f))));
    // Off air at x 0 there is no playhead and nothing to darken, so even columns 0 and 1 keep the
    // base colour.
    const QImage waiting = drawn({0, false, std::nullopt});
    for (int x : {0, 1, 100}) EXPECT_TRUE(AppTest::near(waiting.pixelColor(x, 13), base)) << x;
}
