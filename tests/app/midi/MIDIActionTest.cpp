/*
 * Checks the MIDI action as a plain value, with no document or canvas involved: its stored JSON
 * form, what reading refuses, its place in the picker, its hash, whether it is a button or follows
 * a control, and its title. One helper builds a list of actions that several tests run through, so
 * that a rule is tried on the whole picker as well as on odd slots. Two more helpers turn text
 * into an action and back, and the round-trip, refusal and hash checks rest on them. Exact tables
 * then pin the spellings, counts and titles that the general checks would let drift.
 */
#include "MIDIPrint.h"

#include "app/midi/MIDIAction.h"
#include "app/support/CatalogueTranslator.h"
#include "feed/BodyJson.h"
#include "fixtures/JsonRefusal.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

namespace {

using Group = VisualsGroup;

// Parsing and conversion both happen in this one call, so the refusal test catches a failure of
// either kind from it.
MIDIAction readAction(const std::string& text) { return JsonCoding::parse(text).get<MIDIAction>(); }
std::string written(const MIDIAction& action) { return JsonCoding::write(Json(action)); }

// Every action of the picker, the one it offers under another entry, and slots beyond what it
// offers.
std::vector<MIDIAction> everyAction() {
    // The picker's 75 actions, the one alias and the five odd slots make 81, and a test below
    // requires all of them to be distinct.
    std::vector<MIDIAction> actions;
    for (const MIDIAction::Group& group : MIDIAction::groups()) actions.insert(actions.end(), group.actions.begin(), group.actions.end());
    actions.push_back(MIDIAction::playback(ShortcutAction::followPlayhead));
    // Numbers outside the offered range, zero and negative ones included, must survive storage
    // unchanged, and they need a title too.
    for (const VisualsSlot& slot : {VisualsSlot::knob(Group::space, 99), VisualsSlot::knob(Group::form, 0), VisualsSlot::motion(0),
                                    VisualsSlot::motion(-3), VisualsSlot::motion(9)})
        actions.push_back(MIDIAction::visuals(slot));
    return actions;
}

}  // namespace

// Round-trips every action, then pins some of the written texts. The round trip alone would still
// pass if reading and writing changed their spelling together.
TEST(MIDIActionTest, EveryActionRoundTripsThroughItsStoredForm) {
    const std::vector<MIDIAction> actions = everyAction();
    std::set<std::string_view> cases;
    for (const MIDIAction& action : actions) {
        cases.insert(action.caseName());
        EXPECT_EQ(readAction(written(action)), action) << written(action);
    }
    // Proves that the list reaches every case. A case added to the names but not to the picker or
    // the extras makes the counts differ.
    EXPECT_EQ(cases.size(), MIDIAction::caseNames.size());

    struct Row {
        MIDIAction action;
        const char* json;
    };
    // A case without a payload is written as an empty object, and payload values are keyed "_0"
    // and "_1" by position. The comparison is on the exact text, so spacing and member order count
    // as well.
    const Row rows[] = {
        {MIDIAction::tempoUp, R"({"tempoUp":{}})"},
        {MIDIAction::fitSet, R"({"fitSet":{}})"},
        {MIDIAction::headphonesLevel, R"({"headphonesLevel":{}})"},
        {MIDIAction::playback(ShortcutAction::playPause), R"({"playback":{"_0":"playPause"}})"},
        {MIDIAction::swap(SwapBand::low), R"({"swap":{"_0":"low"}})"},
        {MIDIAction::visuals(VisualsSlot::knob(Group::space, 3)), R"({"visuals":{"_0":{"knob":{"_0":"space","_1":3}}}})"},
        {MIDIAction::visuals(VisualsSlot::motion(2)), R"({"visuals":{"_0":{"motion":{"_0":2}}}})"},
        {MIDIAction::visuals(VisualsSlot::intensity()), R"({"visuals":{"_0":{"intensity":{}}}})"},
    };
    for (const Row& row : rows) EXPECT_EQ(written(row.action), row.json);
}

