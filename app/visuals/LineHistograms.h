#pragma once

#include "app/visuals/FencedBuffers.h"
#include "app/visuals/VisualsModel.h"

#include <qopengl.h>

#include <array>
#include <cstdint>
#include <optional>

class QOpenGLFunctions_4_3_Core;

// Where the lines' points land, counted on the GPU every frame and read back for the framing:
// 512 counters, x then y bins (128 each over the canvas range −200 … 600) of where the points
// show, then of where the sketch draws them. Where the vertex stage has storage buffers, the
// point pass counts with atomic adds; elsewhere a second pass of the points adds one-pixel
// points into a 128 × 4 float target (exact below 2^24 points a bin). The counts of three
// frames are in flight at most; a frame finding none of the three read back counts nothing.
// The thread that draws, the visuals' context current.
class LineHistograms {
public:
    static constexpr int counters = 512;
    static constexpr GLuint storageBinding = 1;

    // The spans of one frame's counts (`LineFraming::span`): where the points show, and where
    // the sketch draws them.
    struct Spans {
        LineFraming::Bounds shown;
        LineFraming::Bounds drawn;
        bool operator==(const Spans&) const = default;
    };

    LineHistograms() = default;
    LineHistograms(const LineHistograms&) = delete;
    LineHistograms& operator=(const LineHistograms&) = delete;

    // `storage`: the point pass counts into a storage buffer; false: the counting pass.
    void prepare(QOpenGLFunctions_4_3_Core& gl, bool storage);
    void release(QOpenGLFunctions_4_3_Core& gl);
    bool storage() const { return storage_; }

    // Reads back every frame whose counts are done; the spans of one that counted nothing on
    // either axis leave the latest ones.
    void collect(QOpenGLFunctions_4_3_Core& gl);
    // Before a frame's point pass: takes a free histogram and zeroes it; with storage, binds it
    // (or, when none is free, a spare never read) at `storageBinding`. False when none was
    // free: this frame counts nothing.
    bool begin(QOpenGLFunctions_4_3_Core& gl);
    // Without storage, after `begin` gave true: binds the cleared counting target with its
    // viewport and additive blending, for the counting pass.
    void bindCountingTarget(QOpenGLFunctions_4_3_Core& gl);
    // After the frame's passes: starts the read-back of its counts.
    void end(QOpenGLFunctions_4_3_Core& gl);

    // The spans last measured; none until a frame's counts came back with points.
    const std::optional<Spans>& latest() const { return latest_; }
    // The counters last read back.
    const std::array<std::uint32_t, counters>& counts() const { return counts_; }
    // Frames whose counts came back so far.
    std::uint64_t framesRead() const { return framesRead_; }

private:
    void read(const std::byte* bytes);

    FencedBuffers buffers_{counters * sizeof(std::uint32_t)};
    bool storage_ = true;
    std::optional<int> slot_;
    GLuint spare_ = 0;
    GLuint countTexture_ = 0;
    GLuint countFramebuffer_ = 0;
    std::optional<Spans> latest_;
    std::array<std::uint32_t, counters> counts_{};
    std::uint64_t framesRead_ = 0;
};
