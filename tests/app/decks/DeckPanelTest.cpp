/*
 * Runs the deck panel, and then a single deck view, over made-up clips and reads back their texts,
 * clips, geometry and build counts. In the panel tests show() hands over clips and layout,
 * playAt() moves a scripted player, and a tick brings the decks up to the new time; each deck's
 * face says which clip it shows and whether it is on air. Some cases leave the tick out on
 * purpose, to separate what changes at once from what waits for it. The single-deck tests replace
 * panel and player with callbacks onto fixture fields.
 */
#include "DeckClips.h"
#include "app/support/LiveTickFixture.h"

#include "app/decks/DeckOverview.h"
#include "app/decks/DeckPanel.h"
#include "app/decks/DeckView.h"
#include "app/decks/MixerStrip.h"
#include "app/document/SetDocument.h"
#include "app/document/set/ScriptedPlayer.h"
#include "app/live/LiveText.h"
#include "app/support/Screenshot.h"
#include "app/widgets/FirstFitLayout.h"
#include "app/widgets/Theme.h"
#include "fixtures/TempHome.h"
#include "platform/Files.h"
#include "set/SetFile.h"

#include <QTest>

#include <cmath>
#include <memory>

using DeckClips::at;

namespace {

// A set document at 120 BPM (two seconds a bar) whose main player stands where the case puts
// it, and a shown deck panel over it.
class DeckPanelTest : public LiveTickTest {
protected:
    void SetUp() override {
        LiveTickTest::SetUp();
        const std::filesystem::path file = home.path() / "decks.rvm";
        // The document is opened from this path, so an empty set has to be on disk first.
        Files::writeAtomically(file, SetFile{}.encoded());
        SetDocument::Setup setup = SetDocument::Setup::standard();
        setup.mixSettings = nullptr;
        document = std::make_unique<SetDocument>(FileUrl::fromPath(file.string()), setup);
        document->setTempo(std::optional<double>(120));
        // The fixture and the document share this player, so a case moves the transport by writing
        // to the player's fields.
        document->setPlayer(player);
        panel = std::make_unique<DeckPanel>();
        // The fixed width matters: the placeholder test expects the right deck to end at x = 1499.
        panel->resize(1500, 200);
    }
    void TearDown() override {
        // The panel was handed the document as a raw pointer, so it has to go first.
        panel.reset();
        document.reset();
        LiveTickTest::TearDown();
    }

    // Also stores the clips in the fixture, replacing the earlier ones, so a case that needs old
    // ids must read them before calling this again.
    void show(std::vector<TimelineClip> shown) {
        clips = std::move(shown);
        SetLayout layout;
        // A bar of four beats lasts 240 / bpm seconds, so two seconds a bar gives 120, matching
        // the document's tempo.
        layout.bpm = 240 / DeckClips::barDuration;
        for (const TimelineClip& clip : clips) layout.entries.push_back(clip.placed);
        // The panel gets its own copy of the clips, so changing `clips` afterwards does not reach
        // it until the next setInputs.
        panel->setInputs({document.get(), std::make_shared<const std::vector<TimelineClip>>(clips), std::make_shared<const SetLayout>(layout)});
        panel->show();
        settle();
    }
    // Moves the main player to `seconds` and lets one tick pass.
    void playAt(double seconds) {
        // The player counts in bars while cases pass seconds: 80 seconds become bar 40.
        player->bar = seconds / DeckClips::barDuration;
        tick();
        settle();
    }
    QString text(int lane, const char* name) const {
        auto* view = panel->deck(lane)->findChild<LiveTextView*>(QString::fromLatin1(name));
        return view ? view->shownString() : QStringLiteral("<none>");
    }
    std::optional<Uuid> shownClip(int lane) const {
        const auto& clip = panel->deck(lane)->inputs().clip;
        return clip ? std::optional<Uuid>(clip->placed.id) : std::nullopt;
    }

    // Declared first and so destroyed last: the document's file lives in this directory.
    Fixtures::TempHome home;
    std::shared_ptr<ScriptedPlayer> player = std::make_shared<ScriptedPlayer>();
    std::unique_ptr<SetDocument> document;
    std::unique_ptr<DeckPanel> panel;
    std::vector<TimelineClip> clips;
};

}  // namespace

