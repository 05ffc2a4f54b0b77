#pragma once

#include "analysis/PCMBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

struct TimeStretchState;

// Plays one decoded track at another tempo without changing its pitch. Each renderer voice
// owns one, with ratio = track tempo / set tempo, seeks it once, then pulls exactly the output
// frames it plays. Output is made in chunks of 256 frames; input is fed in whole frames whose
// running total follows 256 / ratio per chunk exactly, so the track never drifts off the grid.
// One thread at a time; pulling allocates nothing once the input buffers have grown.
class StretchedSource {
public:
    static constexpr std::int64_t chunkFrames = 256;

    // Per-channel work buffers, grown to the largest read and reused.
    class Scratch {
    public:
        explicit Scratch(size_t channels) : buffers_(channels) {}
        void reserve(std::int64_t frames);
        std::int64_t capacity() const { return capacity_; }
        float* channel(size_t c) { return buffers_[c].data(); }
        float* const* pointers() { return pointers_.data(); }
    private:
        std::vector<std::vector<float>> buffers_;
        std::vector<float*> pointers_;
        std::int64_t capacity_ = 0;
    };

    // ratio: output duration per input duration (track bpm / set bpm).
    StretchedSource(std::shared_ptr<const PCMBuffer> source, double ratio);
    ~StretchedSource();
    StretchedSource(const StretchedSource&) = delete;
    StretchedSource& operator=(const StretchedSource&) = delete;

    // The next output frame will be source frame `frame` (may lie before 0 or past the end:
    // those read as silence).
    void seek(std::int64_t frame);

    // Copies the next `frames` output frames into one destination per source channel.
    void pull(float* const* destinations, std::int64_t frames);

    // Makes the next 256 output frames in the chunk.
    void processChunk();

    // Makes output ahead until the first frame after the last seek is ready in the chunk, so
    // the first pull costs no more than a steady one. The output is the same either way.
    void preroll();

    // A set tempo change: later chunks take input at the new ratio; output in flight keeps
    // the old tempo.
    void retime(double newRatio);

    std::shared_ptr<const PCMBuffer> source;
    double ratio;
    std::int64_t readFrame = 0;
    double inputPosition = 0;
    std::int64_t consumedFrames = 0;
    std::int64_t pendingDiscard = 0;
    std::int64_t chunkStart = 0, chunkEnd = 0;

private:
    float* const* read(std::int64_t frames);

    TimeStretchState* state_;
    Scratch input_;
    Scratch chunk_;
};
