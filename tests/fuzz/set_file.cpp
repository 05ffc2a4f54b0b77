// A set file as the set document opens it: decoded, then planned with the tracks analysed in
// turn (every third entry without an analysis, as while it is still being analysed) and its
// layout read. A file that decodes writes back to bytes that decode to the same set.

#include "FuzzSupport.h"
#include "SetPlanning.h"
#include "set/SetFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SetFile file;
    try {
        file = SetFile::decode(FuzzSupport::text(data, size));
    } catch (const JsonCoding::Failure&) {
        return 0;
    } catch (const SetFile::Failure&) {
        return 0;
    }
    static const TrackAnalysis analyses[] = {SetPlanning::wellFormedAnalysis(124, 64), SetPlanning::wellFormedAnalysis(128, 96)};
    std::vector<SetPlanning::Track> tracks;
    for (std::size_t i = 0; i < file.entries.size(); ++i)
        tracks.push_back({file.entries[i], i % 3 == 2 ? nullptr : &analyses[i % 2], 180, i % 5 == 4});
    SetPlanning::plan(file.bpm, tracks);

    std::string written;
    try {
        written = file.encoded();
    } catch (const JsonCoding::Failure&) {
        FuzzSupport::require(false, "a decoded set file can be written");
    }
    FuzzSupport::require(SetFile::decode(written) == file, "a written set file reads back as the same set");
    return 0;
}