TEST_F(DeckPanelTest, AnEmptySetShowsTwoPlaceholdersAroundTheMixer) {
    show({});
    for (int lane = 0; lane < 2; ++lane) {
        EXPECT_FALSE(panel->deck(lane)->inputs().clip) << lane;
        EXPECT_EQ(panel->deck(lane)->overview(), nullptr) << lane;
        EXPECT_EQ(text(lane, "clock"), "<none>") << "no clock on an empty lane";
    }
    const QRect left = panel->deck(0)->geometry();
    const QRect mixer = panel->mixer()->geometry();
    const QRect right = panel->deck(1)->geometry();
    EXPECT_NE(dynamic_cast<MixerStrip*>(panel->mixer()), nullptr);
    EXPECT_TRUE(panel->mixer()->isVisible());
    // QRect::right() is the last column inside the rectangle, so neighbours that touch differ by 1
    // and a one-point gap makes it 2.
    EXPECT_EQ(mixer.left(), left.right() + 2) << "a 1-point hairline";
    EXPECT_EQ(right.left(), mixer.right() + 2);
    EXPECT_EQ(right.right(), 1499);
}

TEST_F(DeckPanelTest, DecksFollowTheTransportAndRebuildOnlyOnANewFace) {
    // Each later clip overlaps its predecessor by 16 bars, so the clips start at bars 0, 48 and
    // 96, on lanes 0, 1 and 0. Mixing out of the first begins at bar 48, which is 96 seconds or
    // 1:36 away.
    show(DeckClips::set({{64}, {64, 16}, {64, 16}}));
    EXPECT_EQ(shownClip(0), clips[0].placed.id);
    EXPECT_EQ(shownClip(1), clips[1].placed.id);
    EXPECT_EQ(text(0, "state"), "MIX OUT IN 1:36");
    EXPECT_EQ(text(1, "state"), "NEXT");
    EXPECT_EQ(text(1, "clock"), "in 1:36");

    playAt(at(clips[0], 40));
    EXPECT_EQ(text(0, "state"), "MIX OUT IN 8 BARS");
    auto* clock = panel->deck(0)->findChild<LiveTextView*>(QStringLiteral("clock"));
    ASSERT_NE(clock, nullptr);
    // With eight bars left before the mix the clock is drawn in the accent colour.
    EXPECT_EQ(clock->text->color, Theme::accent);

    // Into the overlap: deck 1 goes on air, its face changes and it is rebuilt; deck 0 is not.
    const int builds0 = panel->deck(0)->builds();
    const int builds1 = panel->deck(1)->builds();
    playAt(at(clips[0], 50));
    EXPECT_TRUE(panel->deck(1)->inputs().face.onAir);
    EXPECT_EQ(panel->deck(0)->builds(), builds0);
    // Exactly one more build, although playAt both ticks and settles.
    EXPECT_EQ(panel->deck(1)->builds(), builds1 + 1);
    // Bar 50 leaves 64 - 50 = 14 bars of the first clip and is the third bar of the overlap that
    // began at 48. Deck 0 shows its new text without having been rebuilt, so running texts must
    // not depend on a rebuild.
    EXPECT_EQ(text(0, "state"), "MIXING OUT · 14 BARS LEFT");
    EXPECT_EQ(text(1, "state"), "MIXING IN · BAR 3 OF 16");

    // Standing still changes nothing; the next clip of lane 0 takes over at its predecessor's end.
    tick(3);
    EXPECT_EQ(panel->deck(1)->builds(), builds1 + 1);
    playAt(at(clips[0], 64));
    // At bar 64 the first clip is over and lane 0 moves on to the third, which starts only at bar
    // 96 and is therefore still "NEXT".
    EXPECT_EQ(shownClip(0), clips[2].placed.id);
    EXPECT_EQ(text(0, "state"), "NEXT");
}

TEST_F(DeckPanelTest, ARemovedClipSwitchesItsDeckAtOnce) {
    show(DeckClips::set({{64}, {64, 16}, {64, 16}}));
    playAt(at(clips[0], 10));
    std::vector<TimelineClip> fewer = clips;
    // Without the first clip, lane 0 has only the former third clip, now at index 1, and lane 1
    // keeps the former second, now at index 0. At bar 10 neither has started, so both decks are
    // off air.
    fewer.erase(fewer.begin());
    // No tick: the stored faces name a clip that has gone, so the layout recomputes them.
    panel->setInputs({document.get(), std::make_shared<const std::vector<TimelineClip>>(fewer), {}});
    EXPECT_EQ(shownClip(0), fewer[1].placed.id);
    EXPECT_FALSE(panel->deck(0)->inputs().face.onAir);
    EXPECT_EQ(shownClip(1), fewer[0].placed.id);
    EXPECT_TRUE(panel->deck(1)->findChild<LiveTextView*>(QStringLiteral("clock"))->isVisible());
}

