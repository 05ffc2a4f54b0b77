#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// Reads the audio of one local file: the file's first audio stream, decoded to deinterleaved
// 32-bit float samples at the file's own sample rate and channel count. Encoder delay and end
// padding that the file records (gapless headers of MP3, edit lists of M4A) are removed here and
// nowhere else, so frame 0 is the first frame of the recorded audio for every caller, whatever
// rate it resamples to afterwards.
//
// Only local files are read: a plain path or a file: URL, never another scheme or any of the
// library's own protocols, and every file the container refers to must be local too.
// One thread uses an instance at a time; any number of instances may be open at once.
class AudioFileReader {
public:
    class Failure : public std::runtime_error {
    public:
        enum class Case {
            notLocal,  // a URL of another scheme, or a file: URL that names another host
            open,      // missing, not a regular file, unreadable, or no decodable audio in it
            read,      // reading or decoding failed part way; the reader is then at its end
        };
        Failure(Case c, std::string location, const std::string& message)
            : std::runtime_error(message), failureCase(c), location(std::move(location)) {}
        Case failureCase;
        std::string location;
    };

    // Opens `location` (a path, relative ones to the working folder, or a file: URL with an
    // empty or "localhost" host and percent-encoded path) and reads its header. Text that begins
    // like a URL (letters, then a colon) is taken as one, so "pipe:0" is refused rather than
    // read as a relative file name; name such a file by its absolute path. Throws Failure.
    explicit AudioFileReader(std::string_view location);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // The file's own sample rate (Hz) and channel count, both positive.
    double sampleRate() const;
    int channelCount() const;
    // Speaker positions of the channels as a bit mask in the library's native order (bit 0
    // front left, bit 1 front right, bit 2 front centre, …), 0 when the file does not say.
    std::uint64_t channelMask() const;

    // The length the header claims, in frames of the file's rate (0 when it claims none). Known
    // without decoding; files may hold more or fewer frames than this.
    std::int64_t lengthFrames() const;
    // Frames delivered by read() so far.
    std::int64_t positionFrames() const;
    // Size of the file on disk.
    std::uint64_t fileBytes() const;
    // The file-system path that was opened.
    const std::string& path() const;

    // Reads up to `maxFrames` consecutive frames into `channels[c][0 …]` (one array of at least
    // `maxFrames` floats per channel) and returns how many it wrote; 0 at the end of the file.
    // Throws Failure(read) when the file cannot be read or decoded any further, which includes
    // audio that ends before the length the container states (a file cut short). Frames read
    // before a failure are delivered first; the failure comes with the next call.
    std::int64_t read(float* const* channels, std::int64_t maxFrames);

    // How much audio the file holds past the frames read() delivered, in seconds: for telling
    // damage at the very end of a file from damage before more audio. Where the header states
    // the stream's length, that length less what was delivered; where it states none, the
    // reach of the packets that follow, read to the end of the file without being decoded
    // (infinite when the rest cannot be read or does not say how long it is). Afterwards
    // read() delivers nothing more.
    double secondsLeft();

private:
    struct State;
    std::unique_ptr<State> state_;
};
