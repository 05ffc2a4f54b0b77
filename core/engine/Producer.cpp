#include "engine/Producer.h"

#include "engine/SourceCache.h"

#include "platform/RealtimeScheduling.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Every change the producer waits for wakes it (SharedState::producerWake); the time-out is
// only a safety net for a wake-up that never comes (a render thread that stopped mid-pass).
constexpr double wakeTimeoutSeconds = 0.05;
// While held, how often it looks again whether the entry can sound: a decode that ends wakes
// nobody.
constexpr double holdPollSeconds = 0.005;
constexpr std::int64_t fadeFrames = 128;

std::int64_t roundFrame(double frames) { return static_cast<std::int64_t>(std::llround(frames)); }

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// Seconds as a frame count, for times the control side already kept within bounds.
double framesOf(double seconds, double sampleRate) { return std::max(seconds, 0.0) * sampleRate; }

}  // namespace

Producer::Producer(std::shared_ptr<SharedState> shared, const AppConfig::Playback& config, std::shared_ptr<SourceCache> sources)
    : shared_(std::move(shared)), config_(config), sources_(std::move(sources)) {}

std::int64_t Producer::nextBarLine(std::int64_t position, double framesPerBar) {
    double j = std::floor(static_cast<double>(position) / framesPerBar) + 1;
    if (roundFrame(framesPerBar * j) <= position) j += 1;
    return roundFrame(framesPerBar * j);
}

void Producer::run() {
    pthread_setname_np(pthread_self(), "Ravelmint mixer");
    RealtimeScheduling::promoteCurrentThread(RealtimeScheduling::producerPriority);
    left_.assign(static_cast<std::size_t>(config_.blockFrames), 0.0f);
    right_.assign(static_cast<std::size_t>(config_.blockFrames), 0.0f);
    WakeEvent& wake = shared_->producerWake;
    while (shared_->running.load(std::memory_order_acquire)) {
        // Noted before the step, so a change during it is not slept through.
        const std::uint32_t seen = wake.current();
        if (!step()) wake.wait(seen, holding_ ? holdPollSeconds : wakeTimeoutSeconds);
    }
    left_ = {};
    right_ = {};
    renderer_.reset();
}

bool Producer::step() {
    SharedState& s = *shared_;
    std::vector<SharedState::Command> batch;
    {
        std::lock_guard lock(s.commandsMutex);
        batch.swap(s.commands);
    }
    batchStarted_ = false;
    for (const SharedState::Command& command : batch) perform(command);
    if (batchStarted_) {
        std::int64_t asked = 1;
        s.transport.compare_exchange_strong(asked, 2, std::memory_order_acq_rel);
    }

    if (!renderer_) return false;
    // One glide step per block at most: a tempo that comes sooner waits for the next block,
    // and newer ones replace it meanwhile.
    if (target_ && (!glidedThisBlock_ || holding_ || s.transport.load(std::memory_order_acquire) != 3)) takeTarget();
    s.producedBPM.store(renderer_->layout().bpm, std::memory_order_release);
    if (s.capacity - s.buffered() < config_.blockFrames) return false;
    realignWhenDue();
    if (left_.size() < static_cast<std::size_t>(config_.blockFrames)) {
        left_.assign(static_cast<std::size_t>(config_.blockFrames), 0.0f);
        right_.assign(static_cast<std::size_t>(config_.blockFrames), 0.0f);
    }

    SetRenderer& renderer = *renderer_;
    // Held, no bar line comes: a move goes at once.
    if (jump_ && (renderer.position() >= jump_->trigger || holding_)) {
        if (jumpRingFull()) return false;
        s.jump(jump_->target, renderer.framesPerBeat());
        renderer.seek(jump_->target);
        jump_.reset();
        fadesIn_ = true;
    }

    const std::int64_t position = renderer.position();
    std::int64_t n = config_.blockFrames;
    if (jump_ && jump_->trigger > position) n = std::min(n, jump_->trigger - position);
    if (const std::optional<std::int64_t> update = renderer.pendingUpdateFrame(); update && *update > position)
        n = std::min(n, *update - position);

    reportUnreadable();
    if (!renderer.canSound(n)) {
        if (!holding_) heldSounding_ = s.transport.load(std::memory_order_acquire) == 3;
        setHolding(true);
        return false;
    }
    if (holding_) {
        setHolding(false);
        // The ring ran dry while it held in the middle of the music: fade in, as after a move.
        if (heldSounding_) fadesIn_ = true;
    }

    float* l = left_.data();
    float* r = right_.data();
    renderer.render(n, l, r);
    if (jump_ && position + n == jump_->trigger) {
        const std::int64_t m = std::min(n, fadeFrames);
        for (std::int64_t k = 0; k < m; ++k) {
            const float g = static_cast<float>(k) / static_cast<float>(m);
            l[n - 1 - k] *= g;
            r[n - 1 - k] *= g;
        }
    }
    if (fadesIn_) {
        fadesIn_ = false;
        const std::int64_t m = std::min(n, fadeFrames);
        for (std::int64_t i = 0; i < m; ++i) {
            const float g = static_cast<float>(i) / static_cast<float>(m);
            l[i] *= g;
            r[i] *= g;
        }
    }
    s.write(l, r, n);
    unrendered_ = false;
    rendered_ += n;
    glidedThisBlock_ = false;
    return true;
}