TEST_F(DeckPanelTest, NewClipsAreFacedAtOnceAndRefreshedEvenWhileTheTimeStandsStill) {
    show({});
    // Stores faces for the empty set at the current time. The clips that follow come at that same
    // time, so a check for changed time alone would leave both decks empty.
    tick();
    show(DeckClips::set({{64}, {64, 16}}));
    EXPECT_EQ(shownClip(0), clips[0].placed.id) << "the faces of the empty set do not stand";
    EXPECT_EQ(shownClip(1), clips[1].placed.id);
    // An edit keeping the clips but moving them: the stored faces stand until the next tick,
    // which recomputes them although the time has not moved.
    playAt(at(clips[0], 1));
    std::vector<TimelineClip> moved = DeckClips::set({{64}, {64, 16}});
    // Keeping the ids makes the stored faces still name clips that exist. With new ids they would
    // be recomputed at once, as for a removed clip, and the wait for the tick would go untested.
    for (std::size_t i = 0; i < moved.size(); ++i) moved[i].placed.id = clips[i].placed.id;
    for (TimelineClip& clip : moved) clip.placed.startBar += 4;
    show(moved);
    // The player is at bar 1 and the first clip now starts at bar 4, yet the deck stays on air
    // because no tick has passed since the edit.
    EXPECT_TRUE(panel->deck(0)->inputs().face.onAir);
    tick();
    settle();
    EXPECT_FALSE(panel->deck(0)->inputs().face.onAir) << "the moved first clip starts later";
}

TEST_F(DeckPanelTest, WithoutADocumentAPlainStripStandsBetweenTheDecks) {
    panel->setInputs({nullptr, std::make_shared<const std::vector<TimelineClip>>(DeckClips::set({{64}})), {}});
    EXPECT_EQ(dynamic_cast<MixerStrip*>(panel->mixer()), nullptr);
    // The plain strip is as wide as the real mixer, so the decks beside it keep their places with
    // or without a document.
    EXPECT_EQ(panel->mixer()->width(), MixerStrip::stripWidth);
    EXPECT_EQ(panel->time(), 0);
    // Setting a document later swaps the real mixer in, even with no clips and no layout.
    panel->setInputs({document.get(), {}, {}});
    EXPECT_NE(dynamic_cast<MixerStrip*>(panel->mixer()), nullptr);
}

// The clips and the layout go on to the mixer strip as handed over, not copied (a large set
// would copy every clip for each analysis result); none stands for an empty set.
TEST_F(DeckPanelTest, TheMixerStripSharesTheClipsAndTheLayoutItIsHanded) {
    const auto handed = std::make_shared<const std::vector<TimelineClip>>(DeckClips::set({{64}, {64, 16}}));
    auto layout = std::make_shared<SetLayout>();
    layout->bpm = 240 / DeckClips::barDuration;
    for (const TimelineClip& clip : *handed) layout->entries.push_back(clip.placed);
    panel->setInputs({document.get(), handed, layout});
    auto* strip = dynamic_cast<MixerStrip*>(panel->mixer());
    ASSERT_NE(strip, nullptr);
    // Comparing shared pointers compares addresses, so a copy with equal contents would fail here.
    EXPECT_EQ(strip->shownClips(), handed);
    EXPECT_EQ(strip->shownLayout(), layout);
    EXPECT_EQ(shownClip(0), handed->at(0).placed.id);

    panel->setInputs({document.get(), {}, {}});
    // Null goes in, but the strip holds empty objects, so its readers need no null check. `strip`
    // is used without a new lookup: the panel has to keep the same mixer while the document stays
    // the same.
    ASSERT_NE(strip->shownClips(), nullptr);
    ASSERT_NE(strip->shownLayout(), nullptr);
    EXPECT_TRUE(strip->shownClips()->empty());
    EXPECT_TRUE(strip->shownLayout()->entries.empty());
    EXPECT_FALSE(panel->deck(0)->inputs().clip);
}

