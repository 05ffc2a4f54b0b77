#pragma once

#include <optional>

// When the frames of one playback stream are heard, as the sound server's readings of its
// played position show it. Frames are counted as they are written, from the stream's start.
//
// Between readings the frames play back to back at the stream's rate, so one number says
// when each is heard: the host time at which frame 0 would have been heard had every frame
// played without a break (the origin); frame n is heard at origin + n / rate. A dropout (the stream ran dry, the server
// stalled, a device missed its cycles) plays silence in between, and every frame after it is
// heard that much later: the origin moves there in one step. It never glides, so what follows
// the stream (a MIDI clock, a beat grid) keeps the music's tempo and only waits out the
// silence, and a reading that puts the origin less than `steadySeconds` away leaves it where
// it is: readings scatter by a millisecond or so (the server stamps each one a little after
// taking it), and a device whose clock runs apart from the host's moves the origin in small
// steps.
//
// The server's interpolated latency is no reading: after a dropout it goes on from before it
// for seconds and settles slowly, which is why only raw readings move the origin here.
//
// Not thread-safe: the stream's event thread makes every call.
class HeardTimeline {
public:
    // A reading this close to the origin leaves it where it is.
    static constexpr double steadySeconds = 0.0015;

    explicit HeardTimeline(double rate);

    // Host seconds at which frame `frame` is heard; nullopt before anything was read or guessed.
    std::optional<double> heardAt(double frame) const;

    // A reading of the server, taken while the stream played: frame `frame` (fractional) was
    // heard at host time `at`. The first reading, and the first after a guess or a dropout,
    // is taken as it stands; otherwise the origin moves once two readings in a row agree
    // that it lies elsewhere (one reading alone may be stamped late), to the earlier of them.
    void read(double frame, double at);

    // Before the first reading (the stream starts or resumes): frame `frame` is heard at about
    // host time `at`. Taken only while nothing is known; the next reading replaces it.
    void guess(double frame, double at);

    // The stream ran dry at frame `frame`, noticed at host time `now`, with the device
    // `latency` seconds behind what it takes now: no frame from there on is heard before
    // now + latency. The next reading is taken as it stands.
    void ranDry(double frame, double now, double latency);

    // Forgets everything: a new stream, or a flushed one that starts afresh.
    void reset();

private:
    const double rate_;
    std::optional<double> origin_;
    bool provisional_ = false;            // guessed or after a dropout: the next reading stands
    std::optional<double> lastReading_;   // origin the last reading gave, while it differed
};
