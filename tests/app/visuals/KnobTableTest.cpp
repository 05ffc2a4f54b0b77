/*
 * Checks the knob tables of the line, universe and terrain visuals against rows written out by
 * hand. The first three tests pass their rows to one comparison that walks them beside the table
 * in order. The later tests read the tables again through small helpers that collect slots, titles
 * and edited fields, and check rules within a table and between tables. The last two run the
 * visibility rules on settings and read titles before and after a catalogue is created.
 */
#include "app/support/CatalogueTranslator.h"
#include "app/visuals/KnobTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace {

using KnobGroup = VisualsGroup;

// One row of a knob table: what the form, MIDI slots and routes rely on. Ranges and steps
// are written as decimal numbers and compared after narrowing to float.
template <typename Settings>
struct TableRow {
    using Target = typename KnobTable<Settings>::Target;
    KnobGroup group;
    // Numbered within a group, so slot 1 can appear under space, look and form. Gaps are allowed:
    // the terrain goes from space 4 to space 8.
    std::int64_t slot;
    const char* title;
    float Settings::*setting;
    double lower, upper;
    std::optional<double> step;
    // Empty for a knob without a route target, such as the universe's Spread.
    std::optional<Target> target;
    // Tells whether a rule is present, not what it decides.
    bool hasRule;
};

// Compares by position, so a reordered table fails even when its knobs are unchanged.
template <typename Settings>
void expectTable(const std::vector<TableRow<Settings>>& rows) {
    const auto& knobs = KnobTable<Settings>::knobs();
    // Must stop here on a mismatch: the loop indexes both lists by i, and a table shorter than the
    // rows would be read past its end.
    ASSERT_EQ(knobs.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& knob = knobs[i];
        const TableRow<Settings>& row = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i + 1 << " " << row.title);
        EXPECT_EQ(knob.group, row.group);
        EXPECT_EQ(knob.slot, row.slot);
        EXPECT_STREQ(knob.titleKey, row.title);
        // Compares pointers to members: which field the knob edits, not what value it holds.
        EXPECT_TRUE(knob.setting == row.setting);
        // Narrowing makes exact equality possible, because 0.1 as a double and 0.1f are different
        // numbers.
        EXPECT_EQ(knob.range.lowerBound, static_cast<float>(row.lower));
        EXPECT_EQ(knob.range.upperBound, static_cast<float>(row.upper));
        EXPECT_EQ(knob.step, row.step ? std::optional<float>(static_cast<float>(*row.step)) : std::nullopt);
        EXPECT_EQ(knob.target, row.target);
        EXPECT_EQ(static_cast<bool>(knob.shown), row.hasRule);
    }
}

constexpr auto none = std::nullopt;

}  // namespace

TEST(KnobTableTest, LineKnobsKeepTheirSlotsRangesStepsAndTargets) {
    using S = LineSettings;
    using T = LineTarget;
    // Titles and targets need not share a name: Speed drives T::time and Zoom drives T::scale.
    expectTable<S>({
        {KnobGroup::space, 1, "Zoom", &S::scale, 0.1, 2.5, 0.05, T::scale, false},
        {KnobGroup::space, 2, "Rotation", &S::rotation, -180, 180, 15, T::rotation, false},
        {KnobGroup::space, 3, "Depth", &S::depth, 0, 1.5, 0.05, T::depth, true},
        {KnobGroup::space, 4, "Tilt", &S::tilt, -80, 80, 15, T::tilt, true},
        {KnobGroup::space, 5, "Orbit", &S::orbit, -180, 180, 15, T::orbit, true},
        {KnobGroup::space, 6, "Spin", &S::spin, -60, 60, 5, T::spin, true},
        {KnobGroup::space, 7, "Echo", &S::echo, 0.05, 1, 0.05, T::echo, true},
        {KnobGroup::look, 1, "Brightness", &S::brightness, 0.2, 2.5, none, T::brightness, false},
        {KnobGroup::look, 2, "Glow", &S::glow, 0, 1, none, T::glow, false},
        {KnobGroup::look, 3, "Color", &S::color, 0, 1, none, T::color, false},
        {KnobGroup::look, 4, "Hue", &S::hue, 0, 360, 15, T::hue, false},
        {KnobGroup::look, 5, "Trail", &S::trail, 0, 0.9, none, T::trail, false},
        {KnobGroup::look, 6, "Size", &S::pointSize, 0.25, 2, 0.05, T::pointSize, false},
        {KnobGroup::form, 1, "Speed", &S::speed, 0.25, 2, 0.25, T::time, false},
        {KnobGroup::form, 2, "Density", &S::density, 0.1, 1, 0.05, T::density, false},
        {KnobGroup::form, 3, "Amplitude", &S::amplitude, 0.25, 2, 0.05, T::amplitude, false},
        {KnobGroup::form, 4, "Frequency", &S::frequency, 0.25, 3, 0.05, T::frequency, false},
        {KnobGroup::form, 5, "Phase", &S::phase, -180, 180, 15, T::phase, false},
    });
}