TEST_F(DeckPanelTest, ScreenshotMidTransition) {
    std::vector<TimelineClip> set = DeckClips::set({{64, 0, 16}, {96, 16, 8}, {64, 16}});
    const char* titles[] = {"Morning Light", "Harbour", "Night Drive"};
    const char* artists[] = {"Ana Ray", "The Tides", "Kilo"};
    const double tempos[] = {122, 124, 126};
    for (std::size_t i = 0; i < set.size(); ++i) {
        TimelineClip& clip = set[i];
        clip.title = QString::fromLatin1(titles[i]);
        clip.artist = QString::fromLatin1(artists[i]);
        clip.bpm = tempos[i];
        clip.setBPM = 120;
        clip.key = CamelotKey{static_cast<std::int64_t>(8 + i), CamelotKey::Mode::minor};
        clip.energy = static_cast<std::int64_t>(5 + i);
        // All the analysis data is computed from the index, so each run draws the same picture for
        // the reference image.
        auto analysis = std::make_shared<TrackAnalysis>();
        analysis->grid.bpm = tempos[i];
        analysis->grid.phraseOffsetBars = static_cast<std::int64_t>(i);
        analysis->sections = {{Phase::intro, 0, 16}, {Phase::groove, 16, 40}, {Phase::breakdown, 40, 56}, {Phase::drop, 56, 120}};
        const double bar = 240 / tempos[i];
        analysis->waveform.pointsPerSecond = 20;
        // 130 bars cover the 120 bars of sections and the longest clip, 96 bars. At 122 BPM a bar
        // lasts about 1.97 seconds, which makes some 5,100 points.
        const auto points = static_cast<std::size_t>(130 * bar * 20);
        for (std::size_t p = 0; p < points; ++p) {
            const double t = static_cast<double>(p) / 20;
            // The swell stays between 0.1 and 1, and the factors below never turn negative or
            // exceed 1, so each product fits a byte: at most 200, 150 and 90. Adding the index
            // shifts the wave, giving each track its own shape.
            const double swell = 0.55 + 0.45 * std::sin(t / bar * 0.4 + static_cast<double>(i));
            analysis->waveform.low.push_back(static_cast<std::uint8_t>(200 * swell));
            analysis->waveform.mid.push_back(static_cast<std::uint8_t>(150 * swell * (0.6 + 0.4 * std::sin(t * 3))));
            analysis->waveform.high.push_back(static_cast<std::uint8_t>(90 * (0.5 + 0.5 * std::sin(t * 7))));
        }
        clip.analysis = analysis;
    }
    // Taking the height from the size hint ties the reference image to the panel's preferred
    // height.
    panel->resize(1500, panel->sizeHint().height());
    show(set);
    // Five and a half bars into the sixteen-bar transition from the first track into the second.
    player->bar = 48 + 4.5;
    // A queued jump to bar 32 of the second clip, so the picture includes a pending jump too.
    player->pending = at(clips[1], 32);
    tick();
    settle();
    // The player is at bar 52.5. Of the first clip's 64 bars 11.5 remain, shown rounded up as 12,
    // and 4.5 bars into the overlap counts as its fifth bar.
    EXPECT_EQ(text(0, "state"), "MIXING OUT · 12 BARS LEFT");
    EXPECT_EQ(text(1, "state"), "MIXING IN · BAR 5 OF 16");
    EXPECT_TRUE(AppTest::matchesReference(panel->grab().toImage(), QStringLiteral("deck-panel-transition")));
}

TEST_F(DeckPanelTest, JumpsQueuedOnTheMainPlayerOutsideMonitorMode) {
    show(DeckClips::set({{64}, {64, 16}}));
    player->pending = at(clips[0], 16);
    EXPECT_EQ(panel->pending(), at(clips[0], 16));
    // No tick has passed since the jump was queued: panel and deck both ask the player when called
    // instead of keeping a stored value.
    EXPECT_EQ(panel->deck(0)->inputs().pending(), at(clips[0], 16));
    document->setPlayer(nullptr);
    EXPECT_EQ(panel->pending(), std::nullopt);
    // Without a player the time falls back to 0 and no jump is pending, even though the clips are
    // still set.
    EXPECT_EQ(panel->time(), 0);
}

// ---- One deck

namespace {

class DeckViewTest : public LiveTickTest {
protected:
    // Builds a deck's inputs without panel, document or player. The callbacks capture the fixture,
    // so a deck made from them must not outlive it; the tests keep their decks as locals.
    DeckView::Inputs inputs(const TimelineClip& clip, bool onAir) {
        DeckView::Inputs made;
        made.lane = clip.lane;
        made.clip = clip;
        made.face = DeckFace{clip.placed.id, onAir, std::nullopt};
        made.time = [this] { return now; };
        made.pending = [] { return std::nullopt; };
        made.seek = [this](double seconds) { seeks.push_back(seconds); };
        made.moment = [this] { return LiveMoment{now, now, false}; };
        return made;
    }
    // The time the deck reads through its callbacks. A case sets it in seconds and then ticks.
    double now = 0;
    std::vector<double> seeks;
};

}  // namespace

