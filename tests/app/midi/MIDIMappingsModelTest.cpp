// The mappings model without a MIDI server: its stored fields and their damaged forms,
// editing, the routes it builds, how it runs the events handed to it, and the engine's answer.
#include "MappingsFixture.h"
#include "app/support/AppTestSupport.h"
#include "MIDIPrint.h"
#include "fixtures/Waiting.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr std::int32_t pads = 11;
constexpr std::int32_t keys = -22;

class MappingsStorage : public MappingsFixture {};
class MappingsEditing : public MappingsFixture {};
class MappingsEvents : public MappingsFixture {};

}  // namespace

TEST_F(MappingsStorage, EveryChangeIsKeptAcrossARestart) {
    MIDIMappingsModel& first = makeModel();
    EXPECT_TRUE(first.bindings().empty());
    EXPECT_TRUE(first.forwarding().empty());
    EXPECT_EQ(first.forwardingTolerance(), 0.25);
    EXPECT_FALSE(defaults.contains(MIDIMappingsModel::bindingsKey)) << "reading writes nothing";

    bind(cc(pads, 7), MIDIAction::tempo, MIDIControlMode::relativeOffset);
    model->setQuantize(MIDIButtonQuantize::grid(MIDIQuantize::eighth), cc(pads, 7));
    model->setTranspose(-12, cc(pads, 7));
    model->setForwarding(9, pads);
    model->setForwardingTolerance(0.4);
    const std::vector<MIDIBinding> bindings = model->bindings();
    const MIDIForwarding::Table forwarding = model->forwarding();

    MIDIMappingsModel& again = makeModel();
    EXPECT_EQ(again.bindings(), bindings);
    EXPECT_EQ(again.forwarding(), forwarding);
    EXPECT_EQ(again.forwardingTolerance(), 0.4);
    EXPECT_EQ(defaults.data(MIDIMappingsModel::forwardingKey), QByteArray(R"([11,{"destination":9}])"));
}

// A stored list or table that cannot be read as one (a comma missing, another value, nesting
// without end, a value that is not data) loads nothing, is counted once, and is kept whole as
// text at the end of what a learn and a route edit write, through every later restart.
TEST_F(MappingsStorage, AStoredListThatIsNoListIsKeptAsTextThroughALearnAndARestart) {
    const std::string b1 = R"({"control":{"source":11,"channel":0,"kind":"controlChange","number":7},"device":"Pads","mode":"absolute"})";
    const std::string b2 = R"({"control":{"source":11,"channel":0,"kind":"note","number":60},"device":"Ger)"
                           "\xE4"
                           R"(t","mode":"button"})";
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* what;
        QVariant list, table;
        std::string listText, tableText;  // what is kept
    };
    const auto bytes = [](const std::string& text) { return QVariant(QByteArray::fromStdString(text)); };
    const std::string noComma = "[" + b1 + " " + JsonCoding::validUtf8(b2) + "]";
    const Case cases[] = {
        {"a comma missing", bytes("[" + b1 + " " + b2 + "]"), bytes(R"([11,{"destination":9} 5,{"destination":9}])"), noComma,
         R"([11,{"destination":9} 5,{"destination":9}])"},
        {"another value", bytes(b1), bytes(R"({"11":{"destination":9}})"), b1, R"({"11":{"destination":9}})"},
        {"nested without end", bytes("[" + b1 + "," + deep + "]"), bytes("[5," + deep + "]"), "[" + b1 + "," + deep + "]",
         "[5," + deep + "]"},
        {"text, not data", QVariant(QString::fromStdString(noComma)), QVariant(QVariantList{11, 9}), noComma, "[11,9]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        defaults.set(MIDIMappingsModel::bindingsKey, c.list);
        defaults.set(MIDIMappingsModel::forwardingKey, c.table);
        testing::internal::CaptureStderr();
        makeModel();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(model->bindings().empty());
        EXPECT_TRUE(model->forwarding().empty());
        EXPECT_EQ(model->leftOutCount(), 2u);
        EXPECT_NE(said.find("2 stored MIDI binding(s) or forwarding route(s) could not be read"), std::string::npos) << said;
        EXPECT_NE(said.find("so no edit erases them"), std::string::npos) << said;
        EXPECT_EQ(defaults.object(MIDIMappingsModel::bindingsKey), c.list) << "reading writes nothing";

        // A learn and a route for the learned control, twice with a restart between: the text
        // stays last, once, as it was.
        for (std::int64_t number : {1, 2}) {
            model->setLearner([](const MIDIControl&) {});
            model->handle({cc(pads, number), 10});
            model->setLearner({});
            model->setForwarding(7, pads);
            const Json list = JsonCoding::parse(defaults.data(MIDIMappingsModel::bindingsKey)->toStdString());
            ASSERT_EQ(list.size(), std::size_t(number) + 1) << list.dump();
            EXPECT_TRUE(list.back() == c.listText) << "the text kept last";
            Json table = JsonCoding::parse(defaults.data(MIDIMappingsModel::forwardingKey)->toStdString());
            Json expectedTable = JsonCoding::parse(R"([11,{"destination":7}])");
            expectedTable.push_back(c.tableText);
            EXPECT_TRUE(table == expectedTable) << "the route, then the text kept";
            const std::vector<MIDIBinding> bindings = model->bindings();

            testing::internal::CaptureStderr();
            makeModel();
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(model->bindings(), bindings);
            EXPECT_EQ(model->forwarding(), (MIDIForwarding::Table{{pads, {7, std::nullopt}}}));
            EXPECT_EQ(model->leftOutCount(), 2u);
        }
    }
}