void Producer::perform(const SharedState::Command& command) {
    SharedState& s = *shared_;
    const double rate = config_.sampleRate;
    // Times and moves are meant at the newest tempo: a tempo still waiting is taken first.
    if (target_ && !std::holds_alternative<SharedState::Command::Layout>(command.value) &&
        !std::holds_alternative<SharedState::Command::Start>(command.value))
        takeTarget();
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, SharedState::Command::Layout>) {
                // The newest layout replaces a tempo that has not been taken yet.
                target_.reset();
                // The application answers what was told with a new layout; told again if not.
                reported_.clear();
                if (!renderer_) {
                    renderer_ = std::make_unique<SetRenderer>(c.layout, sources_, config_);
                    s.clock->setFramesPerBeat(rate * 240 / c.layout.bpm / 4);
                } else {
                    followJump(c.layout);
                    if (followHeld(c.layout)) {
                    } else if (c.layout.bpm != renderer_->layout().bpm) {
                        target_ = c.layout;
                    } else if (const std::int64_t moved = renderer_->update(c.layout); moved != 0) {
                        if (jump_) {
                            // Moved off a bar line it had reached: the faded-out block needs its fade-in.
                            if (renderer_->position() >= jump_->trigger) fadesIn_ = true;
                            jump_->trigger += moved;
                        }
                        follow(moved);
                    } else if (holding_ && renderer_->pendingUpdateFrame()) {
                        // Held, it would never reach the bar line the switch waits for.
                        renderer_->seek(renderer_->position());
                    }
                }
            } else if constexpr (std::is_same_v<C, SharedState::Command::Seek>) {
                const auto frame = static_cast<std::int64_t>(framesOf(c.seconds, rate));
                if (renderer_) flush(frame);
                jump_.reset();
                if (c.serial == s.seekSerial.load(std::memory_order_acquire)) {
                    std::int64_t asked = frame;
                    s.requestedSeek.compare_exchange_strong(asked, -1, std::memory_order_acq_rel);
                }
            } else if constexpr (std::is_same_v<C, SharedState::Command::Jump>) {
                if (!renderer_) return;
                const std::int64_t target = roundFrame(framesOf(c.seconds, rate));
                renderer_->prefetch(target);
                // A move whose bar line the renderer has reached already faded the block before
                // it out: keep that bar line and change only where it goes.
                if (jump_ && renderer_->position() >= jump_->trigger)
                    jump_->target = target;
                else
                    jump_ = PendingJump{nextBarLine(renderer_->position(), renderer_->framesPerBar()), target};
                // An earlier cancel, seek or tempo change in this batch cleared the asked move.
                s.requestedJump.store(target, std::memory_order_release);
            } else if constexpr (std::is_same_v<C, SharedState::Command::JumpBy>) {
                if (!renderer_) return;
                const double perBar = renderer_->framesPerBar();
                if (!jump_) {
                    const std::int64_t line = nextBarLine(renderer_->position(), perBar);
                    jump_ = PendingJump{line, line};
                }
                const std::int64_t last = std::max<std::int64_t>(renderer_->layout().totalBars() - 1, 0);
                const std::int64_t bars =
                    std::clamp<std::int64_t>(saturatingAdd(roundFrame(static_cast<double>(jump_->target) / perBar), c.bars), 0, last);
                jump_->target = roundFrame(perBar * static_cast<double>(bars));
                s.requestedJump.store(jump_->target, std::memory_order_release);
                renderer_->prefetch(jump_->target);
            } else if constexpr (std::is_same_v<C, SharedState::Command::Start>) {
                batchStarted_ = true;
            } else if constexpr (std::is_same_v<C, SharedState::Command::CancelJump>) {
                if (renderer_ && jump_ && renderer_->position() < jump_->trigger) dropPendingJump();
            }
        },
        command.value);
}

