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

    // A set tempo change: the output from the next pulled frame on follows the new ratio from
    // the source frame reached so far, so beats land on the new tempo's grid exactly. The
    // stream goes on without a gap: a stretcher seeked there at the new ratio takes over from
    // the running one over `retimeFadeFrames`. Allocates that stretcher (not for audio
    // blocks: a tempo change is an edit).
    void retime(double newRatio);

    static constexpr std::int64_t retimeFadeFrames = 1024;

    // A step of a tempo glide: the running stretcher takes the new ratio in place, with no
    // second stream and no allocation, so steps may come as often as blocks. The audio goes on
    // without a seam; its beats may land a few milliseconds off the new grid (the stretcher
    // has part of its input in flight at the old ratio) until `realign()`.
    void glide(double newRatio);
    // Puts the beats back exactly where the grid has them at the present ratio, the way
    // `retime` does (a stretcher seeked there takes over over `retimeFadeFrames`).
    void realign();

    std::shared_ptr<const PCMBuffer> source;
    double ratio;
    std::int64_t readFrame = 0;
    double inputPosition = 0;
    std::int64_t consumedFrames = 0;
    std::int64_t pendingDiscard = 0;
    std::int64_t chunkStart = 0, chunkEnd = 0;

private:
    float* const* read(std::int64_t frames);
    void swapStreams(StretchedSource& other);
    void switchStream(double newRatio);
    void fadeFromTail(float* const* destinations, std::int64_t frames);

    TimeStretchState* state_;
    Scratch input_;
    Scratch chunk_;
    // The source frame that output frame `pulled_` (counted from the last seek) plays:
    // anchor_ + pulled_ / ratio, kept exact across tempo changes.
    double anchor_ = 0;
    std::int64_t pulled_ = 0;
    // The stream that played before the last tempo change, faded out over the first output
    // frames after it.
    std::unique_ptr<StretchedSource> tail_;
    Scratch tailOutput_;
    std::int64_t fadeDone_ = 0;
};
