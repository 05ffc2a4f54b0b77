#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

// Converts deinterleaved 32-bit float audio to another sample rate and channel count: a
// windowed-sinc resampler whose output is aligned with its input (output frame k is input time
// k ÷ output rate, with no filter delay), and a downmix to fewer channels by the usual speaker
// matrix, scaled so it cannot clip (two channels to one is their mean).
// One thread uses an instance at a time.
class AudioConverter {
public:
    enum class Quality {
        medium,  // a short filter, for analysis
        high,    // a long filter, for playback
        highest, // the SoX resampler at very high quality (28 bits), for the phone's stream
    };

    class Failure : public std::runtime_error {
    public:
        enum class Case {
            setUp,    // no converter between these formats
            convert,  // the converter rejected the samples
        };
        Failure(Case c, const std::string& message) : std::runtime_error(message), failureCase(c) {}
        Case failureCase;
    };

    // From `inputChannels` channels at `inputRate` (speaker positions `inputChannelMask` in the
    // reader's native order, 0 for the usual ones of that count) to `outputChannels` (1 or 2)
    // at `outputRate`. Both rates must be whole numbers of Hz. Throws Failure(setUp).
    AudioConverter(double inputRate, int inputChannels, std::uint64_t inputChannelMask, double outputRate,
                   int outputChannels, Quality quality);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    // Converts `frames` frames (`input[c]` points at channel c) and appends what comes out to
    // `output`, which holds one array per output channel. Throws Failure(convert).
    void convert(const float* const* input, std::int64_t frames, std::vector<std::vector<float>>& output);
    // Appends the output still held back for the last input frames. Call once, after the last
    // convert(). Throws Failure(convert).
    void finish(std::vector<std::vector<float>>& output);

private:
    struct State;
    std::unique_ptr<State> state_;
};