void Producer::dropPendingJump() {
    if (!jump_) return;
    // The block before a bar line already reached was faded out for the move: fade back in.
    if (renderer_ && renderer_->position() >= jump_->trigger) fadesIn_ = true;
    jump_.reset();
    shared_->requestedJump.store(-1, std::memory_order_release);
}

void Producer::reportUnreadable() {
    for (auto& [file, error] : renderer_->unreadable()) {
        if (!reported_.insert(file).second) continue;
        UnreadableFile told = UnreadableFile::of(file, error);
        std::lock_guard lock(shared_->reportsMutex);
        shared_->unreadable.push_back(std::move(told));
    }
}

bool Producer::jumpRingFull() const {
    const SharedState& s = *shared_;
    return s.jumpsWritten.load(std::memory_order_relaxed) - s.jumpsRead.load(std::memory_order_acquire) >=
           SharedState::jumpCapacity;
}

void Producer::waitForJumpRoom() {
    SharedState& s = *shared_;
    auto mustWait = [&] {
        return jumpRingFull() && s.transport.load(std::memory_order_acquire) == 3 && s.running.load(std::memory_order_acquire);
    };
    while (true) {
        const std::uint32_t seen = s.producerWake.current();
        if (!mustWait()) return;
        s.producerWake.wait(seen, wakeTimeoutSeconds);
    }
}

void Producer::takeTarget() {
    const SetLayout layout = std::move(*target_);
    target_.reset();
    // A tempo change drops a move that has not been heard: its place was meant at the old tempo.
    dropPendingJump();
    retime(layout);
}

void Producer::realignWhenDue() {
    SetRenderer& renderer = *renderer_;
    if (!renderer.isGliding()) return;
    const auto frames = [&](double seconds) { return static_cast<std::int64_t>(seconds * config_.sampleRate); };
    if (rendered_ - lastGlideStep_ >= frames(settleSeconds) || rendered_ - glideSince_ >= frames(realignSeconds))
        renderer.realign();
}

void Producer::retime(const SetLayout& layout) {
    SharedState& s = *shared_;
    SetRenderer& renderer = *renderer_;
    waitForJumpRoom();
    if (s.transport.load(std::memory_order_acquire) == 3 && !jumpRingFull()) {
        // The audio already in the ring plays out at the old tempo; the new one starts where
        // the new audio begins, the voices gliding on without a seam.
        if (!renderer.isGliding()) glideSince_ = rendered_;
        lastGlideStep_ = rendered_;
        glidedThisBlock_ = true;
        renderer.update(layout, SetRenderer::Retiming::glide);
        s.jump(renderer.position(), renderer.framesPerBeat());
        return;
    }
    // Stopped: flush to the same musical place, the fractional bar heard next. The flush
    // makes the voices again, so they need not follow the tempo first.
    const double bar = static_cast<double>(s.position()) / renderer.framesPerBar();
    const SetLayout old = renderer.layout();
    const std::int64_t shift = layout.shift(old, bar).value_or(0);
    renderer.update(layout, SetRenderer::Retiming::glide);
    flush(static_cast<std::int64_t>((bar + static_cast<double>(shift)) * renderer.framesPerBar()));
}

