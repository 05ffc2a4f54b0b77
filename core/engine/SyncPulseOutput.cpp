/*
 * Plays a pulse train in time with a followed clock and holds the pulse channels at full volume
 * meanwhile. Control calls store a value or queue a job; switchOutput and updateVolume run one
 * after another on `switcher_`, so `asked_` and `raised_` need no lock. The device callback goes
 * through Shared, where a mutex guards the clock handover and atomics carry offset, latency and
 * sample rate, and hands the playhead to the schedule that writes the samples.
 */
#include "engine/SyncPulseOutput.h"

#include "engine/PulseAudioDeviceOutput.h"
#include "engine/SetPlayerFailure.h"

#include "feed/HostTime.h"

#include <algorithm>
#include <utility>

SyncPulseOutput::SyncPulseOutput() : shared_(std::make_shared<Shared>()) {
    // The callback holds a bare pointer to the shared state, which stays valid because `shared_`
    // is declared before `output_` and so is destroyed after it.
    output_ = std::make_unique<PulseAudioDeviceOutput>(
        [shared = shared_.get()](float* left, float* right, std::int64_t frames, const AudioTimeStamp& timeStamp) {
            shared->render(left, right, frames, timeStamp);
        });
}

SyncPulseOutput::~SyncPulseOutput() {
    switcher_.sync([this] { output_->stop(); });
}

void SyncPulseOutput::follow(std::shared_ptr<PlayheadClock> clock) {
    std::lock_guard lock(shared_->followedMutex);
    // The render thread may still hold the clock being replaced; it is released here, off the
    // render thread, once nobody else holds it.
    auto& retired = shared_->retired;
    retired.erase(std::remove_if(retired.begin(), retired.end(), [](const auto& c) { return c.use_count() == 1; }),
                  retired.end());
    if (shared_->followed) retired.push_back(std::move(shared_->followed));
    shared_->followed = std::move(clock);
}

void SyncPulseOutput::setOffset(double seconds) { shared_->offset.store(seconds); }

void SyncPulseOutput::setOutput(std::optional<std::string> device, std::int64_t firstChannel) {
    switcher_.async([this, device = std::move(device), firstChannel] {
        if (device)
            asked_ = Asked{*device, firstChannel};
        else
            asked_.reset();
        switchOutput();
    });
}

void SyncPulseOutput::setPlaying(bool playing) {
    if (followedPlays_.exchange(playing) != playing) switcher_.async([this] { updateVolume(); });
}

void SyncPulseOutput::stopPlaying() {
    // Cleared before the job is queued, so updateVolume finds no wanted control and puts the
    // volume back before the wait ends.
    followedPlays_ = false;
    switcher_.sync([this] { updateVolume(); });
}

void SyncPulseOutput::switchToPendingOutput() {
    bool expected = true;
    // Taking the flag down makes one tick queue one retry; switchOutput raises it again if the
    // device is still absent.
    if (waiting_.compare_exchange_strong(expected, false)) {
        switcher_.async([this] { switchOutput(); });
    } else if (output_->wasLost()) {
        switcher_.async([this] { switchOutput(); });
    }
}

std::exception_ptr SyncPulseOutput::takeOutputFailure() {
    std::lock_guard lock(failureMutex_);
    return std::exchange(outputFailure_, nullptr);
}

void SyncPulseOutput::switchOutput() {
    const std::optional<std::uint32_t> device = asked_ ? AudioDevices::output(asked_->device) : std::nullopt;
    if (device) {
        if (output_->placed() == *device && output_->channel() == asked_->firstChannel && output_->running()) return;
        try {
            play(*device, asked_->firstChannel);
        } catch (...) {
            output_->stop();
            std::lock_guard lock(failureMutex_);
            outputFailure_ = std::current_exception();
        }
        updateVolume();
        return;
    }
    output_->stop();
    waiting_ = asked_.has_value();
    updateVolume();
}

void SyncPulseOutput::play(std::uint32_t device, std::int64_t firstChannel) {
    const std::int64_t channels = AudioDevices::outputChannels(device);
    const double rate = AudioDevices::nominalSampleRate(device);
    // A negative first channel never fits.
    const bool fits = firstChannel >= 0 && (channels >= firstChannel + 2 || (firstChannel == 0 && channels == 1));
    if (!(rate > 0) || !fits) throw SetPlayerFailure(SetPlayerFailure::Case::outputUnavailable);
    // Stored before the start so that the first callback has the rate; at the initial 0 the
    // schedule would begin no pulse. The latency is read once the device has started.
    shared_->sampleRate.store(rate);
    output_->start(device, firstChannel, rate);
    shared_->latency.store(output_->presentationLatency());
}

void SyncPulseOutput::updateVolume() {
    std::optional<AudioDevices::VolumeControl> wanted;
    if (followedPlays_ && output_->running() && output_->placed() != 0)
        wanted = AudioDevices::ownVolumeControl(output_->placed(), output_->channel());

    if (raised_) {
        if (wanted && *wanted == raised_->control) return;
        // Put back what the user had, unless they changed it while the set played.
        try {
            const AudioDevices::VolumeControl& control = raised_->control;
            // Anything but full volume and unmuted counts as a change by the user and is left
            // alone.
            if (control.volume() == 1.0f && control.isMuted() == false) {
                control.setVolume(raised_->previous);
                if (raised_->wasMuted) control.setMuted(true);
            }
        } catch (...) {
        }
        raised_.reset();
    }

    if (!wanted) return;
    const auto volume = wanted->volume();
    const auto muted = wanted->isMuted();
    // Without both readings there would be nothing to put back later, so the volume stays
    // untouched.
    if (!volume || !muted) return;
    try {
        wanted->setVolume(1.0f);
        raised_ = Raised{*wanted, *volume, *muted};
    } catch (...) {
    }
}

void SyncPulseOutput::Shared::render(float* left, float* right, std::int64_t frames, const AudioTimeStamp& timeStamp) {
    // The callback must not block, so while `follow` holds the lock it goes on with the clock it
    // already has.
    if (followedMutex.try_lock()) {
        clock = followed;  // the previous copy stays alive in `retired` or `followed`
        followedMutex.unlock();
    }
    std::fill(right, right + frames, 0.0f);
    const double heardAt = HostTime::seconds(timeStamp.hostTime) + latency.load();
    std::optional<PlayheadClock::Position> position;
    if (timeStamp.hostTimeValid && clock) {
        position = clock->position();
        // A later host time for the same beat shifts the pulses: an offset of 0.01 plays them 10
        // ms later.
        if (position) position->hostTime += offset.load();
    }
    schedule.render(left, frames, heardAt, sampleRate.load(), position);
}
