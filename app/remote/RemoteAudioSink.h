#pragma once

#include <cstdint>
#include <span>

// Where the audio streamer sends each encoded Opus packet: the phone's peer, which picks the
// path the phone asked for. Both calls come from the streamer's thread.
class RemoteAudioSink {
public:
    virtual ~RemoteAudioSink() = default;

    // True when the phone takes its audio on the "audio" data channel (then its reports of
    // played packets measure its lag), false for the media track.
    virtual bool audioByChannel() const = 0;

    // Sends one packet (at most 4000 bytes) with its number and RTP time stamp; dropped
    // without notice while the chosen path is not open.
    virtual void sendAudio(std::span<const std::uint8_t> packet, std::uint32_t number, std::uint32_t timestamp) = 0;
};
