#pragma once

#include "platform/AudioConverter.h"
#include "platform/AudioFileReader.h"
#include "analysis/AudioDecoderError.h"
#include "analysis/PCMBuffer.h"

#include <string_view>
#include <vector>

// Turns an audio file (MP3, WAV, AIFF, FLAC, M4A or anything else the file reader opens) into
// 32-bit float samples at a rate the caller chooses, whole and in memory. The analysis decodes
// one channel at its own rate, the engine's source cache two channels at the playback rate; both
// go through the same reader and the same delay-free resampler, so a beat found in the analysis
// decode falls on the same instant in the playback decode.
//
// `url` is a file: URL or a plain path of a local file. Failures to open (missing, not local, not
// audio) are the reader's own `AudioFileReader::Failure`, passed on unchanged; failures to convert
// are `AudioDecoderError`. A read error with at most 5 seconds of the file left ends the decode
// there instead (a cut-off download still decodes); one earlier is thrown as it came. How much
// is left is the header's length less what was read, or, where the header states no length,
// how far the rest of the file reaches (`AudioFileReader::secondsLeft`).
//
// Free functions without shared state: any thread, several at once.
namespace AudioDecoder {

// Frames read and converted per step.
inline constexpr std::int64_t chunkFrames = 65536;
// A read error this close to the end (seconds) counts as the end of the file.
inline constexpr double tolerableLossSeconds = 5;

// The header's length in seconds: its frame count over its sample rate. Decodes nothing.
double duration(std::string_view url);

// One channel at `sampleRate` (the file's channels mixed down), medium resampling quality.
std::vector<float> decodeMono(std::string_view url, double sampleRate);

// Two channels at `sampleRate`, high resampling quality: a one-channel file gives the same
// samples in both, a file with more than two is mixed down to two. `sampleRate` of the result is
// the one asked for.
PCMBuffer decodeStereo(std::string_view url, double sampleRate);

// The decode loop on a file already opened: `channels` (1 or 2) arrays at `sampleRate`. The
// length is whatever the whole file converts to (about sampleRate × its duration), not the
// header's claim; `url` only goes into errors.
std::vector<std::vector<float>> decode(AudioFileReader& file, std::string_view url, double sampleRate, int channels,
                                       AudioConverter::Quality quality);

}  // namespace AudioDecoder