// Older builds stored a port name that is not UTF-8 as it came, which made the whole list
// unreadable: such a list now loads whole, the name with U+FFFD in place of what was not UTF-8,
// and is written back as valid UTF-8.
TEST_F(MappingsStorage, AStoredNameThatIsNotUtf8NoLongerCostsTheList) {
    const std::string list = R"([{"control":{"source":11,"channel":0,"kind":"note","number":60},"device":"Ger)"
                             "\xE4"
                             R"(t:out","mode":"button"},)"
                             R"({"control":{"source":11,"channel":0,"kind":"note","number":62},"device":"Pads","mode":"button"}])";
    defaults.set(MIDIMappingsModel::bindingsKey, QByteArray::fromStdString(list));
    makeModel();
    EXPECT_EQ(model->leftOutCount(), 0u);
    ASSERT_EQ(model->bindings().size(), 2u);
    EXPECT_EQ(model->bindings()[0].device, "Ger\xEF\xBF\xBDt:out");
    const std::vector<MIDIBinding> bindings = model->bindings();
    model->setMode(MIDIControlMode::absolute, note(pads, 62));
    const std::string written = defaults.data(MIDIMappingsModel::bindingsKey)->toStdString();
    EXPECT_EQ(JsonCoding::validUtf8(written), written);
    makeModel();
    ASSERT_EQ(model->bindings().size(), 2u);
    EXPECT_EQ(model->bindings()[0], bindings[0]);
}

