#pragma once

#include "config/AppConfig.h"
#include "engine/SetRenderer.h"
#include "engine/SharedState.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

class SourceCache;

// The body of a set player's producer thread: takes the commands the player queued, keeps one
// SetRenderer positioned on the set timeline and renders the layout block by block ahead of
// the device into the shared ring. Seeks flush the ring; moves are scheduled at the next bar
// line not yet rendered; a layout or tempo change flushes while stopped and re-bases the
// position through the jump ring while playing, so audio already buffered is never discarded
// while the set sounds.
//
// A playing set's position moves only through entries that can sound: while an entry heard
// at the position has no beat grid yet (its analysis runs) or no decoded audio yet, the
// producer renders nothing there and holds, so the position stays and, at a start, the
// player stays starting until the set can sound from where Play was pressed. A move that
// comes meanwhile takes effect at once. A held position (and one not rendered from yet, just
// sought) holds the music, not the bar: a layout that comes meanwhile (analyses finishing,
// tracks added, removed or failing) moves it with the entry it stands on, to the same offset
// into that entry (`SetLayout::followed`), where a position that plays on keeps to the
// renderer's rule; a move waiting for its bar line goes to the music it was meant for, too.
// A file that fails to decode is told through `SharedState::unreadable` (found as soon as it
// is prefetched); the position holds before it until a layout without it comes. (The renderer
// itself renders an entry that cannot sound as silence; the hold is the player's rule.) While
// it holds, `SharedState::holding` says so.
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
    // when there was nothing to render (no layout, full ring, a jump that must wait, or an
    // entry at the position that cannot sound yet).
    bool step();
    // Whether the last step held for an entry that cannot sound yet.
    bool isHolding() const { return holding_; }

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
    // Where the music at `frame` of `older` lies in `newer` (SetLayout::followed), as a frame.
    std::optional<std::int64_t> followed(const SetLayout& older, const SetLayout& newer, std::int64_t frame) const;
    // A held position follows the music it stands on into `layout`; false (nothing done) when
    // it is not held, or the music there cannot be found in `layout` or stays where it is.
    bool followHeld(const SetLayout& layout);
    // A move waiting for its bar line goes where the music it was meant for lies in `layout`.
    void followJump(const SetLayout& layout);
    void setHolding(bool holding);
    void flush(std::int64_t frame);
    void waitForJumpRoom();
    bool jumpRingFull() const;
    void dropPendingJump();
    void reportUnreadable();

    std::shared_ptr<SharedState> shared_;
    AppConfig::Playback config_;
    std::shared_ptr<SourceCache> sources_;
    std::vector<float> left_, right_;
    std::unique_ptr<SetRenderer> renderer_;
    std::optional<PendingJump> jump_;
    bool batchStarted_ = false;
    bool fadesIn_ = false;
    // The last step held for an entry that cannot sound yet; whether it held while sounding.
    bool holding_ = false;
    bool heldSounding_ = false;
    // Nothing was rendered from the position since the renderer was made or the ring flushed.
    bool unrendered_ = true;
    // Files told as unreadable since the last layout.
    std::unordered_set<FileUrl> reported_;
    // The newest layout of another tempo, waiting for the next block (while playing).
    std::optional<SetLayout> target_;
    // Frames rendered so far, the clock of glides: when the last glide step came, and when the
    // first step since the voices were last on the grid came.
    std::int64_t rendered_ = 0;
    std::int64_t lastGlideStep_ = 0;
    std::int64_t glideSince_ = 0;
    bool glidedThisBlock_ = false;
};
