#pragma once

#include "config/AppConfig.h"

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct OpusEncoder;
class AudioConverter;

// The audio streamer's signal path for one block at a time: a block of interleaved stereo
// floats at the playback rate, converted to 48 kHz at the converter's highest quality, then
// encoded in Opus frames of `frameSeconds` (music, complexity 10). Everything is made once and
// reused, so a block costs no allocation once the first few have passed. One thread uses it.
class RemoteAudioEncoder {
public:
    class Failure : public std::runtime_error {
    public:
        enum class Case {
            encoder,  // the Opus encoder could not be made or set up; `code` holds Opus's error
            format,   // no converter or buffers for these formats
        };
        Failure(Case c, std::int32_t code, const std::string& message);
        Case failureCase;
        std::int32_t code;
    };

    // The largest packet a frame is encoded into, bytes.
    static constexpr std::size_t maxPacketBytes = 4000;

    // For audio at `sampleRate`, starting at `bitRate`. Throws `Failure`.
    RemoteAudioEncoder(double sampleRate, const AppConfig::Remote& config, std::int64_t bitRate);
    ~RemoteAudioEncoder();
    RemoteAudioEncoder(const RemoteAudioEncoder&) = delete;
    RemoteAudioEncoder& operator=(const RemoteAudioEncoder&) = delete;

    // Where the next block goes: `sampleRate` × `frameSeconds` frames (882 at 44.1 kHz),
    // interleaved left, right.
    std::span<float> block() { return input_; }

    // Converts the block and keeps the result for `encode`. False when the converter failed
    // (the block is lost).
    bool convert();

    // Whether a whole frame waits to be encoded.
    bool hasFrame() const { return pending_.size() - encodedSamples_ >= frameSamples(); }

    // Sets the encoder's bit rate; false when Opus refuses it (the rate stays as it was).
    bool setBitRate(std::int64_t bitRate);

    // Encodes the oldest waiting frame (`hasFrame` must hold) and returns its packet, valid
    // until the next call; empty when encoding failed (the frame is used up all the same).
    std::span<const std::uint8_t> encode();

    // Samples per channel of one Opus frame (960).
    int frameSize() const { return frameSize_; }

private:
    std::size_t frameSamples() const { return 2 * static_cast<std::size_t>(frameSize_); }

    const std::size_t blockFrames_;
    const int frameSize_;
    OpusEncoder* encoder_ = nullptr;
    std::unique_ptr<AudioConverter> converter_;
    std::vector<float> input_;
    std::vector<float> left_, right_;
    std::vector<std::vector<float>> output_;
    std::vector<float> pending_;        // converted samples, interleaved; the first `encodedSamples_` are used
    std::size_t encodedSamples_ = 0;
    std::vector<std::uint8_t> packet_;
};