// One bad record among good ones: the good ones load and act, the bad one is left out alone,
// said on standard error, and stays stored through a restart and a learn.
TEST_F(MappingsStorage, OneBadRecordIsLeftOutAloneAndKeptThroughARestartAndALearn) {
    const std::string good1 = R"({"control":{"source":11,"channel":0,"kind":"controlChange","number":7},"device":"Pads",)"
                              R"("action":{"tempo":{}},"mode":"relativeOffset"})";
    const std::string good2 = R"({"control":{"source":-22,"channel":3,"kind":"note","number":60},"device":"Keys",)"
                              R"("mode":"button","transpose":-48})";
    const std::string badBindings[] = {
        R"({"control":{"source":11,"channel":9223372036854775807,"kind":"note","number":-9223372036854775808},"device":"Pads","mode":"button"})",
        R"({"control":{"source":4294967296,"channel":0,"kind":"note","number":1},"device":"Pads","mode":"button"})",
        R"({"control":{"source":11,"channel":1e300,"kind":"note","number":1},"device":"Pads","mode":"button"})",
        R"({"control":{"source":11,"channel":0,"kind":"note","number":2},"device":"Pads","mode":"button","transpose":9223372036854775807})",
        R"({"control":{"source":11,"channel":0,"kind":"note","number":3},"device":"Pads","mode":"button","transpose":49})",
        R"({"control":{"source":11,"channel":0,"kind":"note","number":4},"mode":"button"})",
        R"("not a binding")",
    };
    const std::string goodRoutes = R"(-22,{"destination":-8},33,{"destination":9,"quantize":"quarter"})";
    const std::string badRoutes[] = {
        R"(-9223372036854775808,{"destination":9})",
        R"(5,{"destination":9223372036854775807})",
        R"(5,{"destination":9,"quantize":"Off"})",
        R"(5)",
    };
    for (std::size_t i = 0; i < std::size(badBindings); ++i) {
        const std::string& bad = badBindings[i];
        const std::string& badRoute = badRoutes[i % std::size(badRoutes)];
        SCOPED_TRACE(bad + " / " + badRoute);
        defaults.set(MIDIMappingsModel::bindingsKey, QByteArray::fromStdString("[" + good1 + "," + bad + "," + good2 + "]"));
        // A lone source can only be last; every other bad pair goes before the good ones.
        const std::string table = badRoute == "5" ? "[" + goodRoutes + "," + badRoute + "]" : "[" + badRoute + "," + goodRoutes + "]";
        defaults.set(MIDIMappingsModel::forwardingKey, QByteArray::fromStdString(table));
        testing::internal::CaptureStderr();
        MIDIMappingsModel& mappings = makeModel();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("2 stored MIDI binding(s) or forwarding route(s) could not be read"), std::string::npos) << said;
        EXPECT_EQ(mappings.leftOutCount(), 2u);
        ASSERT_EQ(mappings.bindings().size(), 2u);
        EXPECT_EQ(mappings.bindings()[0].control, cc(pads, 7));
        EXPECT_EQ(mappings.bindings()[1].transpose, -48);
        EXPECT_EQ(mappings.forwarding(), (MIDIForwarding::Table{{keys, {-8, std::nullopt}}, {33, {9, MIDIQuantize::quarter}}}));

        // The good knob acts.
        document->setTempo(std::optional<double>(120));
        mappings.handle({cc(pads, 7), 65});
        mappings.applyPendingMoves();
        EXPECT_DOUBLE_EQ(document->tempo().value_or(0), 120.1);

        // A learn and a route edit later, the bad records are still stored, the rest changed.
        mappings.setLearner([](const MIDIControl&) {});
        mappings.handle({cc(pads, 1), 10});
        mappings.setLearner({});
        mappings.setForwarding(7, keys);
        const Json list = JsonCoding::parse(defaults.data(MIDIMappingsModel::bindingsKey)->toStdString());
        EXPECT_NE(std::find(list.begin(), list.end(), JsonCoding::parse(bad)), list.end()) << list.dump();
        const Json storedTable = JsonCoding::parse(defaults.data(MIDIMappingsModel::forwardingKey)->toStdString());
        const Json badPair = JsonCoding::parse("[" + badRoute + "]");
        EXPECT_NE(std::search(storedTable.begin(), storedTable.end(), badPair.begin(), badPair.end()), storedTable.end())
            << storedTable.dump();

        testing::internal::CaptureStderr();
        MIDIMappingsModel& again = makeModel();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(again.leftOutCount(), 2u);
        ASSERT_EQ(again.bindings().size(), 3u);
        EXPECT_EQ(again.bindings()[0].control, cc(pads, 1)) << "the learned control";
        EXPECT_EQ(again.bindings()[1].control, cc(pads, 7));
        EXPECT_EQ(again.forwarding(), (MIDIForwarding::Table{{keys, {7, std::nullopt}}, {33, {9, MIDIQuantize::quarter}}}));
    }
}

TEST_F(MappingsStorage, AStoredToleranceIsReadWithinWhatTheEngineActsOn) {
    struct Row {
        QVariant stored;
        double read;
    };
    const Row rows[] = {{0.1, 0.1}, {0.3, 0.3}, {1e308, 0.5}, {0.9, 0.5}, {-1.0, 0.0}, {QStringLiteral("a lot"), 0.25}, {QVariant(), 0.25}};
    for (const Row& row : rows) {
        if (row.stored.isValid())
            defaults.set(MIDIMappingsModel::toleranceKey, row.stored);
        else
            defaults.remove(MIDIMappingsModel::toleranceKey);
        EXPECT_EQ(makeModel().forwardingTolerance(), row.read) << row.stored.toString().toStdString();
    }
}

TEST_F(MappingsStorage, AStoredListHoldingAControlTwiceStillBuildsRoutes) {
    const MIDIControl control = note(pads, 36);
    std::vector<MIDIBinding> twice(2);
    twice[0] = {control, "Pads", std::nullopt, MIDIControlMode::button, MIDIButtonQuantize::off(), 3};
    twice[1] = {control, "Pads", std::nullopt, MIDIControlMode::button, std::nullopt, 5};
    defaults.set(MIDIMappingsModel::bindingsKey, QByteArray::fromStdString(JsonCoding::write(Json(twice))));
    defaults.set(MIDIMappingsModel::forwardingKey, QByteArray(R"([11,{"destination":9,"quantize":"quarter"}])"));
    const std::vector<MIDIRoute> routes = makeModel().routes();
    ASSERT_EQ(routes.size(), 1u);
    ASSERT_EQ(routes[0].controls.size(), 1u);
    EXPECT_EQ(routes[0].controls.at(control), (MIDIForwardedControl{std::nullopt, 3})) << "the first, which events run";
}