TEST(KnobTableTest, UniverseKnobsKeepTheirSlotsRangesStepsAndTargets) {
    using S = UniverseSettings;
    using T = UniverseTarget;
    // Five space rows and seven look rows come first, so Species, third under form, has index 14.
    // The check after the table relies on that position.
    expectTable<S>({
        {KnobGroup::space, 1, "Zoom", &S::zoom, 0.5, 4, 0.05, T::zoom, false},
        {KnobGroup::space, 3, "Depth", &S::depth, 0.25, 1.5, 0.05, T::depth, true},
        {KnobGroup::space, 4, "Tilt", &S::tilt, -80, 80, 15, T::tilt, true},
        {KnobGroup::space, 5, "Orbit", &S::orbit, -180, 180, 15, T::orbit, true},
        {KnobGroup::space, 6, "Spin", &S::spin, -60, 60, 1, T::spin, true},
        {KnobGroup::look, 1, "Brightness", &S::brightness, 0.2, 2.5, none, T::brightness, false},
        {KnobGroup::look, 2, "Glow", &S::glow, 0, 1, none, T::glow, false},
        {KnobGroup::look, 3, "Color", &S::color, 0, 1, none, T::color, false},
        {KnobGroup::look, 4, "Hue", &S::hue, 0, 360, 15, T::hue, false},
        {KnobGroup::look, 5, "Trail", &S::trail, 0, 0.9, none, T::trail, false},
        {KnobGroup::look, 6, "Size", &S::size, 1, 12, 0.25, T::size, false},
        {KnobGroup::look, 7, "Spread", &S::spread, 0, 1, 0.05, none, false},
        {KnobGroup::form, 1, "Speed", &S::speed, 0.25, 2, 0.25, T::time, false},
        {KnobGroup::form, 2, "Density", &S::particles, 4096, 32768, 1024, none, false},
        {KnobGroup::form, 3, "Species", &S::species, 2, 12, 1, T::species, false},
        {KnobGroup::form, 4, "Force", &S::force, 0.005, 0.25, 0.005, T::force, false},
        {KnobGroup::form, 5, "Radius", &S::radius, 0.03, 0.2, 0.005, T::radius, false},
        {KnobGroup::form, 6, "Repulsion", &S::repulsion, 0.005, 0.08, 0.005, T::repulsion, false},
        {KnobGroup::form, 7, "Friction", &S::friction, 1, 40, 0.5, T::friction, false},
        {KnobGroup::form, 8, "Temperature", &S::temperature, 0, 5, 0.05, T::temperature, false},
        {KnobGroup::form, 9, "Flow", &S::flow, 0, 1, none, T::flow, false},
        {KnobGroup::form, 10, "Flow Scale", &S::flowScale, 0.5, 12, 0.25, none, false},
    });
    // The species knob is the settings' own species range.
    EXPECT_EQ(KnobTable<S>::knobs()[14].range, UniverseSettings::speciesRange);
}

