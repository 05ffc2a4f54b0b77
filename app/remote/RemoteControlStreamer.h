#pragma once

#include "app/remote/RemoteAudioSink.h"

#include <cstdint>
#include <memory>

// What the remote control asks of the audio streamer of one listening period: `RemoteStreamer`
// is the real one, tests hand in one that records the calls. Main thread.
class RemoteControlStreamer {
public:
    virtual ~RemoteControlStreamer() = default;
    // The next packets go to `peer` (none: encoded and dropped), numbered afresh.
    virtual void carry(std::shared_ptr<RemoteAudioSink> peer) = 0;
    // The phone has played packet `packet`.
    virtual void heard(std::int64_t packet) = 0;
    // Ends streaming: the tap is let go and the engine's device output plays again.
    virtual void stop() = 0;
};