TEST_F(MappingsEditing, AddBindsANewControlOnceAtTheFront) {
    MIDIMappingsModel& mappings = makeModel();
    QSignalSpy changed(&mappings, &MIDIMappingsModel::bindingsChanged);
    mappings.add(cc(pads, 1));
    mappings.add(note(keys, 60));
    mappings.add(cc(pads, 1));
    ASSERT_EQ(mappings.bindings().size(), 2u);
    const MIDIBinding& newest = mappings.bindings()[0];
    EXPECT_EQ(newest.control, note(keys, 60));
    EXPECT_EQ(newest.device, "Disconnected Device") << "no such source is present";
    EXPECT_EQ(newest.action, std::nullopt);
    EXPECT_EQ(newest.mode, MIDIControlMode::absolute);
    EXPECT_EQ(newest.quantize, std::nullopt);
    EXPECT_EQ(newest.transpose, std::nullopt);
    EXPECT_EQ(usage->count("midi_mapping"), 2);
    EXPECT_EQ(changed.count(), 2);
    mappings.setBindings(mappings.bindings());
    EXPECT_EQ(changed.count(), 2) << "an equal list tells nobody";
}

TEST_F(MappingsEditing, SettersChangeOneFieldOfTheControlsBindingOnly) {
    MIDIMappingsModel& mappings = makeModel();
    mappings.add(cc(pads, 1));
    mappings.add(cc(pads, 2));
    mappings.setAction(MIDIAction::zoom, cc(pads, 1));
    mappings.setMode(MIDIControlMode::relativeSigned, cc(pads, 1));
    mappings.setQuantize(MIDIButtonQuantize::off(), cc(pads, 1));
    mappings.setTranspose(7, cc(pads, 1));
    const MIDIBinding& changed = mappings.bindings()[1];
    EXPECT_EQ(changed.action, MIDIAction::zoom);
    EXPECT_EQ(changed.mode, MIDIControlMode::relativeSigned);
    EXPECT_EQ(changed.quantize, MIDIButtonQuantize::off());
    EXPECT_EQ(changed.transpose, 7);
    mappings.setTranspose(0, cc(pads, 1));
    EXPECT_EQ(mappings.bindings()[1].transpose, std::nullopt) << "0 is stored as none";
    EXPECT_EQ(mappings.bindings()[0], (MIDIBinding{cc(pads, 2), "Disconnected Device", std::nullopt, MIDIControlMode::absolute,
                                                   std::nullopt, std::nullopt}));

    const std::vector<MIDIBinding> before = mappings.bindings();
    mappings.setAction(MIDIAction::tempo, cc(pads, 3));
    mappings.setTranspose(2, cc(keys, 1));
    EXPECT_EQ(mappings.bindings(), before) << "controls without a binding";
}

TEST_F(MappingsEditing, RoutesKeepTheirQuantizeAndGoWithTheirSourcesLastBinding) {
    MIDIMappingsModel& mappings = makeModel();
    mappings.add(cc(pads, 1));
    mappings.add(cc(pads, 2));
    mappings.add(cc(keys, 1));
    mappings.setForwarding(MIDIForwarding::Table{{3, {5, MIDIQuantize::quarter}}});
    mappings.setForwarding(7, 3);
    EXPECT_EQ(mappings.forwarding().at(3), (MIDIForwarding{7, MIDIQuantize::quarter})) << "the old route's quantize";
    mappings.setForwarding(std::nullopt, 3);
    EXPECT_TRUE(mappings.forwarding().empty());

    mappings.setForwarding(9, pads);
    mappings.setForwarding(8, keys);
    QSignalSpy changed(&mappings, &MIDIMappingsModel::forwardingChanged);
    mappings.remove({cc(pads, 1)});
    EXPECT_EQ(mappings.forwarding().size(), 2u) << "the pads keep a binding";
    EXPECT_EQ(changed.count(), 0);
    mappings.remove({cc(pads, 2), cc(keys, 1)});
    EXPECT_TRUE(mappings.bindings().empty());
    EXPECT_TRUE(mappings.forwarding().empty());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(MappingsEditing, RemovingBindingsLeavesTheRoutesOfOtherSourcesAlone) {
    MIDIMappingsModel& mappings = makeModel();
    mappings.setForwarding(5, 3);  // a source without any binding
    mappings.add(cc(pads, 1));
    mappings.setForwarding(9, pads);
    mappings.remove({cc(pads, 1)});
    EXPECT_EQ(mappings.forwarding(), (MIDIForwarding::Table{{3, {5, std::nullopt}}})) << "only the pads lost their last binding";
    mappings.remove({});
    EXPECT_EQ(mappings.forwarding().size(), 1u);
}

TEST_F(MappingsEditing, TransposeStaysWithinFourOctaves) {
    MIDIMappingsModel& mappings = makeModel();
    mappings.add(note(pads, 60));
    for (const auto& [set, stored] : std::vector<std::pair<std::int64_t, std::int64_t>>{{49, 48}, {-1000, -48}, {12, 12}}) {
        mappings.setTranspose(set, note(pads, 60));
        EXPECT_EQ(mappings.bindings()[0].transpose, stored) << set;
    }
}

TEST_F(MappingsEditing, ARouteListsNotesButtonsAndTransposedControlsWithTheirOwnQuantize) {
    MIDIMappingsModel& mappings = makeModel();
    struct Row {
        MIDIControl control;
        MIDIControlMode mode;
        std::optional<MIDIButtonQuantize> quantize;
        std::int64_t transpose;
        std::optional<MIDIForwardedControl> listed;
    };
    const Row rows[] = {
        {note(pads, 36), MIDIControlMode::absolute, std::nullopt, 0, MIDIForwardedControl{MIDIQuantize::eighth, 0}},
        {note(pads, 37), MIDIControlMode::absolute, MIDIButtonQuantize::off(), 0, MIDIForwardedControl{std::nullopt, 0}},
        {note(pads, 38), MIDIControlMode::absolute, MIDIButtonQuantize::grid(MIDIQuantize::whole), 12,
         MIDIForwardedControl{MIDIQuantize::whole, 12}},
        {cc(pads, 64), MIDIControlMode::button, std::nullopt, 0, MIDIForwardedControl{MIDIQuantize::eighth, 0}},
        {cc(pads, 7), MIDIControlMode::absolute, MIDIButtonQuantize::off(), 0, std::nullopt},
        {cc(pads, 8), MIDIControlMode::relativeSigned, MIDIButtonQuantize::grid(MIDIQuantize::half), 2,
         MIDIForwardedControl{std::nullopt, 2}},
        {cc(keys, 9), MIDIControlMode::button, std::nullopt, 0, std::nullopt},
    };
    for (const Row& row : rows) {
        mappings.add(row.control);
        mappings.setMode(row.mode, row.control);
        mappings.setQuantize(row.quantize, row.control);
        mappings.setTranspose(row.transpose, row.control);
    }
    mappings.setForwarding(MIDIForwarding::Table{{pads, {9, MIDIQuantize::eighth}}});
    const std::vector<MIDIRoute> routes = mappings.routes();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].source, pads);
    EXPECT_EQ(routes[0].destination, 9);
    EXPECT_EQ(routes[0].quantize, MIDIQuantize::eighth);
    for (const Row& row : rows) {
        const auto found = routes[0].controls.find(row.control);
        const std::optional<MIDIForwardedControl> listed =
            found == routes[0].controls.end() ? std::nullopt : std::optional(found->second);
        EXPECT_EQ(listed, row.listed) << row.control.name();
    }
}

