// A damaged analysis-cache entry: the bytes of the binary property list are decoded as the
// cache loads an entry, and a decoded analysis is then planned into a set between a
// well-formed analysed track and a track without analysis, as the set document plans it.

#include "FuzzSupport.h"
#include "SetPlanning.h"
#include "analysis/TrackAnalysis.h"

namespace {

Uuid entryId(std::uint8_t n) {
    Uuid id;
    id.bytes[15] = n;
    return id;
}

SetEntry entry(std::uint8_t n) {
    SetEntry entry;
    entry.id = entryId(n);
    entry.file = FileUrl::fromPath("/music/track" + std::to_string(n) + ".mp3");
    return entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TrackAnalysis stored;
    try {
        stored = decodedTrackAnalysis(FuzzSupport::text(data, size));
    } catch (const BinaryPropertyList::Failure&) {
        return 0;
    }
    static const TrackAnalysis wellFormed = SetPlanning::wellFormedAnalysis(124, 64);
    SetPlanning::plan(std::nullopt, {{entry(1), &wellFormed, 200},
                                     {entry(2), &stored, 200},
                                     {entry(3), nullptr, 200},
                                     {entry(4), &stored, std::nullopt}});
    return 0;
}
