/*
 * Translates between device ids and sound-server sinks, and builds volume controls and change
 * observers on top of that. Each query looks the sink up afresh, so a device that has gone shows
 * up as a missing sink rather than as stale data. Volume writes read the sink's channel levels,
 * alter some and send the full set back. Observers take server events through a subscription, hop
 * to the main thread and there, for level and mute, compare a new reading with the last one before
 * calling back.
 */
#include "engine/AudioDevices.h"

#include "config/MainThread.h"

#include "platform/PulseAudio.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Device ids are sink indexes plus one: the server numbers its sinks from 0, and an id of 0
// means "no device" to every owner of a device output.
std::uint32_t idOf(std::uint32_t sinkIndex) { return sinkIndex + 1; }
// Needs a non-zero id: 0 would wrap round to 4294967295, which is why sinkOf turns it away first.
std::uint32_t indexOf(std::uint32_t device) { return device - 1; }
std::optional<PulseAudio::Sink> sinkOf(std::uint32_t device) {
    if (device == 0) return std::nullopt;
    return PulseAudio::sink(indexOf(device));
}


float toScalar(std::uint32_t volume) { return static_cast<float>(volume) / static_cast<float>(PulseAudio::normalVolume); }

std::uint32_t toVolume(double scalar) {
    // Written as a negated comparison because NaN fails every ordering test, so NaN lands here
    // along with 0 and negative levels.
    if (!(scalar > 0)) return 0;  // negative and NaN levels are silence
    const double v = std::round(scalar * PulseAudio::normalVolume);
    // Saturates before the cast, since converting a double beyond the 32-bit range to an unsigned
    // integer is undefined.
    return v >= 4294967295.0 ? 0xffffffffU : static_cast<std::uint32_t>(v);
}

// The level of one element of a sink: the loudest channel for the whole sink.
std::optional<std::uint32_t> elementVolume(const PulseAudio::Sink& sink, std::uint32_t element) {
    // max_element on an empty list returns its end, which must not be dereferenced, so a sink
    // without levels leaves here.
    if (sink.volumes.empty()) return std::nullopt;
    if (element == 0) return *std::max_element(sink.volumes.begin(), sink.volumes.end());
    if (element > sink.volumes.size()) return std::nullopt;
    return sink.volumes[element - 1];
}

bool hasElement(const PulseAudio::Sink& sink, std::uint32_t element) {
    return element <= static_cast<std::uint32_t>(sink.channels) && !sink.volumes.empty();
}

void check(int status) {
    if (status != 0) throw AudioDevices::Failure(status);
}

// Elements c + 1 ... min(n, c + 2) of the pair starting at channel c, ascending; empty when
// the pair starts outside the device (a negative channel never counts as an index).
std::vector<std::uint32_t> pairElements(std::int64_t channels, std::int64_t firstChannel) {
    std::vector<std::uint32_t> elements;
    if (firstChannel < 0) return elements;
    // Clips the pair to the device: 3 channels from channel 2 give only element 3, and 2 channels
    // from channel 2 give nothing because the loop would start at 3.
    const std::int64_t last = std::min(channels, firstChannel + 2);
    for (std::int64_t e = firstChannel + 1; e <= last; ++e) elements.push_back(static_cast<std::uint32_t>(e));
    return elements;
}

}  // namespace

AudioDevices::Failure::Failure(int status) : std::runtime_error(PulseAudio::errorText(status)), status(status) {}

// What a posted callback needs: whether the observer still lives, and for level and mute
// observers the values last seen, so that only real changes call back.
struct AudioDevices::PropertyObserver::State {
    std::function<void()> callback;
    std::atomic<bool> alive{true};
    std::function<std::optional<std::vector<std::uint32_t>>()> read;  // empty: call back on every report
    std::optional<std::vector<std::uint32_t>> lastSeen;                // main thread only
    std::unique_ptr<PulseAudio::Subscription> subscription;

