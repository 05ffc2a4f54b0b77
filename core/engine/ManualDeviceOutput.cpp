/*
 * Stands in for a sound device: a caller places and starts the output, then pulls buffers one at a
 * time, and each pull runs the render closure synchronously on the calling thread. The running
 * flag, the placement and the lost flag together decide whether a pull renders or gives silence.
 */
#include "engine/ManualDeviceOutput.h"

#include "engine/SetPlayerFailure.h"

ManualDeviceOutput::ManualDeviceOutput(Render render, std::int64_t deviceChannels, double presentationLatency)
    : DeviceOutput(std::move(render)), deviceChannels(deviceChannels), deviceLatency_(presentationLatency) {}

void ManualDeviceOutput::start(std::uint32_t device, std::int64_t firstChannel, double sampleRate) {
    // Stopped and unplaced before the checks, so a refused placement leaves nothing of the earlier
    // one running, and a plain start() after it throws too.
    running_.store(false, std::memory_order_release);
    placed_.store(0, std::memory_order_release);
    if (device == 0 || deviceChannels <= 0 || lost_) throw SetPlayerFailure(SetPlayerFailure::Case::outputUnavailable);
    map_ = channelMap(deviceChannels, firstChannel);
    sampleRate_ = sampleRate;
    presentationLatency_.store(deviceLatency_, std::memory_order_release);
    placed_.store(device, std::memory_order_release);
    channel_.store(firstChannel, std::memory_order_release);
    // Set last, once the map, sample rate and latency are in place.
    running_.store(true, std::memory_order_release);
}

void ManualDeviceOutput::start() {
    if (placed() == 0) throw SetPlayerFailure(SetPlayerFailure::Case::outputUnavailable);
    running_.store(true, std::memory_order_release);
}

void ManualDeviceOutput::stop() { running_.store(false, std::memory_order_release); }

bool ManualDeviceOutput::wasLost() const { return running() && placed() != 0 && lost_; }

std::vector<std::vector<float>> ManualDeviceOutput::pull(std::int64_t frames, const AudioTimeStamp& timeStamp) {
    const auto n = static_cast<std::size_t>(frames > 0 ? frames : 0);
    std::vector<std::vector<float>> device(static_cast<std::size_t>(deviceChannels > 0 ? deviceChannels : 0),
                                           std::vector<float>(n, 0.0f));
    if (!running() || placed() == 0 || lost_ || n == 0) return device;
    left_.assign(n, 0.0f);
    right_.assign(n, 0.0f);
    render_(left_.data(), right_.data(), frames, timeStamp);
    // Map entries 0 and 1 pick left and right; a channel with another entry keeps its zeros. With
    // the map {-1, -1, 0, 1}, the pair lands on the third and fourth channels.
    for (std::size_t c = 0; c < map_.size(); ++c) {
        if (map_[c] == 0) device[c] = left_;
        if (map_[c] == 1) device[c] = right_;
    }
    return device;
}
