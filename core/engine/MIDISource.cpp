/*
 * Turns the MIDI client's endpoint records into sources and back, so callers keep plain values and
 * need no client type. Both directions carry id, name and display name over and keep the order.
 */
#include "engine/MIDISource.h"

#include "platform/JackMidiClient.h"

namespace {
std::vector<MIDISource> sourcesOf(const std::vector<JackMidiClient::Endpoint>& endpoints) {
    std::vector<MIDISource> result;
    result.reserve(endpoints.size());
    for (const auto& endpoint : endpoints) result.push_back({endpoint.id, endpoint.name, endpoint.displayName});
    return result;
}

std::vector<JackMidiClient::Endpoint> endpointsOf(const std::vector<MIDISource>& sources) {
    std::vector<JackMidiClient::Endpoint> result;
    result.reserve(sources.size());
    for (const auto& source : sources) result.push_back({source.id, source.name, source.displayName});
    return result;
}
}  // namespace

std::vector<MIDISource> MIDISource::all() { return sourcesOf(JackMidiClient::presentSources()); }

// The old sources go back as endpoints, the client's present ones are the new set, and what listen
// returns becomes the result.
std::vector<MIDISource> connectEverySource(JackMidiClient& client, const std::vector<MIDISource>& replacing) {
    return sourcesOf(client.listen(endpointsOf(replacing), client.sources()));
}
