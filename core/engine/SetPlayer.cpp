/*
 * Carries a player's control side. Commands are queued under commandsMutex or stored in atomics of
 * the SharedState and the producer thread is woken, while the output's render callback pulls audio
 * through consume(). Device changes go another way: setOutput() leaves the newest request in a
 * slot, and a job on the serial switcher picks it up and reconfigures the output under
 * deviceControl_. Such a job cannot throw to a caller, so its error waits for takeOutputFailure().
 * A device that is not present stays pending, and each switchToPendingOutput() call tries it
 * again.
 */
#include "engine/SetPlayer.h"

#include "engine/AudioDevices.h"
#include "engine/OfflineDeviceOutput.h"
#include "engine/PhaseAlignment.h"
#include "engine/Producer.h"
#include "engine/PulseAudioDeviceOutput.h"
#include "engine/SharedState.h"
#include "engine/SourceCache.h"

#include "feed/HostTime.h"

#include <algorithm>
#include <cmath>

namespace {

// Nothing is cached here: each query asks AudioDevices anew, so a uid may resolve at one call and
// not at the next.
class SoundServerDevices final : public SetPlayer::Devices {
public:
    std::optional<std::uint32_t> defaultOutput() const override { return AudioDevices::defaultOutput(); }
    std::optional<std::uint32_t> output(const std::string& uid) const override { return AudioDevices::output(uid); }
    std::unique_ptr<DeviceOutput> makeOutput(DeviceOutput::Render render) const override {
        return std::make_unique<PulseAudioDeviceOutput>(std::move(render));
    }
};

// A time from a client, kept within [0, maxTargetSeconds]; not a number counts as 0.
double boundedTarget(double seconds) {
    // Written as a negation because comparisons with NaN are false; `seconds <= 0` would let NaN
    // through. Positive infinity passes here and is cut to 604800 by the next line.
    if (!(seconds > 0)) return 0;
    return std::min(seconds, SetPlayer::maxTargetSeconds);
}

}  // namespace

std::shared_ptr<const SetPlayer::Devices> SetPlayer::Devices::soundServer() {
    static const auto devices = std::make_shared<const SoundServerDevices>();
    return devices;
}

SetPlayer::SetPlayer(const AppConfig::Playback& config, std::shared_ptr<SourceCache> sources, bool offline,
                     const SetPlayer* following, std::shared_ptr<OutputTap> tap, std::shared_ptr<const Devices> devices)
    : config_(config), devices_(std::move(devices)), clock_(std::make_shared<PlayheadClock>(config.sampleRate)),
      heard_(std::make_shared<HeardAudio>(config.sampleRate, config.blockFrames)) {
    std::optional<SharedState::Reference> reference;
    // Only the clock and heard audio are kept, as shared pointers, so this player does not depend
    // on the followed one living longer.
    if (following) {
        reference_ = following->clock_;
        reference = SharedState::Reference{following->clock_, following->heard_};
    }
    shared_ = std::make_shared<SharedState>(config_, clock_, heard_, std::move(reference), std::move(tap));
    // Captures the shared state rather than `this`, so the callback keeps alive what it uses.
    DeviceOutput::Render render = [shared = shared_](float* left, float* right, std::int64_t frames,
                                                     const AudioTimeStamp& timeStamp) {
        shared->consume(left, right, frames, timeStamp);
    };
    if (offline) {
        output_ = std::make_unique<OfflineDeviceOutput>(std::move(render));
        output_->start();
    } else {
        output_ = devices_->makeOutput(std::move(render));
        const std::optional<std::uint32_t> device = devices_->defaultOutput();
        if (!device) throw Failure(Failure::Case::outputUnavailable);
        playThrough(*device, 0);
    }
    // Started last because an error above skips ~SetPlayer: the jthread would then be joined
    // without `running` having been cleared, and its function takes no stop token that could end
    // it instead.
    producer_ = std::jthread([shared = shared_, config = config_, sources = std::move(sources)] {
        Producer(shared, config, sources).run();
    });
}

SetPlayer::~SetPlayer() {
    // Let switch jobs already queued finish before the output goes away under them.
    switcher_.sync([] {});
    // Cleared before the notify, so a producer woken by it already finds the flag down.
    shared_->running.store(false, std::memory_order_release);
    shared_->producerWake.notify();
    stopOutput();
    if (producer_.joinable()) producer_.join();
}

// MARK: reported state

std::int64_t SetPlayer::transport() const { return shared_->transport.load(std::memory_order_acquire); }