TEST_F(MappingsEvents, NotesPressOnEveryStrikeAndRunOnTheWindowsSet) {
    makeModel();
    bind(note(pads, 36), MIDIAction::tempoUp, MIDIControlMode::absolute);
    document->setTempo(std::optional<double>(120));
    for (std::int64_t velocity : {100, 100, 0, 0}) model->handle({note(pads, 36), velocity});
    EXPECT_DOUBLE_EQ(document->tempo().value_or(0), 121);
    EXPECT_EQ(model->values().at(note(pads, 36)), 0);

    // Without the window's set, actions on it are dropped.
    model->document = nullptr;
    model->handle({note(pads, 36), 100});
    EXPECT_DOUBLE_EQ(document->tempo().value_or(0), 121);
    model->document = document.get();

    // A binding whose action does not fit the control does nothing: a note cannot zoom.
    model->setAction(MIDIAction::zoom, note(pads, 36));
    const double zoom = canvas().pointsPerSecond();
    model->handle({note(pads, 36), 100});
    EXPECT_EQ(canvas().pointsPerSecond(), zoom);
}

TEST_F(MappingsEvents, MovesOfOneControlWithinTheWindowContinueAndOthersBreakTheChain) {
    makeModel();
    bind(cc(pads, 1), MIDIAction::tempo, MIDIControlMode::relativeOffset);
    bind(cc(pads, 2), MIDIAction::tempo, MIDIControlMode::relativeOffset);
    bind(cc(pads, 3), MIDIAction::visuals(VisualsSlot::intensity()), MIDIControlMode::relativeOffset);
    visuals->setEffect(VisualsEffect::lines);
    document->setTempo(std::optional<double>(120));
    const int before = steps();
    model->handle({cc(pads, 1), 65});
    now += 0.2;
    model->handle({cc(pads, 3), 65});
    now += 0.1;
    model->handle({cc(pads, 1), 65});
    EXPECT_EQ(steps(), before + 1) << "a visuals move between does not break the chain";
    EXPECT_GT(visuals->intensity(), 1.0f);
    now += 0.1;
    model->handle({cc(pads, 2), 65});
    now += 0.1;
    model->handle({cc(pads, 1), 65});
    EXPECT_EQ(steps(), before + 3) << "another control between breaks it";
    EXPECT_NEAR(document->tempo().value_or(0), 120.4, 1e-9);
}

