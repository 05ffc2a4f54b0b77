// The playback-recovery record found at launch: decoded, claimed for a resume and advanced to
// the moment of the launch, as the set document does; a record that decodes writes back to
// text that decodes to the same record.

#include "FuzzSupport.h"
#include "app/document/PlaybackRecovery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PlaybackRecovery record;
    try {
        record = PlaybackRecovery::decoded(FuzzSupport::text(data, size));
    } catch (const JsonCoding::Failure&) {
        return 0;
    }
    const AppConfig::Recovery config;
    for (const double now : {record.date, record.date + 30, 0.0, 1e9}) {
        if (const auto claimed = record.resumed(now, config)) (void)claimed->barAt(now, config.window);
    }
    FuzzSupport::require(PlaybackRecovery::decoded(record.encoded()) == record, "a written record reads back alike");
    return 0;
}