TEST(MIDIActionTest, ReadingNeedsExactlyOneCaseAndAValidPayload) {
    struct Reads {
        const char* json;
        MIDIAction action;
    };
    // Reading looks only for what it needs: unknown members beside the case or inside its payload
    // are passed over, and the order of the payload's members does not matter.
    const Reads reads[] = {
        {R"({"tempoUp":{},"x":1})", MIDIAction::tempoUp},
        {R"({"tempoUp":{"_0":"playPause","y":[]}})", MIDIAction::tempoUp},
        {R"({"playback":{"_0":"previewTransition","_1":3}})", MIDIAction::playback(ShortcutAction::previewTransition)},
        {R"({"swap":{"_0":"high"}})", MIDIAction::swap(SwapBand::high)},
        {R"({"visuals":{"_0":{"knob":{"_1":7,"_0":"look"}}}})", MIDIAction::visuals(VisualsSlot::knob(Group::look, 7))},
    };
    for (const Reads& row : reads) EXPECT_EQ(readAction(row.json), row.action) << row.json;

    // Held as a string for the whole test because the table below keeps bare pointers into it.
    const std::string keys(BodyJson::invalidNumberOfKeys);
    struct Refusal {
        const char* json;
        const char* message;  // the failure's text, when the case fixes one
    };
    // The first five rows fail on the number of known cases: none in an empty object, a foreign
    // key or a name in the wrong letter case, and two where both are known. The slot inside a
    // payload follows the same rule. In the other rows the payload or the outer shape is wrong,
    // and only the refusal itself is checked.
    const Refusal refusals[] = {
        {"{}", keys.c_str()},
        {R"({"x":{}})", keys.c_str()},
        {R"({"TempoUp":{}})", keys.c_str()},
        {R"({"tempoUp":{},"zoomIn":{}})", keys.c_str()},
        {R"({"visuals":{"_0":{}}})", keys.c_str()},
        {R"({"tempoUp":1})", nullptr},
        {R"({"tempoUp":null})", nullptr},
        {R"({"playback":{}})", nullptr},
        {R"({"playback":{"_0":null}})", nullptr},
        {R"({"playback":{"_0":"play"}})", nullptr},
        {R"({"playback":{"_0":"PlayPause"}})", nullptr},
        {R"({"playback":{"_0":0}})", nullptr},
        {R"({"swap":{"_0":"Low"}})", nullptr},
        {R"({"swap":{"_0":"bass"}})", nullptr},
        {R"({"swap":{}})", nullptr},
        {R"({"visuals":{"_0":"intensity"}})", nullptr},
        {R"({"visuals":{"_0":{"knob":{"_0":"looks","_1":1}}}})", nullptr},
        {R"({"visuals":{}})", nullptr},
        {R"("tempoUp")", nullptr},
        {"[]", nullptr},
    };
    for (const Refusal& row : refusals) expectJsonRefusal([&] { readAction(row.json); }, row.json, row.message);
}

TEST(MIDIActionTest, PickerGroupsListEveryActionInOrder) {
    const std::vector<MIDIAction::Group> groups = MIDIAction::groups();
    struct Row {
        const char* title;
        std::size_t count;
    };
    // The first six groups add up to 41 and the five VFX groups to 34, which gives the total of 75
    // checked below. A new action needs its group's count and that total changed together.
    const Row rows[] = {{"Playback", 12}, {"Browse", 3},   {"Timeline", 8},  {"Transition", 10}, {"Tempo", 4},     {"Levels", 4},
                        {"VFX", 1},       {"VFX Space", 8}, {"VFX Look", 7}, {"VFX Form", 10},   {"VFX Motion", 8}};
    // Must stop the test on a mismatch, since the loop below indexes the rows by the group's
    // position.
    ASSERT_EQ(groups.size(), std::size(rows));
    std::size_t total = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].title, rows[i].title);
        EXPECT_EQ(groups[i].actions.size(), rows[i].count) << rows[i].title;
        total += groups[i].actions.size();
    }
    EXPECT_EQ(total, 75u);

    // "Follow Playhead" once: the transport action of that name stands under the timeline's.
    const std::vector<MIDIAction>& playback = groups[0].actions;
    // Stops one short of the end because the last shortcut is the follow action, which the picker
    // lists under the timeline. The playhead control takes the place after the others.
    for (std::size_t i = 0; i + 1 < ShortcutAction::allCases().size(); ++i)
        EXPECT_EQ(playback[i], MIDIAction::playback(ShortcutAction::allCases()[i])) << i;
    EXPECT_EQ(playback.back(), MIDIAction::playhead);
    EXPECT_EQ(groups[2].actions.back(), MIDIAction::followPlayhead);
    EXPECT_EQ(MIDIAction::playback(ShortcutAction::followPlayhead).pickerEntry(), MIDIAction::followPlayhead);
    EXPECT_EQ(MIDIAction::playback(ShortcutAction::playPause).pickerEntry(), MIDIAction::playback(ShortcutAction::playPause));
    std::set<QString> titles;
    // Titles must be unique across all groups, not just within one; a failed insert marks the
    // second use of a title.
    for (const MIDIAction::Group& group : groups)
        for (const MIDIAction& action : group.actions) EXPECT_TRUE(titles.insert(action.title()).second) << action.title().toStdString();
    EXPECT_EQ(groups[1].actions, (std::vector<MIDIAction>{MIDIAction::browse, MIDIAction::enterSet, MIDIAction::backToSets}));
    EXPECT_EQ(groups[3].actions,
              (std::vector<MIDIAction>{MIDIAction::transitionLength, MIDIAction::extendStart, MIDIAction::extendEnd,
                                       MIDIAction::moveOutgoing, MIDIAction::moveIncoming, MIDIAction::swap(SwapBand::low),
                                       MIDIAction::swap(SwapBand::mid), MIDIAction::swap(SwapBand::high), MIDIAction::fadeIn,
                                       MIDIAction::fadeOut}));
    EXPECT_EQ(groups[6].actions.front(), MIDIAction::visuals(VisualsSlot::intensity()));
    // Slots are numbered from 1, so the last of the seven look knobs is 7 and the first motion
    // slot below is 1.
    EXPECT_EQ(groups[8].actions.back(), MIDIAction::visuals(VisualsSlot::knob(Group::look, 7)));
    EXPECT_EQ(groups[10].actions.front(), MIDIAction::visuals(VisualsSlot::motion(1)));

    std::unordered_set<MIDIAction> distinct;
    for (const MIDIAction& action : everyAction()) {
        distinct.insert(action);
        // An action read back from storage is equal to the one written, so it must hash alike, or
        // a lookup in an unordered container would miss it.
        EXPECT_EQ(std::hash<MIDIAction>{}(readAction(written(action))), std::hash<MIDIAction>{}(action));
    }
    EXPECT_EQ(distinct.size(), everyAction().size());
}

