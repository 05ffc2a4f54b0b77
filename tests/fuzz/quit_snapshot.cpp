// The quit snapshot kept in the user defaults from quit to launch: decoded, matched against
// the set being opened, and written back to text that decodes to the same snapshot.

#include "FuzzSupport.h"
#include "app/document/PlaybackRecovery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QuitSnapshot snapshot;
    try {
        snapshot = QuitSnapshot::decoded(FuzzSupport::text(data, size));
    } catch (const JsonCoding::Failure&) {
        return 0;
    }
    (void)snapshot.of(FileUrl::fromPath("/home/dj/Sets/Friday.ravelmint"));
    (void)snapshot.of(snapshot.set);
    FuzzSupport::require(QuitSnapshot::decoded(snapshot.encoded()) == snapshot, "a written snapshot reads back alike");
    return 0;
}
