// The stored MIDI mappings as the user defaults keep them: the list of bindings
// ("midiMappings") and the forwarding table ("midiForwardingRoutes"). The input is the list's
// bytes, a NUL byte and the table's bytes (without a NUL, both read the same bytes). Read as a
// whole, each decodes or is refused, and what decodes is written back and reads back alike.
// The mappings model reads them record by record: every record that reads alone loads, within
// MIDI's ranges and shown as stored, every other is left out alone and counted, and an edit
// and a restart keep both (tests/app/midi/StoredRecords.h). The routes the model builds
// travel to the engine as a forward request that reads back alike and that the engine's
// forwarder applies to a press and a release of every control of every route.

#include "FuzzSupport.h"
#include "app/document/UserDefaults.h"
#include "app/midi/MIDIBinding.h"
#include "app/midi/MIDIDeviceTable.h"
#include "app/midi/MIDIForwarding.h"
#include "app/midi/MIDIMappingsModel.h"
#include "app/midi/StoredRecords.h"
#include "engine/MIDIForwardSchedule.h"
#include "protocol/EngineEnvelope.h"

#include <functional>

namespace {

// Reads `bytes` with `read`, and writes back what it read with `write`: the written form must
// read back to what was read.
template <typename T>
void roundTrip(std::string_view bytes, const std::function<T(const Json&)>& read, const std::function<Json(const T&)>& write) {
    T value;
    try {
        value = read(JsonCoding::parse(bytes));
    } catch (const JsonCoding::Failure&) {
        return;
    }
    const std::string written = JsonCoding::write(write(value));
    FuzzSupport::require(read(JsonCoding::parse(written)) == value, "a written record reads back alike");
}

// The words of a press and a release of `control` on channel voice messages.
std::vector<std::uint32_t> pressAndRelease(const MIDIControl& control) {
    const auto channel = static_cast<std::uint32_t>(control.channel & 0x0F);
    const auto number = static_cast<std::uint32_t>(control.number & 0x7F);
    switch (control.kind.value) {
    case MIDIControlKind::note: return {0x20900000u | channel << 16 | number << 8 | 100, 0x20800000u | channel << 16 | number << 8};
    case MIDIControlKind::controlChange: return {0x20B00000u | channel << 16 | number << 8 | 127, 0x20B00000u | channel << 16 | number << 8};
    case MIDIControlKind::pitchBend: return {0x20E07F7Fu | channel << 16, 0x20E00000u | channel << 16};
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzSupport::settingsInScratch();
    const std::string_view input = FuzzSupport::text(data, size);
    const std::size_t split = input.find('\0');
    const std::string_view list = input.substr(0, split);
    const std::string_view table = split == std::string_view::npos ? input : input.substr(split + 1);

    roundTrip<std::vector<MIDIBinding>>(
        list, [](const Json& json) { return JsonCoding::decodeAs<std::vector<MIDIBinding>>(json, "midiMappings"); },
        [](const auto& bindings) { return Json(bindings); });
    roundTrip<MIDIForwarding::Table>(table, MIDIForwarding::readTable, MIDIForwarding::writeTable);

    midi_test::checkStoredRecords(list, table, [](bool holds, const std::string& what) { FuzzSupport::require(holds, what.c_str()); });

    UserDefaults defaults(QStringLiteral("mappings"));
    defaults.set(MIDIMappingsModel::bindingsKey, QByteArray(list.data(), static_cast<qsizetype>(list.size())));
    defaults.set(MIDIMappingsModel::forwardingKey, QByteArray(table.data(), static_cast<qsizetype>(table.size())));
    MIDIMappingsModel::Setup setup;
    setup.defaults = &defaults;
    const MIDIMappingsModel mappings(setup);

    const EngineEnvelope request{1, {EngineRequest::Forward{mappings.routes(), mappings.forwardingTolerance()}}};
    const std::string written = JsonCoding::write(Json(request));
    const auto read = JsonCoding::decodeAs<EngineEnvelope>(JsonCoding::parse(written), "message");
    FuzzSupport::require(read == request, "the engine reads the routes the mappings send");

    MIDIForwardSchedule schedule;
    const PlayheadClock::Position grid{10, 100, 2};
    for (const MIDIRoute& route : mappings.routes())
        for (const auto& [control, settings] : route.controls) {
            (void)settings;
            (void)schedule.forward(route, pressAndRelease(control), 100.1, grid, mappings.forwardingTolerance());
        }
    return 0;
}