// A gesture is timed by when its events came, not by when the main thread got to them: a
// main thread held up for a second between two moves 5 ms apart keeps them one undo step, and
// moves that came half a second apart are two however fast they are handled.
TEST_F(MappingsEvents, AGestureIsTimedByItsEventsOwnTimeStamps) {
    struct Case {
        const char* what;
        double cameApart;   // between the two events' time stamps
        double handledApart;  // between the main thread's handling of them
        int steps;
    } cases[] = {
        {"5 ms apart, handled after a 1 s stall", 0.005, 1.0, 1},
        {"0.5 s apart, handled at once", 0.5, 0.0, 2},
        {"5 ms apart, handled at once", 0.005, 0.0, 1},
        {"0.39 s apart: still one gesture", 0.39, 0.0, 1},
        {"0.41 s apart: another", 0.41, 0.0, 2},
    };
    makeModel();
    bind(cc(pads, 1), MIDIAction::tempo, MIDIControlMode::relativeOffset);
    double cameAt = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        document->setTempo(std::optional<double>(120));
        now += 10;
        cameAt += 10;
        const int before = steps();
        model->handle({cc(pads, 1), 65}, cameAt);
        now += c.handledApart;
        model->handle({cc(pads, 1), 65}, cameAt + c.cameApart);
        model->applyPendingMoves();
        EXPECT_EQ(steps(), before + c.steps);
        EXPECT_NEAR(document->tempo().value_or(0), 120.2, 1e-9);
    }
}

// A knob is a stream of positions: the moves of a continuous control that come within one
// live tick run once, at the tick, as one move from where the control stood before the first
// to where the last left it (relative steps add up). The first move after a quiet tick runs
// at once, and a gesture stays one undo step however its moves were grouped.
TEST_F(MappingsEvents, AContinuousControlRunsOncePerTickWithItsNewestPosition) {
    makeModel();
    bind(cc(pads, 1), MIDIAction::tempo, MIDIControlMode::absolute);
    bind(cc(pads, 2), MIDIAction::tempo, MIDIControlMode::relativeOffset);
    bind(cc(pads, 3), MIDIAction::visuals(VisualsSlot::intensity()), MIDIControlMode::absolute);
    visuals->setEffect(VisualsEffect::lines);
    document->setTempo(std::optional<double>(120));
    QSignalSpy tempoChanges(document.get(), &SetDocument::tempoChanged);
    const int before = steps();

    model->handle({cc(pads, 1), 0});  // where the knob stands: runs at once, changes nothing
    EXPECT_EQ(model->pendingMoveCount(), 0u);
    for (std::int64_t value = 1; value <= 100; ++value) model->handle({cc(pads, 1), value});
    for (std::int64_t value = 99; value >= 64; --value) model->handle({cc(pads, 1), value});
    EXPECT_EQ(tempoChanges.count(), 0) << "within the tick: waiting";
    EXPECT_EQ(model->pendingMoveCount(), 1u);
    model->applyPendingMoves();
    EXPECT_EQ(tempoChanges.count(), 1);
    EXPECT_NEAR(document->tempo().value_or(0), 120 + 12 * 64.0 / 127, 1e-9);

    // Within the next tick too: the relative knob's steps add up; the visuals move as well.
    now += 0.02;
    for (int turn = 0; turn < 10; ++turn) model->handle({cc(pads, 2), 65});
    model->handle({cc(pads, 3), 127});
    model->handle({cc(pads, 3), 0});
    EXPECT_EQ(model->pendingMoveCount(), 2u);
    now += 0.04;
    model->handle({cc(pads, 3), 127});  // a tick later: everything waiting runs with it
    EXPECT_EQ(model->pendingMoveCount(), 0u);
    EXPECT_EQ(tempoChanges.count(), 2);
    EXPECT_NEAR(document->tempo().value_or(0), 120 + 12 * 64.0 / 127 + 1.0, 1e-9);
    EXPECT_FLOAT_EQ(visuals->intensity(), 1.5f) << "the newest position";
    EXPECT_EQ(steps(), before + 2) << "the relative knob broke the absolute one's chain";

    // A press runs what waits first, so the actions keep their order.
    bind(note(pads, 36), MIDIAction::tempoDown, MIDIControlMode::button);
    now += 0.01;
    model->handle({cc(pads, 2), 70});
    model->handle({note(pads, 36), 100});
    EXPECT_NEAR(document->tempo().value_or(0), 120 + 12 * 64.0 / 127 + 1.0 + 0.6 - 0.5, 1e-9);
    EXPECT_EQ(lastStep(), "Change Tempo");
    EXPECT_EQ(steps(), before + 3) << "the knob's move joined its gesture, the press made its own step";

    // Moves meant for a set the window no longer shows are dropped.
    now += 0.01;
    model->handle({cc(pads, 2), 65});
    model->document = nullptr;
    const double tempo = document->tempo().value_or(0);
    model->applyPendingMoves();
    EXPECT_EQ(document->tempo().value_or(0), tempo);
}

