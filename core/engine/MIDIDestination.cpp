/*
 * Lists the present MIDI destinations by copying each endpoint the JACK client reports into a
 * plain value.
 */
#include "engine/MIDIDestination.h"

#include "platform/JackMidiClient.h"

std::vector<MIDIDestination> MIDIDestination::all() {
    std::vector<MIDIDestination> result;
    for (const auto& endpoint : JackMidiClient::presentDestinations()) result.push_back({endpoint.id, endpoint.name, endpoint.displayName});
    return result;
}
