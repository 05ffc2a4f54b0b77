#include "analysis/AudioDecoder.h"

#include "analysis/DSP.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace AudioDecoder {

namespace {

// The most frames per byte of file that output space is reserved for up front. Well above
// any music (about 3 for MP3, 1 for FLAC at 44.1 kHz), so real files never reallocate, while a
// header claiming hours in a small file cannot make the decoder ask for gigabytes before it has
// read a single frame; files that really do pack more (long silence in FLAC) just grow as they go.
constexpr double reservedFramesPerByte = 16;

std::size_t reservation(const AudioFileReader& file, double sampleRate) {
    const double ratio = sampleRate / file.sampleRate();
    const double expected = std::trunc(sampleRate * double(file.lengthFrames()) / file.sampleRate());
    const double plausible = std::ceil(double(file.fileBytes()) * reservedFramesPerByte * ratio);
    const double frames = std::min(expected, plausible) + double(chunkFrames);
    return std::size_t(std::max(frames, 0.0));
}

}  // namespace

double duration(std::string_view url) {
    const AudioFileReader file(url);
    return double(file.lengthFrames()) / file.sampleRate();
}

std::vector<std::vector<float>> decode(AudioFileReader& file, std::string_view url, double sampleRate, int channels,
                                       AudioConverter::Quality quality) {
    std::optional<AudioConverter> converter;
    try {
        converter.emplace(file.sampleRate(), file.channelCount(), file.channelMask(), sampleRate, channels, quality);
    } catch (const AudioConverter::Failure&) {
        throw AudioDecoderError::unsupportedFormat(std::string(url));
    }

    std::vector<std::vector<float>> input(std::size_t(file.channelCount()), std::vector<float>(std::size_t(chunkFrames)));
    std::vector<float*> pointers;
    for (std::vector<float>& channel : input) pointers.push_back(channel.data());

    std::vector<std::vector<float>> output(static_cast<std::size_t>(channels));
    const std::size_t reserved = reservation(file, sampleRate);
    for (std::vector<float>& channel : output) {
        channel.reserve(reserved);
        DSP::adviseHugePages(channel);
    }

    try {
        while (true) {
            std::int64_t frames = 0;
            try {
                frames = file.read(pointers.data(), chunkFrames);
            } catch (const AudioFileReader::Failure&) {
                // Damage at the very end (a cut-off download) keeps what came before it; damage
                // with more audio after it refuses the file rather than play part of it unsaid.
                if (file.secondsLeft() > tolerableLossSeconds) throw;
                break;
            }
            if (frames == 0) break;
            // A float file may hold NaN or infinite samples; the resampler would smear them and
            // the engine's filters would stay broken for the rest of the set.
            for (std::vector<float>& channel : input)
                for (std::int64_t i = 0; i < frames; ++i)
                    if (!std::isfinite(channel[std::size_t(i)])) channel[std::size_t(i)] = 0;
            converter->convert(pointers.data(), frames, output);
        }
        converter->finish(output);
    } catch (const AudioConverter::Failure& failure) {
        throw AudioDecoderError::conversionFailed(std::string(url), failure.what());
    }
    return output;
}

std::vector<float> decodeMono(std::string_view url, double sampleRate) {
    AudioFileReader file(url);
    return std::move(decode(file, url, sampleRate, 1, AudioConverter::Quality::medium).front());
}

PCMBuffer decodeStereo(std::string_view url, double sampleRate) {
    AudioFileReader file(url);
    PCMBuffer buffer;
    buffer.sampleRate = sampleRate;
    if (file.channelCount() == 1) {
        std::vector<float> mono = std::move(decode(file, url, sampleRate, 1, AudioConverter::Quality::high).front());
        buffer.channels = {mono, std::move(mono)};
    } else {
        buffer.channels = decode(file, url, sampleRate, 2, AudioConverter::Quality::high);
    }
    return buffer;
}

}  // namespace AudioDecoder