TEST_F(MappingsEvents, LearningReportsEveryControlAndForwardedSourcesRunNothing) {
    makeModel();
    bind(cc(pads, 1), MIDIAction::tempoUp, MIDIControlMode::button);
    model->setForwarding(9, pads);
    document->setTempo(std::optional<double>(120));
    model->handle({cc(pads, 1), 127});
    EXPECT_DOUBLE_EQ(document->tempo().value_or(0), 120) << "a forwarded source's controls run no action";
    EXPECT_EQ(model->values().at(cc(pads, 1)), 127) << "but their values are recorded";

    std::vector<MIDIControl> reported;
    model->setLearner([&](const MIDIControl& control) { reported.push_back(control); });
    for (std::int64_t value : {0, 127, 0}) model->handle({cc(pads, 1), value});
    for (std::int64_t value : {64, 64}) model->handle({cc(pads, 2), value});
    EXPECT_EQ(reported, (std::vector<MIDIControl>{cc(pads, 1), cc(pads, 1), cc(pads, 1), cc(pads, 2), cc(pads, 2)}));
    EXPECT_EQ(model->bindings().size(), 2u);
    EXPECT_EQ(model->bindings()[1].mode, MIDIControlMode::button) << "a bound control only reports itself";
    EXPECT_EQ(model->bindings()[1].action, MIDIAction::tempoUp);
    EXPECT_EQ(model->bindings()[0].mode, MIDIControlMode::relativeOffset) << "64, 64: learned and guessed";
    EXPECT_DOUBLE_EQ(document->tempo().value_or(0), 120);

    // Ending learning forgets the learned values: the control is bound now and is not guessed
    // again.
    model->setLearner({});
    model->setLearner([&](const MIDIControl& control) { reported.push_back(control); });
    for (std::int64_t value : {0, 127, 0, 127}) model->handle({cc(pads, 2), value});
    EXPECT_EQ(model->bindings()[0].mode, MIDIControlMode::relativeOffset);
}

TEST_F(MappingsEvents, AnEngineThatRefusesTheRoutesIsToldOnStandardErrorOnly) {
    startEngine();
    forwardOutcome = EngineReply::Outcome{EngineReply::Outcome::Failed{EngineFailure::failed("no forwarder")}};
    makeModel();
    testing::internal::CaptureStderr();
    model->setForwarding(9, pads);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("no forwarder"), std::string::npos) << said;
    EXPECT_EQ(forwards().size(), 1u);
    EXPECT_EQ(model->forwarding().size(), 1u);
}

// Routes that are on start the engine: a stored one at the first start, a new one when it is
// switched on; when the engine cannot be started, the model says why forwarding waits, until
// the routes reach an engine.
TEST_F(MappingsEvents, RoutesThatAreOnStartTheEngineOrSayWhyTheyWait) {
    NoJackServer none;
    // The stub notes that it started and ends without answering. The link gives up on a program
    // that has ended at once, and never ends one before it could note its start, as it would
    // after a short launch time-out on a busy machine.
    const std::filesystem::path record = home.path() / "stub-pid.txt";
    ::setenv("RAVELMINT_STUB_EXIT", record.c_str(), 1);
    EngineLink::Setup linkSetup = EngineLink::Setup::standard();
    linkSetup.executable = RAVELMINT_ENGINE_STUB_PATH;
    link = EngineLink::make(linkSetup);
    routesStartEngine = true;

    makeModel();
    model->start();
    EXPECT_FALSE(std::filesystem::exists(record)) << "no route: no engine";
    model->add(note(pads, 36));
    EXPECT_FALSE(std::filesystem::exists(record)) << "a binding alone starts nothing";

    defaults.set(MIDIMappingsModel::forwardingKey, QByteArray(R"([11,{"destination":9}])"));
    makeModel();
    QSignalSpy waits(model.get(), &MIDIMappingsModel::forwardingWaitsChanged);
    model->start();
    EXPECT_TRUE(link->isStarting()) << "the engine starts off the main thread";
    ASSERT_TRUE(AppTest::processUntil([&] { return std::filesystem::exists(record); }, 5.0)) << "a stored route starts the engine";
    ASSERT_TRUE(AppTest::processUntil([&] { return model->forwardingWaits().has_value(); }, 10.0));
    EXPECT_EQ(*model->forwardingWaits(), "Forwarding waits for the audio engine: The audio engine did not start.");
    EXPECT_EQ(waits.count(), 1);
    model->start();
    AppTest::processUntil([&] { return !link->isStarting(); }, 10.0);
    EXPECT_EQ(waits.count(), 1) << "only the first start starts the engine";
    model->setForwarding(std::nullopt, pads);
    EXPECT_EQ(model->forwardingWaits(), std::nullopt) << "no route is on";
    model->setForwarding(9, pads);
    EXPECT_TRUE(AppTest::processUntil([&] { return model->forwardingWaits().has_value(); }, 10.0))
        << "switched on again: it tries again, and says why it waits";

    // An engine comes (a set played): the routes reach it, and nothing waits any more.
    startEngine();
    model->applyForwarding();
    EXPECT_EQ(model->forwardingWaits(), std::nullopt);
    ASSERT_EQ(forwards().size(), 1u);

    // Switching a route on with an engine running sends the routes once.
    model->setForwarding(8, keys);
    EXPECT_EQ(forwards().size(), 2u);
    EXPECT_EQ(forwards().back().routes.size(), 2u);
    ::unsetenv("RAVELMINT_STUB_EXIT");
}

