#pragma once

#include "app/remote/RemoteAudioEncoder.h"
#include "app/remote/RemoteAudioSink.h"
#include "app/remote/RemoteControlStreamer.h"
#include "config/AppConfig.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// Streams the engine's mixed output to the listening phone: one thread ("Ravelmint remot",
// default priority) reads the engine's tap with the device output muted, converts it from the
// playback rate to 48 kHz, encodes it in 20 ms stereo Opus frames and hands every packet, with
// its number and RTP time stamp, to the peer it carries. From the phone's reports of the
// packets it has played, the bit-rate ladder (`RemoteBitRate`) lowers or raises the rate, and
// packets are withheld while the phone lags more than `audioBacklogSeconds` behind.
//
// The remote control makes one when listening starts, hands it every new peer (`carry`), passes
// on the phone's reports (`heard`) and stops it when listening ends. A tap that cannot be
// reached is tried again every `tapRetryDelay`, and so is one whose stream ended. An Opus or
// resampler failure while streaming skips that frame (logged at most once a second). While the
// thread runs, the computer does not sleep (the activity "Streams a set to the remote
// control").
class RemoteStreamer final : public RemoteControlStreamer {
public:
    // `encoder` (with Opus's error code) or `format`.
    using Failure = RemoteAudioEncoder::Failure;

    // Starts streaming from the tap socket at `tapSocketPath`, whose audio runs at `sampleRate`,
    // to `peer` (none: encode only). Throws `Failure`; then no thread runs.
    RemoteStreamer(std::string tapSocketPath, double sampleRate, AppConfig::Remote config, std::shared_ptr<RemoteAudioSink> peer);
    // Stops streaming, without waiting for the thread.
    ~RemoteStreamer() override;
    RemoteStreamer(const RemoteStreamer&) = delete;
    RemoteStreamer& operator=(const RemoteStreamer&) = delete;

    // The next frame goes to `peer` (or nowhere), numbered from 0 again with the ladder at its
    // top; the phone's last report is forgotten. The RTP time stamp runs on.
    void carry(std::shared_ptr<RemoteAudioSink> peer) override;

    // The phone has played packet `packet`.
    void heard(std::int64_t packet) override;

    // Ends streaming: the tap reader is closed at once (the engine's device output plays
    // again), no reader connects after this, and the thread ends by itself after its pause of
    // `tapRetryDelay`.
    void stop() override;

    // Waits up to `timeout` for the thread to end after `stop`; true once it has.
    bool waitUntilEnded(std::chrono::milliseconds timeout) const;

private:
    struct Shared;
    struct Work;
    std::shared_ptr<Shared> shared_;
};