    void report() {
        // Reading and comparing happen in the posted job, not in the listener, so lastSeen is
        // touched by one thread and needs no lock. The job holds a shared pointer, so the state
        // outlives an observer destroyed in the meantime, and the alive flag then stops the
        // callback.
        MainThread::post([self = self.lock()] {
            if (!self || !self->alive.load()) return;
            if (self->read) {
                auto now = self->read();
                // A server event covers a whole sink, so a mute change also reaches a level
                // observer; equal readings end here.
                if (now == self->lastSeen) return;
                self->lastSeen = std::move(now);
            }
            self->callback();
        });
    }
    std::weak_ptr<State> self;  // a posted job keeps the state alive until it has run
};

AudioDevices::PropertyObserver::PropertyObserver() = default;
AudioDevices::PropertyObserver::PropertyObserver(std::shared_ptr<State> state) : state_(std::move(state)) {}
AudioDevices::PropertyObserver::PropertyObserver(PropertyObserver&&) noexcept = default;
AudioDevices::PropertyObserver& AudioDevices::PropertyObserver::operator=(PropertyObserver&& other) noexcept {
    if (this != &other) {
        // The temporary takes over the current state, and its destructor ends that observation in
        // the usual way at the end of this block. Assigning state_ directly would skip the
        // shutdown steps in the destructor.
        PropertyObserver old(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

AudioDevices::PropertyObserver::~PropertyObserver() {
    // Default-constructed and moved-from observers hold no state and have nothing to stop.
    if (!state_) return;
    state_->subscription.reset();  // no listener runs once this returns
    state_->alive = false;         // and jobs already posted do nothing
}

namespace {

using Observer = AudioDevices::PropertyObserver;

// Builds the state, takes the first reading and only then subscribes. The order matters: lastSeen
// is set before any event can post a job that compares against it, and without that first reading
// the first event would call back even if nothing had changed.
Observer makeObserver(std::function<void()> callback, std::function<bool(const PulseAudio::Event&)> wanted,
                      std::function<std::optional<std::vector<std::uint32_t>>()> read) {
    auto state = std::make_shared<Observer::State>();
    state->callback = std::move(callback);
    state->self = state;
    state->read = std::move(read);
    if (state->read) state->lastSeen = state->read();
    // The listener gets a plain pointer because the state owns the subscription: a shared pointer
    // here would form a cycle and the state would never be freed. The pointer stays valid because
    // the observer's destructor ends the subscription before it lets go of the state.
    Observer::State* raw = state.get();
    state->subscription = std::make_unique<PulseAudio::Subscription>([raw, wanted](const PulseAudio::Event& e) {
        if (wanted(e)) raw->report();
    });
    return Observer(std::move(state));
}

}  // namespace

std::vector<AudioOutputDevice> AudioDevices::outputs() {
    std::vector<AudioOutputDevice> result;
    for (const auto& sink : PulseAudio::sinks()) {
        if (sink.channels <= 0 || sink.name.empty()) continue;
        result.push_back({idOf(sink.index), sink.name, sink.description, sink.channels});
    }
    return result;
}

std::optional<std::uint32_t> AudioDevices::output(const std::string& uid) {
    if (uid.empty()) return std::nullopt;
    const auto sink = PulseAudio::sink(uid);
    if (!sink || sink->channels <= 0) return std::nullopt;
    return idOf(sink->index);
}

std::optional<std::uint32_t> AudioDevices::defaultOutput() {
    const auto name = PulseAudio::defaultSinkName();
    if (!name) return std::nullopt;
    const auto sink = PulseAudio::sink(*name);
    if (!sink) return std::nullopt;
    return idOf(sink->index);
}

std::int64_t AudioDevices::outputChannels(std::uint32_t device) {
    const auto sink = sinkOf(device);
    return sink ? sink->channels : 0;
}

double AudioDevices::nominalSampleRate(std::uint32_t device) {
    const auto sink = sinkOf(device);
    return sink ? static_cast<double>(sink->rate) : 0.0;
}

double AudioDevices::presentationLatency(std::uint32_t device) {
    const auto sink = sinkOf(device);
    // The comparison also turns a negative or NaN latency into 0.
    return sink && sink->latencySeconds > 0 ? sink->latencySeconds : 0.0;
}

bool AudioDevices::isAlive(std::uint32_t device) { return sinkOf(device).has_value(); }

AudioDevices::PropertyObserver AudioDevices::observeChanges(std::function<void()> callback) {
    // Volume and mute changes arrive as sinkChanged and are left out. With no read function, every
    // remaining event calls back.
    return makeObserver(
        std::move(callback),
        [](const PulseAudio::Event& e) { return e.kind != PulseAudio::Event::Kind::sinkChanged; }, nullptr);
}

std::optional<AudioDevices::VolumeControl> AudioDevices::volumeControl(std::uint32_t device, std::int64_t) {
    // A sink always has a settable overall level.
    const auto sink = sinkOf(device);
    if (!sink || !hasElement(*sink, 0)) return std::nullopt;
    return VolumeControl{device, {0}};
}

std::optional<AudioDevices::VolumeControl> AudioDevices::ownVolumeControl(std::uint32_t device, std::int64_t firstChannel) {
    const auto sink = sinkOf(device);
    if (!sink) return std::nullopt;
    const std::int64_t n = sink->channels;
    std::vector<std::uint32_t> candidates = pairElements(n, firstChannel);
    if (candidates.empty()) return std::nullopt;
    // On a mono or stereo device the pair is the whole device, so element 0 joins and brings the
    // mute with it: stereo gives {1, 2, 0}. Four channels from channel 2 give {3, 4}, with no
    // mute. Element 0 goes last so that volume(), which reads the first element, reports the
    // pair's own first channel.
    if (n < 3) candidates.push_back(0);
    std::vector<std::uint32_t> kept;
    for (auto e : candidates)
        if (hasElement(*sink, e)) kept.push_back(e);
    if (kept.empty()) return std::nullopt;
    return VolumeControl{device, kept};
}

std::vector<std::uint32_t> AudioDevices::VolumeControl::muteElements() const {
    std::vector<std::uint32_t> result;
    for (auto e : elements)
        if (e == 0) result.push_back(e);
    return result;
}

std::optional<float> AudioDevices::VolumeControl::volume() const {
    if (elements.empty()) return std::nullopt;
    const auto sink = sinkOf(device);
    if (!sink) return std::nullopt;
    const auto v = elementVolume(*sink, elements.front());
    if (!v) return std::nullopt;
    return toScalar(*v);
}

std::optional<bool> AudioDevices::VolumeControl::isMuted() const {
    if (muteElements().empty()) return false;
    const auto sink = sinkOf(device);
    if (!sink) return std::nullopt;
    return sink->muted;
}

void AudioDevices::VolumeControl::setVolume(float volume) const {
    const std::uint32_t target = toVolume(volume);
    for (auto element : elements) {
        // The sink is read again for each element because every write sends all channel levels: a
        // copy taken before the loop would undo the previous element's change.
        const auto sink = sinkOf(device);
        if (!sink || !hasElement(*sink, element)) throw Failure(PulseAudio::errorNoEntity);
        std::vector<std::uint32_t> volumes = sink->volumes;
        if (element == 0) {
            // The whole sink moves to the level, keeping its balance between channels.
            const std::uint32_t loudest = *std::max_element(volumes.begin(), volumes.end());
            // Channels at 40000 and 20000 with a target of 20000 become 20000 and 10000. No
            // channel exceeds the loudest, so no result exceeds the target. When all are 0 there
            // is no balance to keep and a division by zero to avoid, so each takes the target. For
            // {1, 2, 0}, once both channels stand at the target, this step changes nothing.
            for (auto& v : volumes)
                v = loudest == 0 ? target
                                 : static_cast<std::uint32_t>(std::llround(static_cast<double>(v) * target / loudest));
        } else {
            volumes[element - 1] = target;
        }
        check(PulseAudio::setSinkVolumes(indexOf(device), volumes));
    }
    // A level of 0 leaves the mute as it is, and a control without element 0 never touches it,
    // since the mute would affect the device's other channels too.
    if (volume > 0)
        for ([[maybe_unused]] auto element : muteElements()) check(PulseAudio::setSinkMute(indexOf(device), false));
}

void AudioDevices::VolumeControl::setMuted(bool muted) const {
    for ([[maybe_unused]] auto element : muteElements()) check(PulseAudio::setSinkMute(indexOf(device), muted));
}

std::optional<float> AudioDevices::VolumeControl::volume(double changedBy) const {
    const auto current = volume();
    if (!current) return std::nullopt;
    // Returning early hands back the exact level, including one above 1, which the search below
    // could not produce.
    if (changedBy == 0) return current;
    const double target = PulseAudio::volumeToDecibels(toVolume(*current)) + changedBy;
    double low = 0, high = 1;
    // Searches for the level by halving, which relies on decibels rising with volume. After 24
    // halvings the range is 2^-24 wide, finer than float needs near 1. Since the range starts as
    // 0...1, a target louder than normal ends at the top, about 1, and one that is too soft ends
    // at about 0.
    for (int i = 0; i < 24; ++i) {
        const double mid = (low + high) / 2;
        if (PulseAudio::volumeToDecibels(toVolume(mid)) < target)
            low = mid;
        else
            high = mid;
    }
    return static_cast<float>((low + high) / 2);
}

bool AudioDevices::VolumeControl::overlaps(const VolumeControl& other) const {
    if (device != other.device) return false;
    // Compares element numbers only: {0} and {3, 4} on one device do not overlap, although the
    // whole-sink level also moves channels 2 and 3, while {0} and {1, 2, 0} do.
    for (auto e : elements)
        if (std::find(other.elements.begin(), other.elements.end(), e) != other.elements.end()) return true;
    return false;
}

AudioDevices::PropertyObserver AudioDevices::VolumeControl::observe(std::function<void()> callback) const {
    // The observer may outlive this control, so the reading function carries its own copy.
    const VolumeControl control = *this;
    return makeObserver(
        std::move(callback),
        [device = device](const PulseAudio::Event& e) {
            return e.kind == PulseAudio::Event::Kind::sinkChanged && idOf(e.index) == device;
        },
        [control]() -> std::optional<std::vector<std::uint32_t>> {
            const auto sink = sinkOf(control.device);
            if (!sink) return std::nullopt;
            std::vector<std::uint32_t> levels;
            // An element without a level counts as 0, so the list keeps one entry per element. A
            // vanished sink gives nullopt instead, which differs from any list and so counts as a
            // change.
            for (auto e : control.elements) levels.push_back(elementVolume(*sink, e).value_or(0));
            return levels;
        });
}

AudioDevices::PropertyObserver AudioDevices::VolumeControl::observeMute(std::function<void()> callback) const {
    if (muteElements().empty()) return PropertyObserver();
    const std::uint32_t dev = device;
    return makeObserver(
        std::move(callback),
        [dev](const PulseAudio::Event& e) { return e.kind == PulseAudio::Event::Kind::sinkChanged && idOf(e.index) == dev; },
        [dev]() -> std::optional<std::vector<std::uint32_t>> {
            const auto sink = sinkOf(dev);
            if (!sink) return std::nullopt;
            // The mute is wrapped in a one-entry list to fit the comparison that level observers
            // use, so volume changes on the same sink don't call back.
            return std::vector<std::uint32_t>{sink->muted ? 1U : 0U};
        });
}
