#include "analysis/StructureAnalyzer.h"

#include <gtest/gtest.h>

#include <vector>

using StructureAnalyzer::BeatFeatures;

namespace {

// Bars of a peak (loud kick bars with bass), of quiet bars without kicks, and of quiet bars
// without kicks rising by `rise` dB from first to second half.
void append(std::vector<BeatFeatures>& bars, int count, BeatFeatures bar) { bars.insert(bars.end(), count, bar); }
const BeatFeatures peakBar{-6, -8, -12, -20, 1};
const BeatFeatures quietBar{-20, -30, -20, -30, 0};

void appendRising(std::vector<BeatFeatures>& bars, int count, float rise) {
    for (int i = 0; i < count; ++i) {
        BeatFeatures bar = quietBar;
        if (i >= count / 2) bar.high += rise;
        bars.push_back(bar);
    }
}

}  // namespace

TEST(PhraseLabelling, SixPhrasesOfATypicalTrack) {
    std::vector<BeatFeatures> bars;
    appendRising(bars, 8, 1.5f);  // no kicks, rise below 2 dB
    append(bars, 8, peakBar);
    append(bars, 8, quietBar);
    appendRising(bars, 8, 2.0f);  // no kicks, rise of 2 dB
    append(bars, 8, peakBar);
    append(bars, 8, quietBar);
    EXPECT_EQ(StructureAnalyzer::labelPhrases(bars, 8, 0),
              (std::vector<Section>{{Phase::intro, 0, 8},
                                    {Phase::groove, 8, 16},
                                    {Phase::breakdown, 16, 24},
                                    {Phase::buildup, 24, 32},
                                    {Phase::drop, 32, 40},
                                    {Phase::outro, 40, 48}}));
}

TEST(PhraseLabelling, PeaksAfterBuildupsBreakdownsAndDrops) {
    std::vector<BeatFeatures> bars;
    appendRising(bars, 8, 3);  // a rise straight into the first peak: buildup, not intro
    append(bars, 16, peakBar);
    const auto sections = StructureAnalyzer::labelPhrases(bars, 8, 0);
    // The first peak after a buildup is a drop, and the drop after it merges into it.
    EXPECT_EQ(sections, (std::vector<Section>{{Phase::buildup, 0, 8}, {Phase::drop, 8, 24}}));

    // A kick phrase that is not a peak (much quieter) between two peaks stays groove.
    std::vector<BeatFeatures> middle;
    append(middle, 8, peakBar);
    append(middle, 8, BeatFeatures{-30, -40, -30, -40, 1});
    append(middle, 8, peakBar);
    EXPECT_EQ(StructureAnalyzer::labelPhrases(middle, 8, 0), (std::vector<Section>{{Phase::groove, 0, 24}}));
}

TEST(PhraseLabelling, WithoutPeaksTheInitialLabelsStand) {
    // No kicks anywhere: one breakdown over every bar.
    EXPECT_EQ(StructureAnalyzer::labelPhrases(std::vector<BeatFeatures>(37, quietBar), 8, 0),
              (std::vector<Section>{{Phase::breakdown, 0, 37}}));
    // Kicks only in isolated bars (every phrase's mean kick below 0.5): still one breakdown.
    std::vector<BeatFeatures> isolated(32, quietBar);
    isolated[3] = peakBar;
    isolated[20] = peakBar;
    EXPECT_EQ(StructureAnalyzer::labelPhrases(isolated, 8, 0), (std::vector<Section>{{Phase::breakdown, 0, 32}}));
    EXPECT_TRUE(StructureAnalyzer::labelPhrases({}, 8, 0).empty());
}

TEST(PhraseLabelling, PhraseBoundariesFollowTheOffset) {
    // Alternating peak and quiet phrases never merge, so the sections show every boundary.
    const auto alternating = [](int barCount, const std::vector<int>& boundaries) {
        std::vector<BeatFeatures> bars;
        for (std::size_t i = 0; i + 1 < boundaries.size(); ++i)
            append(bars, boundaries[i + 1] - boundaries[i], i % 2 == 0 ? peakBar : quietBar);
        EXPECT_EQ(int(bars.size()), barCount);
        return bars;
    };
    std::vector<int> expected{0};
    for (int s = 3; s < 100; s += 8) expected.push_back(s);
    expected.push_back(100);  // 0, 3, 11, …, 99, 100
    const auto sections = StructureAnalyzer::labelPhrases(alternating(100, expected), 8, 3);
    ASSERT_EQ(sections.size(), expected.size() - 1);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(sections[i].startBar, expected[i]);
        EXPECT_EQ(sections[i].endBar, expected[i + 1]);
    }
    EXPECT_EQ(sections[0].phase, Phase::groove);   // the first phrase itself is a peak
    EXPECT_EQ(sections[2].phase, Phase::drop);     // a peak after a breakdown
    EXPECT_EQ(sections.back().phase, Phase::outro);  // the one-bar phrase after the last peak

    // Offset 0: the first boundary after 0 is the phrase length.
    std::vector<int> plain{0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 100};
    const auto plainSections = StructureAnalyzer::labelPhrases(alternating(100, plain), 8, 0);
    ASSERT_EQ(plainSections.size(), plain.size() - 1);
    for (std::size_t i = 0; i < plainSections.size(); ++i) EXPECT_EQ(plainSections[i].startBar, plain[i]);

    // An offset at or past the end: one phrase over all bars.
    EXPECT_EQ(StructureAnalyzer::labelPhrases(std::vector<BeatFeatures>(5, peakBar), 8, 7),
              (std::vector<Section>{{Phase::groove, 0, 5}}));
    EXPECT_EQ(StructureAnalyzer::labelPhrases(std::vector<BeatFeatures>(5, peakBar), 8, 5),
              (std::vector<Section>{{Phase::groove, 0, 5}}));
}

TEST(PhraseLabelling, OneBarPhrasesDoNotRise) {
    // A one-bar phrase compares its only bar with itself: rise 0, so it is no buildup.
    std::vector<BeatFeatures> bars{quietBar};
    append(bars, 8, peakBar);
    bars[0].high = -100;
    EXPECT_EQ(StructureAnalyzer::labelPhrases(bars, 8, 1),
              (std::vector<Section>{{Phase::intro, 0, 1}, {Phase::groove, 1, 9}}));
}
