#pragma once

#include "config/AppConfig.h"
#include "engine/SetRenderer.h"
#include "engine/SharedState.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class SourceCache;

// The body of a set player's producer thread: takes the commands the player queued, keeps one
// SetRenderer positioned on the set timeline and renders the layout block by block ahead of
// the device into the shared ring. Seeks flush the ring; moves are scheduled at the next bar
// line not yet rendered; a layout or tempo change flushes while stopped and re-bases the
// position through the jump ring while playing, so audio already buffered is never discarded
// while the set sounds.
//
// While playing, a new tempo is a target: only the newest one counts, and it is taken at once
// unless a step was taken since the last block rendered (then with the next block), so a
// tempo knob turned a thousand times a second costs at most one step per block. Each step
// glides the voices to the new tempo in place (no second stream, no allocation); once no step
// came for `settleSeconds`, or after `realignSeconds` of steps, the voices are put back on
// the beat grid exactly.
class Producer {
public:
    Producer(std::shared_ptr<SharedState> shared, const AppConfig::Playback& config, std::shared_ptr<SourceCache> sources);

    // Runs until shared.running turns false.
    void run();

    // One pass of the loop: takes the queued commands and renders at most one block. False
    // when there was nothing to render (no layout, full ring, or a jump that must wait).
    bool step();

    // The first bar line strictly after frame `position`, for `framesPerBar` frames a bar.
    static std::int64_t nextBarLine(std::int64_t position, double framesPerBar);

    // A glide is put back on the grid this long after its last step, and at the latest this
    // long after its first step since the voices were last on the grid.
    static constexpr double settleSeconds = 0.25;
    static constexpr double realignSeconds = 2;

private:
    struct PendingJump {
        std::int64_t trigger = 0;  // the bar line where it happens, on the renderer's timeline
        std::int64_t target = 0;
    };

    void perform(const SharedState::Command& command);
    void takeTarget();
    void realignWhenDue();
    void retime(const SetLayout& layout);
    void follow(std::int64_t moved);
    void flush(std::int64_t frame);
    void waitForJumpRoom();
    bool jumpRingFull() const;
    void dropPendingJump();

    std::shared_ptr<SharedState> shared_;
    AppConfig::Playback config_;
    std::shared_ptr<SourceCache> sources_;
    std::vector<float> left_, right_;
    std::unique_ptr<SetRenderer> renderer_;
    std::optional<PendingJump> jump_;
    bool batchStarted_ = false;
    bool fadesIn_ = false;
    // The newest layout of another tempo, waiting for the next block (while playing).
    std::optional<SetLayout> target_;
    // Frames rendered so far, the clock of glides: when the last glide step came, and when the
    // first step since the voices were last on the grid came.
    std::int64_t rendered_ = 0;
    std::int64_t lastGlideStep_ = 0;
    std::int64_t glideSince_ = 0;
    bool glidedThisBlock_ = false;
};