TEST_F(DeckViewTest, AClickOnTheOverviewSeeksToTheSameShareOfTheClip) {
    const std::vector<TimelineClip> clips = DeckClips::set({{64}, {64, 16}});
    for (bool onAir : {true, false}) {
        // The list belongs to the fixture, so seeks from the on-air round would otherwise add to
        // the count of three below.
        seeks.clear();
        DeckView deck;
        deck.resize(600, 200);
        deck.setInputs(inputs(clips[1], onAir));
        deck.show();
        settle();
        QWidget* area = deck.overview()->parentWidget();
        const int width = area->width();
        // Clicks the start, the middle and one past the last pixel; the last has to give the exact
        // end of the clip.
        for (int x : {0, width / 2, width}) QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(x, 10));
        ASSERT_EQ(seeks.size(), 3u);
        EXPECT_DOUBLE_EQ(seeks[0], at(clips[1], 0));
        // width / 2 is an integer division here as in the click above, so the expected time also
        // fits an odd width.
        EXPECT_DOUBLE_EQ(seeks[1], at(clips[1], 64.0 * (width / 2) / width));
        EXPECT_DOUBLE_EQ(seeks[2], at(clips[1], 64));
    }
    // The same rule called directly: 160 of 320 points is half of 64 bars, so bar 32.
    EXPECT_DOUBLE_EQ(DeckView::seekTime(clips[1], 160, 320), at(clips[1], 32));
}

TEST_F(DeckViewTest, NarrowingDropsThePhraseLabelThenThePipsButNeverTheBarCount) {
    std::vector<TimelineClip> clips = DeckClips::set({{96, 0, 32}, {64, 16}});
    clips[0].bpm = 124;
    // Raising 124 BPM to 128 is a factor of 1.0323, which the tooltip at the end shows as +3.2%.
    clips[0].setBPM = 128;
    DeckView deck;
    deck.setInputs(inputs(clips[0], true));
    now = at(clips[0], 5.5);
    deck.resize(700, 200);
    deck.show();
    tick();
    settle();
    EXPECT_EQ(deck.findChild<LiveTextView*>(QStringLiteral("phrase"))->shownString(), "PHRASE 5");
    auto* fit = deck.findChild<FirstFitLayout*>(QStringLiteral("counters"));
    ASSERT_NE(fit, nullptr);
    // Tells the alternatives apart by the named widgets they contain. The labelled counter is
    // looked for first, so an alternative holding both names counts as labelled.
    auto shown = [&] {
        QWidget* alternative = fit->shown();
        if (alternative == nullptr) return QStringLiteral("nothing");
        if (alternative->findChild<QWidget*>(QStringLiteral("labeledPhraseCounter"))) return QStringLiteral("labelled");
        if (alternative->findChild<QWidget*>(QStringLiteral("phraseCounter"))) return QStringLiteral("pips");
        return QStringLiteral("bars");
    };
    EXPECT_EQ(shown(), "labelled");
    EXPECT_EQ(deck.findChild<QWidget*>(QStringLiteral("phrasePips"))->size(), QSize(173, 7));
    QString last = shown();
    QStringList seen{last};
    for (int width = 700; width >= 200; width -= 10) {
        deck.resize(width, 200);
        settle();
        // Records changes only. An alternative that came back at a narrower width would add
        // another entry and break the comparison with the three expected steps.
        if (shown() != last) seen << (last = shown());
        // The search starts at the shown alternative, because a search of the whole deck could
        // find a bar count in one that is hidden.
        auto* bars = fit->shown()->findChild<LiveTextView*>(QStringLiteral("barCount"));
        ASSERT_NE(bars, nullptr) << width;
        EXPECT_TRUE(bars->isVisible()) << width;
    }
    EXPECT_EQ(seen, (QStringList{"labelled", "pips", "bars"}));
    auto* stretch = deck.findChild<QWidget*>(QStringLiteral("stretch"));
    ASSERT_NE(stretch, nullptr);
    EXPECT_EQ(stretch->toolTip(), "Stretched +3.2% to the set tempo");
}