TEST(KnobTableTest, TerrainKnobsKeepTheirSlotsRangesStepsAndTargets) {
    using S = TerrainSettings;
    using T = TerrainTarget;
    // Titles go with the slot rather than the field: Depth edits peakHeight, Size edits lineWidth
    // and Density edits rows.
    expectTable<S>({
        {KnobGroup::space, 1, "Zoom", &S::zoom, 0.4, 3, 0.05, T::zoom, false},
        {KnobGroup::space, 2, "Rotation", &S::rotation, 0, 180, 15, T::rotation, false},
        {KnobGroup::space, 3, "Depth", &S::peakHeight, 0, 2, 0.05, T::height, false},
        {KnobGroup::space, 4, "Tilt", &S::tilt, 8, 85, 1, T::tilt, false},
        {KnobGroup::space, 8, "Distance", &S::distance, 1.5, 15, 0.25, none, false},
        {KnobGroup::look, 1, "Brightness", &S::brightness, 0.2, 2.5, none, T::brightness, false},
        {KnobGroup::look, 2, "Glow", &S::glow, 0, 1, none, T::glow, false},
        {KnobGroup::look, 3, "Color", &S::color, 0, 1, none, T::color, false},
        {KnobGroup::look, 4, "Hue", &S::hue, 0, 360, 15, T::hue, false},
        {KnobGroup::look, 6, "Size", &S::lineWidth, 0.5, 4, 0.25, T::lineWidth, false},
        {KnobGroup::form, 2, "Density", &S::rows, 16, 200, 1, T::rows, false},
    });
}

namespace {

// The slots a table uses, per group.
template <typename Settings>
std::map<KnobGroup, std::set<std::int64_t>> usedSlots() {
    std::map<KnobGroup, std::set<std::int64_t>> used;
    // The subscript creates the group's set on first use. insert reports false for a slot already
    // in it, so a duplicate fails under the title of the later knob.
    for (const auto& knob : KnobTable<Settings>::knobs()) EXPECT_TRUE(used[knob.group].insert(knob.slot).second) << knob.titleKey;
    return used;
}

// The key needs the group as well as the slot: in the line table slot 2 is Rotation under space
// but Glow under look. A repeated slot would keep the later title, a case usedSlots reports.
template <typename Settings>
std::map<std::pair<KnobGroup, std::int64_t>, std::string> titlesBySlot() {
    std::map<std::pair<KnobGroup, std::int64_t>, std::string> titles;
    for (const auto& knob : KnobTable<Settings>::knobs()) titles[{knob.group, knob.slot}] = knob.titleKey;
    return titles;
}

// Every knob edits its own field, and a knob standing for a route target edits that target's
// field over the target's range.
template <typename Settings>
void expectKnobsAgreeWithTheirTargets() {
    // A vector with a linear search, since pointers to members have no ordering that a plain
    // std::set could use.
    std::vector<float Settings::*> fields;
    for (const auto& knob : KnobTable<Settings>::knobs()) {
        SCOPED_TRACE(knob.titleKey);
        // The search comes before the push, or a knob would find its own field.
        EXPECT_EQ(std::find(fields.begin(), fields.end(), knob.setting), fields.end());
        fields.push_back(knob.setting);
        EXPECT_LE(knob.range.lowerBound, knob.range.upperBound);
        // A missing step counts as 1 and passes; a step of 0 or less fails.
        EXPECT_GT(knob.step.value_or(1), 0);
        if (!knob.target) continue;
        // A target may name no field, and then just the range is compared. If it names one, it
        // must be this knob's field, or a route and the knob would change different settings.
        EXPECT_TRUE(!knob.target->setting() || knob.target->setting() == knob.setting);
        EXPECT_EQ(knob.target->range(), knob.range);
    }
}

}  // namespace