// An engine that takes the connection and answers hello but never the routes: they do not
// forward, and the model says why instead of showing nothing.
TEST_F(MappingsEvents, RoutesAnEngineDoesNotTakeSayWhyTheyWait) {
    NoJackServer none;
    routesStartEngine = true;
    const std::string build = ScriptedEngine::buildOf(RAVELMINT_ENGINE_STUB_PATH);
    engine.emplace(link->socketPath(), [build](const EngineRequest& request) -> std::optional<EngineReply> {
        if (std::holds_alternative<EngineRequest::Hello>(request.value))
            return EngineReply{{EngineReply::Outcome::Hello{build, std::nullopt}}, {}};
        return std::nullopt;  // the routes go unanswered
    });
    makeModel();
    model->start();
    model->setForwarding(9, pads);
    ASSERT_TRUE(AppTest::processUntil([&] { return model->forwardingWaits().has_value(); }, 10.0));
    EXPECT_TRUE(model->forwardingWaits()->startsWith(QStringLiteral("Forwarding waits for the audio engine: ")))
        << model->forwardingWaits()->toStdString();
    EXPECT_GT(model->forwardingWaits()->size(), QStringLiteral("Forwarding waits for the audio engine: ").size()) << "and why";
}

// With an engine program that listens and never answers, switching a route on leaves the main
// thread free: the start runs beside it, ends the program it launched, and says why it waits.
TEST_F(MappingsEvents, SwitchingARouteOnNeverHoldsTheMainThread) {
    NoJackServer none;
    ::setenv("RAVELMINT_STUB_LISTEN", "1", 1);
    EngineLink::Setup linkSetup = EngineLink::Setup::standard();
    linkSetup.executable = RAVELMINT_ENGINE_STUB_PATH;
    linkSetup.config.launchTimeout = 0.5;
    link = EngineLink::make(linkSetup);
    routesStartEngine = true;
    makeModel();
    model->start();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    model->setForwarding(9, pads);
    EXPECT_TRUE(link->isStarting());
    EXPECT_EQ(model->forwardingWaits(), std::nullopt) << "nothing said before the start is over";
    ASSERT_TRUE(AppTest::processUntil([&] { return model->forwardingWaits().has_value(); }, 20.0));
    EXPECT_GT(ticks, 10) << "the main thread ran its timers while the engine did not answer";
    ASSERT_TRUE(link->process().has_value());
    const std::filesystem::path entry = "/proc/" + std::to_string(*link->process());
    EXPECT_TRUE(Fixtures::waitFor([&] { return !std::filesystem::exists(entry); }, 5)) << "no engine left behind";
    ::unsetenv("RAVELMINT_STUB_LISTEN");
}

TEST_F(MappingsEvents, WithoutAJackServerMIDIIsUnavailableButMappingsAndRoutesWork) {
    NoJackServer none;
    startEngine();
    makeModel();
    QSignalSpy errors(model.get(), &MIDIMappingsModel::errorChanged);
    model->start();
    ASSERT_TRUE(midiSettled());
    ASSERT_TRUE(model->error().has_value());
    EXPECT_TRUE(model->error()->startsWith(QStringLiteral("MIDI is not available: "))) << model->error()->toStdString();
    EXPECT_TRUE(model->sources().empty());
    model->start();
    ASSERT_TRUE(midiSettled());
    EXPECT_EQ(errors.count(), 1);

    bind(note(pads, 36), MIDIAction::tempoUp, MIDIControlMode::button);
    model->setForwarding(9, pads);
    ASSERT_FALSE(forwards().empty());
    const EngineRequest::Forward last = forwards().back();
    ASSERT_EQ(last.routes.size(), 1u);
    EXPECT_EQ(last.routes[0].controls.size(), 1u);
    EXPECT_EQ(last.tolerance, 0.25);
}
