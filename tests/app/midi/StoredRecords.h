#pragma once

// What the mappings model must make of a stored list of bindings and a stored forwarding table,
// whatever their bytes: each record that reads on its own loads, in its order, within MIDI's
// ranges and shown as stored; every other one is left out alone and counted, a list that is
// not one as one; and an edit followed by a restart loses nothing, the records left out
// included, a list that is not one kept as its text. Shared by the MIDI suite (damaged seeds)
// and the midi_mappings fuzz target (any bytes).
#include "app/document/UserDefaults.h"
#include "app/midi/MIDIBinding.h"
#include "app/midi/MIDIDeviceTable.h"
#include "app/midi/MIDIForwarding.h"
#include "app/midi/MIDIMappingsModel.h"
#include "config/JsonCoding.h"

#include <cmath>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace midi_test {

// `require(condition, what)` is told of every check.
using Require = std::function<void(bool, const std::string&)>;

// The records of stored `bytes` as the model should read them: those that read alone, and how
// many were left out.
struct Expected {
    std::vector<MIDIBinding> bindings;
    MIDIForwarding::Table routes;
    std::size_t leftOut = 0;
    // Of them, the stored values that are no JSON array at all, as the text they are kept as.
    std::optional<std::string> listText, tableText;
};

inline Expected expectedRecords(std::string_view list, std::string_view table) {
    Expected expected;
    // Text that is not UTF-8 reads with U+FFFD in its place.
    auto parsed = [&](std::string_view bytes, std::optional<std::string>& text) -> std::optional<Json> {
        const std::string valid = JsonCoding::validUtf8(bytes);
        try {
            Json json = JsonCoding::parse(valid);
            if (json.is_array()) return json;
        } catch (const std::exception&) {
        }
        ++expected.leftOut;
        text = valid;
        return std::nullopt;
    };
    if (const std::optional<Json> records = parsed(list, expected.listText))
        for (const Json& record : *records) {
            try {
                expected.bindings.push_back(JsonCoding::decodeAs<MIDIBinding>(record, "binding"));
            } catch (const std::exception&) {
                ++expected.leftOut;
            }
        }
    if (const std::optional<Json> elements = parsed(table, expected.tableText))
        for (std::size_t i = 0; i < elements->size(); i += 2) {
            try {
                if (i + 1 == elements->size()) throw std::runtime_error("a source without its route");
                const auto source = JsonCoding::decodeAs<std::int32_t>((*elements)[i], "source");
                expected.routes[source] = JsonCoding::decodeAs<MIDIForwarding>((*elements)[i + 1], "route");
            } catch (const std::exception&) {
                ++expected.leftOut;
            }
        }
    return expected;
}

inline void checkStoredRecords(std::string_view list, std::string_view table, const Require& require) {
    const Expected expected = expectedRecords(list, table);
    UserDefaults defaults(QStringLiteral("test.midi.stored-records.") + QString::number(::getpid()));
    defaults.set(MIDIMappingsModel::bindingsKey, QByteArray(list.data(), static_cast<qsizetype>(list.size())));
    defaults.set(MIDIMappingsModel::forwardingKey, QByteArray(table.data(), static_cast<qsizetype>(table.size())));
    MIDIMappingsModel::Setup setup;
    setup.defaults = &defaults;
    auto model = std::make_unique<MIDIMappingsModel>(setup);
    require(model->bindings() == expected.bindings, "every binding that reads alone loads, in order, and no other");
    require(model->forwarding() == expected.routes, "every route that reads alone loads, and no other");
    require(model->leftOutCount() == expected.leftOut, "every record that does not read is counted as left out");

    for (const MIDIBinding& binding : model->bindings()) {
        const MIDIControl& control = binding.control;
        require(control.channel >= 0 && control.channel <= MIDIControl::highestChannel, "a channel within MIDI's");
        require(control.number >= 0 && control.number <= MIDIControl::highestNumber, "a number within MIDI's");
        require(MIDIDeviceTable::controlText(control).startsWith(QStringLiteral("Ch %1 · ").arg(control.channel + 1)),
                "the row shows the stored channel");
        const std::int64_t transpose = binding.transpose.value_or(0);
        require(transpose >= -MIDIBinding::maxTranspose && transpose <= MIDIBinding::maxTranspose,
                "a transpose the stepper can show");
        require(MIDIDeviceTable::transposeText(transpose).toLongLong() == transpose, "the stepper shows the stored transpose");
        (void)binding.effectiveAction();
    }
    const double tolerance = model->forwardingTolerance();
    require(std::isfinite(tolerance) && tolerance >= 0 && tolerance <= MIDIMappingsModel::maxForwardingTolerance,
            "a tolerance the engine acts on as it is");

    // An edit and a restart: the edit is kept, and so is every record that was left out (a
    // stored value that is no list at all as its text, last).
    MIDIControl fresh{0, 0, MIDIControlKind::note, 0};
    for (const MIDIBinding& binding : model->bindings())
        if (binding.control.source == fresh.source && binding.control.kind == fresh.kind)
            fresh.number = std::max(fresh.number, binding.control.number + 1);
    if (fresh.number > MIDIControl::highestNumber) return;
    model->add(fresh);
    model->setForwarding(7, fresh.source);
    const auto keptLast = [&](const QString& key, const std::optional<std::string>& text) {
        if (!text) return true;
        const Json stored = JsonCoding::parse(defaults.data(key)->toStdString());
        return stored.is_array() && !stored.empty() && stored.back() == *text;
    };
    require(keptLast(MIDIMappingsModel::bindingsKey, expected.listText), "a list that is not one is kept as its text, last");
    require(keptLast(MIDIMappingsModel::forwardingKey, expected.tableText), "a table that is not one is kept as its text, last");
    const std::vector<MIDIBinding> bindings = model->bindings();
    const MIDIForwarding::Table routes = model->forwarding();
    model.reset();
    model = std::make_unique<MIDIMappingsModel>(setup);
    require(model->bindings() == bindings, "an edit is kept through a restart");
    require(model->forwarding() == routes, "a route edit is kept through a restart");
    require(model->leftOutCount() == expected.leftOut, "what was left out stays stored through an edit");
}

}  // namespace midi_test