// The split depends on the order in which the kinds are declared: indices 0 to 11 are buttons. A
// new button kind therefore has to go among the first ones, and the 12 here has to grow with it.
TEST(MIDIActionTest, TheFirstTwelveCasesAreButtonsAndTheRestFollowAControl) {
    for (const MIDIAction& action : everyAction()) {
        const auto index = static_cast<std::size_t>(action.kind());
        EXPECT_EQ(action.isContinuous(), index >= 12) << action.caseName();
    }
    EXPECT_FALSE(MIDIAction::backToSets.isContinuous());
    EXPECT_TRUE(MIDIAction::playhead.isContinuous());
    EXPECT_TRUE(MIDIAction::visuals(VisualsSlot::intensity()).isContinuous());
}

TEST(MIDIActionTest, TitlesNameTheActionAndItsPayload) {
    struct Row {
        MIDIAction action;
        const char* title;
    };
    // The follow action appears twice on purpose: the transport's and the timeline's variants are
    // different values but carry the same title.
    const Row rows[] = {
        {MIDIAction::playback(ShortcutAction::previewTransition), "Preview Transition"},
        {MIDIAction::playback(ShortcutAction::playPause), "Play / Pause"},
        {MIDIAction::playback(ShortcutAction::followPlayhead), "Follow Playhead"},
        {MIDIAction::followPlayhead, "Follow Playhead"},
        {MIDIAction::fitSet, "Show the Whole Set"},
        {MIDIAction::enterSet, "Enter Set / Play Track"},
        {MIDIAction::tempo, "Set Tempo"},
        {MIDIAction::headphonesLevel, "Monitor Level"},
        {MIDIAction::compressor, "Main Compressor"},
        {MIDIAction::extendEnd, "Extend Transition from the Right"},
        {MIDIAction::swap(SwapBand::low), "Bass Swap"},
        {MIDIAction::swap(SwapBand::mid), "Mid Swap"},
        {MIDIAction::swap(SwapBand::high), "High Swap"},
        {MIDIAction::visuals(VisualsSlot::knob(Group::space, 3)), "VFX Space 3"},
        {MIDIAction::visuals(VisualsSlot::knob(Group::look, 2)), "VFX Look 2"},
        {MIDIAction::visuals(VisualsSlot::knob(Group::form, 10)), "VFX Form 10"},
        {MIDIAction::visuals(VisualsSlot::motion(1)), "VFX Motion 1"},
        {MIDIAction::visuals(VisualsSlot::intensity()), "VFX Intensity"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.action.title(), row.title) << row.action.caseName();
    // Covers the actions the table leaves out, including slots with numbers the picker does not
    // offer.
    for (const MIDIAction& action : everyAction()) EXPECT_FALSE(action.title().isEmpty()) << action.caseName();
}

TEST(MIDIActionTest, TitlesAreTranslatedWhenReadWithTheNumberPutInAfterwards) {
    // Entries are found by context and source text together, and the object must stay alive while
    // the titles are read. The last entry has the right text under another context, so it must not
    // be picked up.
    AppTest::CatalogueTranslator catalogue{
        {{"MIDIAction", "VFX Look %1"}, "Effekt-Look %1"},
        {{"MIDIAction", "Playback"}, "Wiedergabe"},
        {{"MIDIAction", "Bass Swap"}, "Bass-Wechsel"},
        {{"ShortcutAction", "Play / Pause"}, "Abspielen / Anhalten"},
        {{"VisualsKnob", "Tempo Up"}, "falscher Kontext"},
    };
    // The text is looked up with its placeholder and the 2 is filled in afterwards. Filling it in
    // first would search for "VFX Look 2", which the catalogue does not hold.
    EXPECT_EQ(MIDIAction::visuals(VisualsSlot::knob(Group::look, 2)).title(), "Effekt-Look 2");
    EXPECT_EQ(MIDIAction::swap(SwapBand::low).title(), "Bass-Wechsel");
    EXPECT_EQ(MIDIAction::playback(ShortcutAction::playPause).title(), "Abspielen / Anhalten");
    // No entry matches in the action's own context, so the source text comes back unchanged.
    EXPECT_EQ(MIDIAction::tempoUp.title(), "Tempo Up");
    EXPECT_EQ(MIDIAction::groups().front().title, "Wiedergabe");
}