// Called on the control thread and, when a switch job takes the player off its output, on the
// switcher's; the value is a single atomic, so neither needs a lock.
void SetPlayer::setTransport(std::int64_t value) {
    shared_->transport.store(value, std::memory_order_release);
    shared_->producerWake.notify();
}

bool SetPlayer::isPlaying() const { return transport() != 0; }

// 1 and 2 count as playing but not yet sounding; moveTo() relies on the same split.
bool SetPlayer::isSounding() const { return transport() == 3; }

bool SetPlayer::isHolding() const {
    return shared_->holding.load(std::memory_order_acquire) && shared_->buffered() == 0;
}

double SetPlayer::currentTime() const {
    // A negative value means no seek is waiting.
    const std::int64_t seek = shared_->requestedSeek.load(std::memory_order_acquire);
    if (seek >= 0) return static_cast<double>(seek) / config_.sampleRate;
    return static_cast<double>(shared_->position()) / config_.sampleRate;
}

std::optional<double> SetPlayer::heardBPM() const {
    const double framesPerBeat = clock_->framesPerBeat();
    if (!(framesPerBeat > 0)) return std::nullopt;
    // At 44100 Hz, 22050 frames per beat give 44100 × 60 / 22050 = 120.
    return config_.sampleRate * 60 / framesPerBeat;
}

std::optional<double> SetPlayer::producedBPM() const {
    const double bpm = shared_->producedBPM.load(std::memory_order_acquire);
    if (!(bpm > 0)) return std::nullopt;
    return bpm;
}

std::optional<double> SetPlayer::pendingMove() const {
    // Negative means no move. moveTo() fills this in at once; moveByBars() and cancelMove() only
    // queue a command, so their effect need not show here when they return.
    const std::int64_t jump = shared_->requestedJump.load(std::memory_order_acquire);
    if (jump < 0) return std::nullopt;
    return static_cast<double>(jump) / config_.sampleRate;
}

std::exception_ptr SetPlayer::takeOutputFailure() {
    std::lock_guard lock(failureMutex_);
    return std::exchange(outputFailure_, nullptr);
}

std::vector<UnreadableFile> SetPlayer::takeUnreadableFiles() {
    std::lock_guard lock(shared_->reportsMutex);
    return std::exchange(shared_->unreadable, {});
}

// Holds one error: a later failure replaces one that was not taken.
void SetPlayer::storeFailure(std::exception_ptr failure) {
    std::lock_guard lock(failureMutex_);
    outputFailure_ = std::move(failure);
}

// MARK: commands

void SetPlayer::load(const SetLayout& layout) {
    // A tempo that is not a positive number has no bars; such a layout is never played.
    if (!(layout.bpm > 0) || !std::isfinite(layout.bpm)) return;
    std::lock_guard lock(shared_->commandsMutex);
    shared_->commands.emplace_back(SharedState::Command::Layout{layout});
    shared_->producerWake.notify();
}

void SetPlayer::seek(double seconds) {
    const double t = boundedTarget(seconds);
    std::lock_guard lock(shared_->commandsMutex);
    // The command carries the number just stored, so it no longer matches seekSerial once a newer
    // seek has come in. Number, target and command change under one lock, so two seeks cannot mix
    // theirs.
    const std::int64_t serial = shared_->seekSerial.fetch_add(1, std::memory_order_acq_rel) + 1;
    // The cast drops the fraction: 1.00001 s at 44100 Hz is 44100.441 and becomes frame 44100,
    // which currentTime() reports as 1.0.
    shared_->requestedSeek.store(static_cast<std::int64_t>(t * config_.sampleRate), std::memory_order_release);
    shared_->commands.emplace_back(SharedState::Command::Seek{t, serial});
    shared_->producerWake.notify();
}

void SetPlayer::play() {
    // A queued switch may decide whether a player kept to its output is on its device, so it must
    // finish before the check below. Other players do not wait.
    if (keepsToItsOutput_.load(std::memory_order_acquire) && queuedSwitches_.load(std::memory_order_acquire) > 0)
        waitForOutputSwitches();
    if (isOffItsOutput()) throw Failure(Failure::Case::outputUnavailable);
    // A switch in progress owns the output; it leaves it running on its new device.
    if (std::unique_lock lock(deviceControl_, std::try_to_lock); lock.owns_lock()) {
        // Comes before setTransport(1), so an error from start() leaves the transport unchanged.
        if (!output_->running() && !playsNowhere_.load(std::memory_order_acquire)) output_->start();
    }
    setTransport(1);
    std::lock_guard lock(shared_->commandsMutex);
    shared_->commands.emplace_back(SharedState::Command::Start{});
    shared_->producerWake.notify();
}

