#pragma once

#include "config/AppConfig.h"
#include "config/FileUrl.h"
#include "set/SetLayout.h"
#include "platform/AudioFileWriter.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class SourceCache;

// Renders a whole set offline, faster than real time, into one stereo audio file: WAV with
// 24-bit integer samples or AAC in an M4A file. The same renderer and compressor as live
// playback make the sound, so the file is the set as the main output plays it with the
// chosen compressor setting, aligned with the set's start and exactly the set's length.
namespace SetExporter {

enum class Format { wav, aac };

// A refusal before anything is written: the caller passed values the export cannot honour.
class Failure : public std::runtime_error {
public:
    enum class Case {
        fileType,    // the destination's extension does not name a file of the format
        parameters,  // amount, tempo, rate, block size or length out of range
    };
    Failure(Case c, const std::string& message) : std::runtime_error(message), failureCase(c) {}
    Case failureCase;
};

// A file of the set that could not be read when its entry was to be rendered (moved, deleted,
// unmounted or damaged since it was analysed), or whose audio is no longer as long as its
// analysis measured (cut, or another file put in its place): the export stops there rather
// than render silence or other music for it. `cause` is the decoder's error, or the length's.
class SourceFailure : public std::runtime_error {
public:
    SourceFailure(FileUrl file, std::exception_ptr cause);
    FileUrl file;
    std::exception_ptr cause;
};

// The file name extensions (lower case, no dot) of a format's files: "wav" and "wave" for
// wav, "m4a" for aac. Matched without regard to case.
const std::vector<std::string>& extensions(Format format);

// How the writer is set up for a format: two channels at `sampleRate`; wav as little-endian
// interleaved signed integers of the export record's `wavBitDepth` (16 or 24), aac at its
// `aacBitRate` with the encoder's defaults for the rest. Throws Failure(parameters) for a
// bit depth the writer cannot produce.
struct Settings {
    AudioFileWriter::Format writerFormat = AudioFileWriter::Format::wav24;
    double sampleRate = 44100;
    int channels = 2;
    std::int64_t bitRate = 0;  // bit/s; 0 for PCM
    bool operator==(const Settings&) const = default;
};
Settings settings(Format format, double sampleRate, const AppConfig::Export& config);

// Fraction done (0 to 1, rising); may throw to cancel, and the export rethrows that very error.
using Progress = std::function<void(double fraction)>;

// Renders `layout` into the file at `url`. The set is rendered block by block (`blockFrames`
// of the playback record) through a compressor whose targets come from `compressorAmount`
// (0…1: up to 12 dB of drive and a bus slope up to 0.6) and `antiPumping`; the compressor's
// look-ahead delay is rendered past the end and dropped at the start, so the file holds
// exactly round(sampleRate × set seconds) frames. `progress` gets frames written / total
// after each block (the last call is exactly 1) and is never called for an empty set, which
// gives a valid file without audio frames.
//
// The file is written under a temporary name in the destination's folder and renamed over
// `url` only when complete: any failure (a refusal, the writer's error, a write error, the
// progress callback's error) removes only that temporary file, so an existing file at `url`
// stays as it was. Runs on the calling thread; `sources` may be shared with other users.
// Throws Failure before touching the disk when the extension of `url` does not belong to
// `format`, the amount lies outside 0…1, the tempo is not positive, the block size lies
// outside 1…2³²−1 or the length does not fit; otherwise SourceFailure for the first file the
// render needs and cannot read, Files::Failure, AudioFileWriter::Failure or the callback's
// error.
//
// The voices of the set's entries are rendered by `workers` threads (below 1: one per core
// available) ahead of the mix, at most 60 s of rendered voices per worker waiting to be mixed;
// the mix, the compressor and the writer run on the calling thread, which is where progress
// is reported and a cancellation stops every worker after the block it is rendering. The
// file is the same to the sample whatever the number of workers. (Blocking decodes of the
// source cache are not interrupted.)
// (`export` itself is a keyword.)
void export_(const SetLayout& layout, Format format, const FileUrl& url, std::shared_ptr<SourceCache> sources,
             float compressorAmount, bool antiPumping, const AppConfig::Playback& playback,
             const AppConfig::Export& config, const Progress& progress, int workers = 0);

}  // namespace SetExporter