void Producer::follow(std::int64_t moved) {
    SharedState& s = *shared_;
    SetRenderer& renderer = *renderer_;
    waitForJumpRoom();
    if (s.transport.load(std::memory_order_acquire) == 3 && !jumpRingFull()) {
        s.jump(renderer.position(), renderer.framesPerBeat());
        return;
    }
    flush(s.position() + moved);
}

void Producer::setHolding(bool holding) {
    holding_ = holding;
    shared_->holding.store(holding, std::memory_order_release);
}

std::optional<std::int64_t> Producer::followed(const SetLayout& older, const SetLayout& newer, std::int64_t frame) const {
    const double perBar = 240.0 / older.bpm * config_.sampleRate;
    double bar = static_cast<double>(frame) / perBar;
    // Within a frame of a bar line, that bar line: a seek truncates its time to a frame, and a
    // position put on an entry's start would otherwise count as the end of the one before.
    if (const double line = std::round(bar); std::abs(line * perBar - static_cast<double>(frame)) <= 1) bar = line;
    const std::optional<double> moved = newer.followed(older, bar);
    if (!moved) return std::nullopt;
    return roundFrame(*moved * 240.0 / newer.bpm * config_.sampleRate);
}

void Producer::followJump(const SetLayout& layout) {
    if (!jump_) return;
    const std::optional<std::int64_t> target = followed(renderer_->newestLayout(), layout, jump_->target);
    if (!target) return;
    jump_->target = *target;
    shared_->requestedJump.store(*target, std::memory_order_release);
}

bool Producer::followHeld(const SetLayout& layout) {
    if (!holding_ && !unrendered_) return false;
    SetRenderer& renderer = *renderer_;
    const std::optional<std::int64_t> followedFrame = followed(renderer.layoutAtPosition(), layout, renderer.position());
    if (!followedFrame) return false;
    const std::int64_t frame = *followedFrame;
    // Where it stays, the renderer's own rule keeps its voices.
    if (frame == renderer.position() && layout.bpm == renderer.layout().bpm) return false;
    renderer.update(layout, SetRenderer::Retiming::glide);
    SharedState& s = *shared_;
    waitForJumpRoom();
    if (s.transport.load(std::memory_order_acquire) == 3 && !jumpRingFull()) {
        // Held in the middle of the music: what the ring still holds plays out, and the set
        // goes on from the new place once it can sound.
        renderer.seek(frame);
        s.jump(frame, renderer.framesPerBeat());
    } else {
        flush(frame);
    }
    // A move asked after the position was put there keeps its target and goes at once.
    if (jump_) jump_->trigger = renderer.position();
    return true;
}

void Producer::flush(std::int64_t frame) {
    SharedState& s = *shared_;
    frame = std::max<std::int64_t>(frame, 0);
    s.flushing.store(true, std::memory_order_seq_cst);
    // A render pass that began before `flushing` was set may still be taking from the ring:
    // wait for it to end. Every later pass sees `flushing` and only plays silence.
    const std::uint64_t pass = s.renderPasses.load(std::memory_order_seq_cst);
    if (pass & 1)
        while (true) {
            const std::uint32_t seen = s.producerWake.current();
            if (s.renderPasses.load(std::memory_order_acquire) != pass) break;
            s.producerWake.wait(seen, wakeTimeoutSeconds);
        }

    s.jumpsRead.store(s.jumpsWritten.load(std::memory_order_relaxed), std::memory_order_release);
    s.requestedJump.store(-1, std::memory_order_release);
    s.heardBase.store(s.heard->written.load(std::memory_order_acquire), std::memory_order_release);
    s.written.store(0, std::memory_order_release);
    s.read.store(0, std::memory_order_release);
    s.baseFrame.store(frame, std::memory_order_release);
    s.consumed.store(0, std::memory_order_release);
    s.clock->setFramesPerBeat(renderer_->framesPerBeat());
    renderer_->seek(frame);
    unrendered_ = true;
    s.flushing.store(false, std::memory_order_seq_cst);
}
