/*
 * Turns blocks of interleaved stereo samples into Opus packets through a resampler and one queue.
 * The caller fills the input block, calls `convert`, then calls `encode` for as long as `hasFrame`
 * holds. `convert` appends 48 kHz samples to `pending_`, and `encode` reads them from
 * `encodedSamples_` on, moving only that index. The used samples are removed at the next
 * `convert`, so a block's output need not match a whole number of Opus frames.
 */
#include "app/remote/RemoteAudioEncoder.h"

#include "platform/AudioConverter.h"
#include "remote/OpusEncoderSet.h"

#include <opus.h>

#include <cmath>

namespace {

constexpr double opusRate = 48000;

// Whole samples per channel in `seconds` at `rate`; fewer than one is no format to stream.
std::size_t wholeFrames(double rate, double seconds) {
    const double frames = std::floor(rate * seconds);
    // Written as a negation so that a NaN product is refused too. The upper bound keeps the count
    // within an `int`, to which the constructor casts it. At 0.02 s, 44100 Hz gives 882 and 48000
    // Hz gives 960.
    if (!(frames >= 1) || frames > 1e9)
        throw RemoteAudioEncoder::Failure(RemoteAudioEncoder::Failure::Case::format, 0, "the remote stream's frames hold no samples");
    return static_cast<std::size_t>(frames);
}

}  // namespace

RemoteAudioEncoder::Failure::Failure(Case c, std::int32_t code_, const std::string& message)
    : std::runtime_error(message), failureCase(c), code(code_) {}

RemoteAudioEncoder::RemoteAudioEncoder(double sampleRate, const AppConfig::Remote& config, std::int64_t bitRate)
    : blockFrames_(wholeFrames(sampleRate, config.frameSeconds)), frameSize_(static_cast<int>(wholeFrames(opusRate, config.frameSeconds))) {
    int error = OPUS_OK;
    encoder_ = opus_encoder_create(static_cast<opus_int32>(opusRate), 2, OPUS_APPLICATION_AUDIO, &error);
    // The destructor does not run for an object whose constructor throws, so this raw pointer is
    // released by hand before each `throw` below.
    if (!encoder_ || error != OPUS_OK) {
        if (encoder_) opus_encoder_destroy(encoder_);
        encoder_ = nullptr;
        throw Failure(Failure::Case::encoder, error, std::string("no Opus encoder: ") + opus_strerror(error));
    }
    for (const auto& [request, value] : {std::pair{OPUS_SET_BITRATE_REQUEST, static_cast<std::int32_t>(bitRate)},
                                         std::pair{OPUS_SET_SIGNAL_REQUEST, OPUS_SIGNAL_MUSIC}, std::pair{OPUS_SET_COMPLEXITY_REQUEST, 10}}) {
        const std::int32_t result = ravelmint_opus_encoder_set(encoder_, request, value);
        if (result != OPUS_OK) {
            opus_encoder_destroy(encoder_);
            encoder_ = nullptr;
            throw Failure(Failure::Case::encoder, result, std::string("the Opus encoder refused a setting: ") + opus_strerror(result));
        }
    }
    try {
        converter_ = std::make_unique<AudioConverter>(sampleRate, 2, 0, opusRate, 2, AudioConverter::Quality::highest);
    } catch (const AudioConverter::Failure& failure) {
        opus_encoder_destroy(encoder_);
        encoder_ = nullptr;
        throw Failure(Failure::Case::format, 0, failure.what());
    }
    input_.resize(2 * blockFrames_);
    left_.resize(blockFrames_);
    right_.resize(blockFrames_);
    output_.assign(2, {});
    // The converter hands out its output in uneven pieces (up to about two blocks' worth).
    for (auto& channel : output_) channel.reserve(4 * blockFrames_);
    pending_.reserve(8 * blockFrames_ + frameSamples());
    packet_.assign(maxPacketBytes, 0);
}

RemoteAudioEncoder::~RemoteAudioEncoder() {
    if (encoder_) opus_encoder_destroy(encoder_);
}

bool RemoteAudioEncoder::convert() {
    // What was encoded goes; less than a frame stays for the next block.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(encodedSamples_));
    encodedSamples_ = 0;
    for (std::size_t i = 0; i < blockFrames_; ++i) {
        left_[i] = input_[2 * i];
        right_[i] = input_[2 * i + 1];
    }
    // Clearing keeps each channel's reserved memory for reuse.
    for (auto& channel : output_) channel.clear();
    const float* channels[2] = {left_.data(), right_.data()};
    try {
        converter_->convert(channels, static_cast<std::int64_t>(blockFrames_), output_);
    } catch (const AudioConverter::Failure&) {
        // Nothing of this block has reached `pending_` yet, so the samples left from earlier
        // blocks stay intact.
        return false;
    }
    const std::size_t frames = output_[0].size();
    for (std::size_t i = 0; i < frames; ++i) {
        pending_.push_back(output_[0][i]);
        pending_.push_back(output_[1][i]);
    }
    return true;
}

bool RemoteAudioEncoder::setBitRate(std::int64_t bitRate) {
    return ravelmint_opus_encoder_set(encoder_, OPUS_SET_BITRATE_REQUEST, static_cast<std::int32_t>(bitRate)) == OPUS_OK;
}

std::span<const std::uint8_t> RemoteAudioEncoder::encode() {
    // Opus counts the frame size per channel, so 960 here reads 1920 floats; with fewer waiting it
    // would read past the end.
    const opus_int32 length = opus_encode_float(encoder_, pending_.data() + encodedSamples_, frameSize_, packet_.data(),
                                                static_cast<opus_int32>(packet_.size()));
    // Advanced before the result is checked, so a frame Opus rejects is not tried again and a loop
    // on `hasFrame` still ends.
    encodedSamples_ += frameSamples();
    if (length <= 0) return {};
    return std::span<const std::uint8_t>(packet_.data(), static_cast<std::size_t>(length));
}