void SetPlayer::play(double fromSeconds) {
    double t = boundedTarget(fromSeconds);
    if (reference_) {
        // Without a position on the followed clock, the start stays where it was asked.
        if (const std::optional<PlayheadClock::Position> followed = reference_->position()) {
            const double r = followed->beatsPerSecond;
            // The followed player's first whole beat at the moment audio could start.
            const double beat = std::ceil(followed->beatAt(HostTime::now() + config_.bufferSeconds));
            // 1 / r is the followed beat's length: 2 beats per second give 0.5 s. If 7.25 beats
            // will have passed when audio could start, `beat` is 8. seek() bounds the aligned
            // result again.
            t = PhaseAlignment::start(t, 1 / r, beat);
        }
    }
    seek(t);
    play();
}

void SetPlayer::pause() { setTransport(0); }

void SetPlayer::moveTo(double seconds) {
    const double t = boundedTarget(seconds);
    switch (transport()) {
        case 1:
        // Nothing is audible yet, so starting over is enough, and play(t) aligns a follower
        // afresh.
        case 2: play(t); return;
        case 3: {
            std::lock_guard lock(shared_->commandsMutex);
            shared_->requestedJump.store(std::llround(t * config_.sampleRate), std::memory_order_release);
            shared_->commands.emplace_back(SharedState::Command::Jump{t});
            shared_->producerWake.notify();
            return;
        }
        default: seek(t); return;
    }
}

void SetPlayer::moveByBars(std::int64_t bars) {
    std::lock_guard lock(shared_->commandsMutex);
    shared_->commands.emplace_back(SharedState::Command::JumpBy{bars});
    shared_->producerWake.notify();
}

void SetPlayer::cancelMove() {
    std::lock_guard lock(shared_->commandsMutex);
    shared_->commands.emplace_back(SharedState::Command::CancelJump{});
    shared_->producerWake.notify();
}

void SetPlayer::setLevels(float own, float reference) {
    // Each level is judged alone: (NaN, 0.5) changes only the reference gain.
    if (std::isfinite(own)) shared_->ownGain.store(own, std::memory_order_release);
    if (std::isfinite(reference)) shared_->referenceGain.store(reference, std::memory_order_release);
}

void SetPlayer::setCompressorAmount(float amount) {
    // std::clamp would hand NaN back unchanged, since both of its comparisons fail.
    if (std::isnan(amount)) return;
    shared_->compressorAmount.store(std::clamp(amount, 0.0f, 1.0f), std::memory_order_release);
}

void SetPlayer::setAntiPumping(bool on) { shared_->antiPumping.store(on, std::memory_order_release); }

// MARK: output devices

void SetPlayer::playThrough(std::uint32_t device, std::int64_t firstChannel) {
    output_->start(device, firstChannel, config_.sampleRate);
    // Read after the start so that the latency is the new device's. If start() throws, the clock
    // keeps its previous value.
    clock_->setOutputLatency(shared_->compressorLatency + output_->presentationLatency() + shared_->limiterLatency);
}

void SetPlayer::stopOutput() {
    output_->stop();
    // No render call comes any more, so this thread may write the anchor: whatever follows
    // this clock must not run on the last position of an output that no longer plays.
    clock_->clearAnchor();
}

bool SetPlayer::isOffItsOutput() const {
    if (!keepsToItsOutput_.load(std::memory_order_acquire)) return false;
    if (playsNowhere_.load(std::memory_order_acquire)) return true;
    std::optional<std::string> asked;
    {
        // Copied out so that the lock is not held during the device lookup.
        std::lock_guard lock(outputsMutex_);
        asked = askedOutput_;
    }
    if (!asked) return false;
    const std::optional<std::uint32_t> device = devices_->output(*asked);
    if (!device) return true;
    // Being present is not enough: after a failed switch the output may be back on its previous
    // device. Device 0 stands for being placed nowhere.
    return output_->placed() == 0 || output_->placed() != *device;
}

void SetPlayer::setOutput(const std::optional<std::string>& device, std::int64_t firstChannel) {
    {
        std::lock_guard lock(outputsMutex_);
        askedOutput_ = device;
    }
    // Must be stored, like askedOutput_, before the next line, because isOffItsOutput() reads
    // both.
    playsNowhere_.store(!device, std::memory_order_release);
    // A player kept to its output stops now rather than when the job runs. If the device is
    // present, the transport is left alone for the switch.
    if ((!device || !devices_->output(*device)) && isOffItsOutput()) setTransport(0);
    {
        std::lock_guard lock(outputsMutex_);
        // The latest request wins: with A then B asked before a job runs, the first job switches
        // to B and the second finds the slot empty.
        requestedOutput_ = Asked{device, firstChannel};
    }
    enqueueSwitch();
}

