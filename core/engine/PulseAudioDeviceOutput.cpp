/*
 * Plays what the render callback produces through a sound-server stream, stamping each buffer with
 * the time its first frame reaches the device. Starting on a device closes the stream and opens it
 * anew, while the plain start and stop only resume and pause it, so the plain start needs a device
 * placed earlier.
 */
#include "engine/PulseAudioDeviceOutput.h"

#include "engine/AudioDevices.h"
#include "engine/SetPlayerFailure.h"

#include "feed/HostTime.h"
#include "platform/PulseAudioStream.h"

PulseAudioDeviceOutput::PulseAudioDeviceOutput(Render render)
    : DeviceOutput(std::move(render)),
      stream_(std::make_unique<PulseAudioStream>(
          [this](float* left, float* right, std::int64_t frames, std::uint64_t heardTicks) {
              renderBuffer(left, right, frames, heardTicks);
          })) {}

PulseAudioDeviceOutput::~PulseAudioDeviceOutput() {
    running_ = false;
    stream_.reset();  // closes the stream; no render call comes afterwards
}

void PulseAudioDeviceOutput::renderBuffer(float* left, float* right, std::int64_t frames, std::uint64_t heardTicks) {
    AudioTimeStamp stamp;
    stamp.sampleTime = sampleTime_;
    const std::uint64_t latency = HostTime::ticks(presentationLatency());
    // Ticks are unsigned, so subtracting a larger latency would wrap; such a buffer gets no host
    // time here. Heard at 1000 with a latency of 300 gives 700.
    if (heardTicks > latency) {
        stamp.hostTime = heardTicks - latency;
        stamp.hostTimeValid = true;
    }
    sampleTime_ += frames;
    render_(left, right, frames, stamp);
}

void PulseAudioDeviceOutput::start(std::uint32_t device, std::int64_t firstChannel, double sampleRate) {
    running_.store(false, std::memory_order_release);
    stream_->close();
    // Cleared before anything below can throw, so after a failed start the plain start() refuses
    // and wasLost() stays false.
    placed_.store(0, std::memory_order_release);

    // A device id is the sink's index plus one (AudioDevices); 0 names no sink.
    const std::int64_t channels = AudioDevices::outputChannels(device);
    if (channels <= 0) throw SetPlayerFailure(SetPlayerFailure::Case::outputUnavailable);
    const std::vector<int> map = channelMap(channels, firstChannel);
    // The device channel that carries each side, or -1 if the map has none. A map of {-1, -1, 0,
    // 1} gives left 2 and right 3.
    int left = -1, right = -1;
    for (std::size_t i = 0; i < map.size(); ++i) {
        if (map[i] == 0) left = static_cast<int>(i);
        if (map[i] == 1) right = static_cast<int>(i);
    }
    presentationLatency_.store(AudioDevices::presentationLatency(device), std::memory_order_release);
    sampleTime_ = 0;  // the stream is closed, so the render thread is not running
    if (const int status = stream_->open(device - 1, sampleRate, left, right); status != 0) {
        stream_->close();
        throw AudioDevices::Failure(status);
    }
    placed_.store(device, std::memory_order_release);
    channel_.store(firstChannel, std::memory_order_release);
    running_.store(true, std::memory_order_release);
}

void PulseAudioDeviceOutput::start() {
    if (placed() == 0) throw SetPlayerFailure(SetPlayerFailure::Case::outputUnavailable);
    if (const int status = stream_->resume(); status != 0) throw AudioDevices::Failure(status);
    running_.store(true, std::memory_order_release);
}

void PulseAudioDeviceOutput::stop() {
    running_.store(false, std::memory_order_release);
    stream_->pause();
}

bool PulseAudioDeviceOutput::wasLost() const {
    // A stopped or unplaced output never counts as lost.
    if (!running() || placed() == 0) return false;
    return stream_->failed() || !AudioDevices::isAlive(placed());
}
