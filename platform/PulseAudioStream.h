#pragma once

#include "platform/HeardTimeline.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

// One playback stream on one sink, fed by a render function on the stream's own event
// thread. The stream plays in the sink's own channel layout and sample format, so the server
// neither remixes nor moves it: when its sink goes away the stream fails instead of playing
// somewhere else. The server converts the stream's rate to the sink's.
//
// When each frame is heard comes from the server's readings of the played position
// (HeardTimeline), asked for every tenth of a second while the stream plays.
//
// The event thread asks for real-time scheduling when the program enabled it
// (RealtimeScheduling::renderPriority), before the stream's first request.
//
// open, close, pause and resume come from one control thread at a time (the owner
// serialises them); they wait for the server. The render function is never called after
// pause or close has returned.
class PulseAudioStream {
public:
    // Largest frame count of one render call.
    static constexpr std::int64_t maxFrames = 512;

    // Fills `frames` frames of left and right. heardTicks: host ticks (nanoseconds of the
    // monotonic clock) at which the first frame will be heard, or 0 when not yet known.
    using Render = std::function<void(float* left, float* right, std::int64_t frames, std::uint64_t heardTicks)>;

    explicit PulseAudioStream(Render render);
    ~PulseAudioStream();
    PulseAudioStream(const PulseAudioStream&) = delete;
    PulseAudioStream& operator=(const PulseAudioStream&) = delete;

    // Closes any open stream, then plays on the sink with that index at `rate`, left on device
    // channel `leftChannel` and right on `rightChannel` (-1: nowhere; every other channel
    // silent). Returns 0 or the server's error code.
    int open(std::uint32_t sinkIndex, double rate, int leftChannel, int rightChannel);
    void close();
    // Stops asking for audio and drops what is buffered; resume plays on.
    int pause();
    int resume();

    // Whether a stream is open and the server ended it (its sink went away, the server quit).
    bool failed() const;

private:
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    void fill(std::size_t bytes);
    void takeReading();
    void ranDry();
    bool connect();
    void closeLocked();
    int cork(bool corked);

    Render render_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::atomic<bool> failed_{false};
    bool paused_ = false;
    double rate_ = 0;
    // Below: the event thread's, or the control thread's while it holds the loop's lock.
    std::optional<HeardTimeline> heard_;
    std::int64_t written_ = 0;  // frames written since the stream was opened
    // The server's write index in frames minus `written_` (a flush moves it), once read.
    std::optional<double> serverAhead_;
    double sinkLatency_ = 0;     // seconds, as last read
    double lastRequest_ = 0;     // host seconds of the last timing request
    int channels_ = 0, left_ = -1, right_ = -1;
    std::vector<float> leftBuffer_, rightBuffer_;
};