TEST(KnobTableTest, EachTableUsesItsSlotsOnceAndSharedSlotsShareTitles) {
    using Slots = std::set<std::int64_t>;
    const auto lines = usedSlots<LineSettings>();
    const auto universe = usedSlots<UniverseSettings>();
    const auto terrain = usedSlots<TerrainSettings>();
    // The sets are compared whole, so both an added and a dropped slot fail; at throws if a group
    // has no knobs.
    EXPECT_EQ(lines.at(KnobGroup::space), (Slots{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(lines.at(KnobGroup::look), (Slots{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(lines.at(KnobGroup::form), (Slots{1, 2, 3, 4, 5}));
    EXPECT_EQ(universe.at(KnobGroup::space), (Slots{1, 3, 4, 5, 6}));
    EXPECT_EQ(universe.at(KnobGroup::look), (Slots{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(universe.at(KnobGroup::form), (Slots{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(terrain.at(KnobGroup::space), (Slots{1, 2, 3, 4, 8}));
    EXPECT_EQ(terrain.at(KnobGroup::look), (Slots{1, 2, 3, 4, 6}));
    EXPECT_EQ(terrain.at(KnobGroup::form), (Slots{2}));

    const auto lineTitles = titlesBySlot<LineSettings>();
    const auto universeTitles = titlesBySlot<UniverseSettings>();
    // The line table is the reference: universe and terrain are held against it, not against one
    // another.
    for (const auto& titles : {universeTitles, titlesBySlot<TerrainSettings>()}) {
        for (const auto& [slot, title] : titles) {
            const auto other = lineTitles.find(slot);
            // Slots the lines don't use have no title to compare, such as space 8 of the terrain.
            if (other == lineTitles.end()) continue;
            // Form 3 to 5 are Amplitude, Frequency and Phase for lines, but Species, Force and
            // Radius for the universe.
            const bool waveTerms = slot.first == KnobGroup::form && slot.second >= 3 && slot.second <= 5;
            // Works both ways: titles must match outside the exception and differ inside it. Form
            // 2 compares Density with Density and expects true; form 3 compares Amplitude with
            // Species and expects false.
            EXPECT_EQ(other->second == title, !waveTerms) << slot.first.rawValue() << " " << slot.second;
        }
    }
    EXPECT_EQ(universeTitles.at({KnobGroup::form, 2}), "Density");

    expectKnobsAgreeWithTheirTargets<LineSettings>();
    expectKnobsAgreeWithTheirTargets<UniverseSettings>();
    expectKnobsAgreeWithTheirTargets<TerrainSettings>();
}

namespace {

// The titles of the knobs whose rule holds for `settings`.
template <typename Settings>
std::vector<std::string> ruledKnobsShown(const Settings& settings) {
    std::vector<std::string> shown;
    // The first half of the condition keeps an empty rule from being called, so knobs without a
    // rule are left out.
    for (const auto& knob : KnobTable<Settings>::knobs())
        if (knob.shown && knob.shown(settings)) shown.push_back(knob.titleKey);
    return shown;
}

using Titles = std::vector<std::string>;

}  // namespace

TEST(KnobTableTest, SpaceKnobsAreOfferedInTheSpacesTheyShape) {
    const Titles lifted{"Depth", "Tilt", "Orbit", "Spin"};
    const Titles echoed{"Depth", "Tilt", "Orbit", "Spin", "Echo"};
    for (LineSpace space : LineSpace::allCases) {
        LineSettings settings;
        settings.space = space;
        // Flat offers none of the ruled knobs, echo adds Echo to the four, and other spaces give
        // just the four. The comparison is ordered, so table order counts too.
        const Titles expected = space == LineSpace::flat ? Titles{} : space == LineSpace::echo ? echoed : lifted;
        EXPECT_EQ(ruledKnobsShown(settings), expected) << space.rawValue();
    }
    UniverseSettings universe;
    EXPECT_EQ(ruledKnobsShown(universe), Titles{});
    universe.space = UniverseSpace::volume;
    EXPECT_EQ(ruledKnobsShown(universe), lifted);
    EXPECT_EQ(ruledKnobsShown(TerrainSettings()), Titles{});
}

TEST(KnobTableTest, TitlesAreTranslatedWhenRead) {
    // Index 0 is Zoom, and index 6 is Glow, after five space knobs and Brightness. A row inserted
    // before them would shift these.
    const auto& zoom = KnobTable<TerrainSettings>::knobs()[0];
    const auto& glow = KnobTable<TerrainSettings>::knobs()[6];
    EXPECT_EQ(zoom.title(), "Zoom");
    // The knob references were taken before the catalogue existed, so a translated Zoom shows that
    // the lookup happens on reading. Glow is entered under MIDIAction and must keep its key, as a
    // knob takes no words from that context.
    AppTest::CatalogueTranslator catalogue{{{"VisualsKnob", "Zoom"}, "Vergrößerung"}, {{"MIDIAction", "Glow"}, "Glühen"}};
    EXPECT_EQ(zoom.title(), QStringLiteral("Vergrößerung"));
    EXPECT_EQ(glow.title(), "Glow");
}
