#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

// Encodes planar float samples into an audio file on the local disk: 16- or 24-bit PCM WAV,
// 16-bit PCM AIFF, FLAC, MP3 or AAC in an M4A container. The mix export and the test fixtures
// use it; one thread drives an instance from construction to finish(). A WAV file whose audio
// outgrows the 4 GiB a RIFF header can count is finished as RF64.
//
// The file is written at the given path directly and is complete only after finish()
// returns. Callers that must never leave half a file behind where a user's file was write to
// a temporary path in the same folder and rename it afterwards. The path is always a plain
// file-system path, never a URL: a name such as "pipe:1" or "http://x" names a file.
class AudioFileWriter {
public:
    enum class Format { wav16, wav24, aiff16, flac, mp3, aacM4a };

    class Failure : public std::runtime_error {
    public:
        enum class Case {
            open,    // bad parameters, unsupported by the encoder, or the file cannot be created
            encode,  // the encoder rejected samples
            write,   // writing to the file failed, or the writer was used after finish()
        };
        Failure(Case c, const std::string& message) : std::runtime_error(message), failureCase(c) {}
        Case failureCase;
    };

    // Creates (or truncates) the file at `path` and writes its header. `sampleRate` in Hz and
    // `channels` (>= 1) describe the samples passed to write(). `bitRate` in bit/s applies to
    // mp3 and aacM4a; 0 picks 192,000 for mp3 and 256,000 for AAC. The encoder is set up
    // before the file is touched, so parameters it cannot take fail with `open` and leave any
    // existing file alone. Throws Failure.
    AudioFileWriter(const std::filesystem::path& path, Format format, double sampleRate, int channels,
                    std::int64_t bitRate = 0);
    // Without a successful finish(): closes and deletes the partial file.
    ~AudioFileWriter();

    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // Appends `frames` frames; `planar[c]` points at `frames` samples of channel c, nominally
    // in -1…1 (PCM formats clip outside). Any count is fine: samples are gathered into the
    // encoder's frame size internally. Throws Failure (`encode` or `write`).
    void write(const float* const* planar, std::int64_t frames);

    // Encodes what is buffered, drains the encoder, writes the trailer and closes the file.
    // A second call does nothing. Throws Failure; after a failure the destructor deletes the
    // file.
    void finish();

    // Frames accepted by write() so far.
    std::int64_t framesWritten() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