void SetPlayer::keepToItsOutput() { keepsToItsOutput_.store(true, std::memory_order_release); }

void SetPlayer::enqueueSwitch() {
    // Raised before the job is queued, so a count of 0 means no switch is waiting or running.
    queuedSwitches_.fetch_add(1, std::memory_order_acq_rel);
    switcher_.async([this] {
        std::optional<Asked> target;
        {
            std::lock_guard lock(outputsMutex_);
            std::optional<Asked> requested = std::exchange(requestedOutput_, std::nullopt);
            // Emptied even when a request wins, or an older device would be moved to after a newer
            // choice.
            std::optional<Pending> pending = std::exchange(pendingOutput_, std::nullopt);
            if (requested) target = std::move(requested);
            else if (pending) target = Asked{pending->device, pending->firstChannel};
        }
        if (target) {
            std::lock_guard control(deviceControl_);
            try {
                switchOutput(target->device, target->firstChannel);
            } catch (...) {
                // Caught so that the count below is still lowered; stuck above 0, it would make
                // switchToPendingOutput() return at its first line from then on.
                storeFailure(std::current_exception());
            }
        }
        queuedSwitches_.fetch_sub(1, std::memory_order_acq_rel);
    });
}

void SetPlayer::switchOutput(const std::optional<std::string>& device, std::int64_t firstChannel) {
    if (!device) {
        stopOutput();
        return;
    }
    const std::optional<std::uint32_t> id = devices_->output(*device);
    if (!id) {
        // Called before the lock is taken: isOffItsOutput() locks outputsMutex_ itself, and a
        // std::mutex cannot be locked twice by one thread.
        if (isOffItsOutput()) setTransport(0);
        std::lock_guard lock(outputsMutex_);
        pendingOutput_ = Pending{*device, firstChannel};
        return;
    }
    // Avoids interrupting an output already in place; one that sits there stopped still goes on to
    // be started.
    if (output_->placed() == *id && output_->channel() == firstChannel && output_->running()) return;
    const std::uint32_t previous = output_->placed();
    const std::int64_t previousChannel = output_->channel();
    try {
        playThrough(*id, firstChannel);
    } catch (...) {
        if (previous != 0) {
            try {
                playThrough(previous, previousChannel);
            } catch (...) {
                // The first error is the one reported.
            }
        }
        // Back on the previous device, a player kept to its output is not where it was asked to
        // be, so it stops.
        if (isOffItsOutput()) setTransport(0);
        throw;
    }
}

void SetPlayer::switchToPendingOutput() {
    // Keeps repeated calls from piling up jobs while one is outstanding.
    if (queuedSwitches_.load(std::memory_order_acquire) > 0) return;
    if (!output_->wasLost()) {
        bool pending = false;
        {
            std::lock_guard lock(outputsMutex_);
            pending = pendingOutput_.has_value();
        }
        // If the device is still absent, the job takes the entry out, finds no device and puts it
        // back for the next call.
        if (pending) enqueueSwitch();
        return;
    }
    queuedSwitches_.fetch_add(1, std::memory_order_acq_rel);
    switcher_.async([this] {
        {
            std::lock_guard control(deviceControl_);
            leaveLostOutput();
        }
        queuedSwitches_.fetch_sub(1, std::memory_order_acq_rel);
    });
}

void SetPlayer::leaveLostOutput() {
    // Asked again under deviceControl_, as the output may have been restarted since the job was
    // queued.
    if (!output_->wasLost()) return;
    const std::int64_t channel = output_->channel();
    stopOutput();
    {
        std::lock_guard lock(outputsMutex_);
        // An existing entry is kept for its channel: with B pending at channel 2 and the player on
        // a fallback at channel 0, overwriting would bring B back at 0.
        if (askedOutput_ && !pendingOutput_) pendingOutput_ = Pending{*askedOutput_, channel};
    }
    if (keepsToItsOutput_.load(std::memory_order_acquire)) {
        // The pending entry remains, so the output can return to its device, but sound needs a new
        // play().
        setTransport(0);
        return;
    }
    if (const std::optional<std::uint32_t> fallback = devices_->defaultOutput()) {
        try {
            playThrough(*fallback, 0);
        } catch (...) {
            storeFailure(std::current_exception());
        }
    }
}

// The queue is serial, so once this empty job has run, those queued before it are done.
void SetPlayer::waitForOutputSwitches() { switcher_.sync([] {}); }
