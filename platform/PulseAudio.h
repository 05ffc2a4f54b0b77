#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The sound server's sinks (output devices), their volumes and mutes, and change events,
// through the PulseAudio client API (which PipeWire desktops serve as well).
//
// One process-wide connection on its own event thread, made on first use and made again
// after the server went away. Every call runs on the caller's thread, waits for the server's
// answer and is thread-safe; none may be made from a change listener. Reads never throw:
// they give nullopt, an empty list or false. Writes return 0 or the server's error code
// (see errorText).
namespace PulseAudio {

// The normal (100 %) level of a volume.
inline constexpr std::uint32_t normalVolume = 0x10000U;

struct Sink {
    std::uint32_t index = 0;      // valid while the sink exists; never reused for another sink
    std::string name;             // persistent identity
    std::string description;      // shown to the user
    int channels = 0;
    std::uint32_t rate = 0;       // frames per second
    std::vector<std::uint32_t> volumes;  // one per channel, normalVolume = 100 %
    bool muted = false;
    double latencySeconds = 0;    // the sink's own latency as the server reports it now
};

std::vector<Sink> sinks();
std::optional<Sink> sink(std::uint32_t index);
std::optional<Sink> sink(const std::string& name);
std::optional<std::string> defaultSinkName();

// Sets each channel's volume (one value per channel of the sink).
int setSinkVolumes(std::uint32_t index, const std::vector<std::uint32_t>& volumes);
int setSinkMute(std::uint32_t index, bool muted);

// PulseAudio's own volume-to-decibel mapping (minus infinity for silence).
double volumeToDecibels(std::uint32_t volume);

// The error code of a sink that does not exist.
extern const int errorNoEntity;

// The server's words for an error code.
std::string errorText(int error);

// Changes the server reports.
struct Event {
    enum class Kind { sinkAdded, sinkChanged, sinkRemoved, serverChanged };
    Kind kind = Kind::sinkChanged;
    std::uint32_t index = 0;  // the sink, for sink events
};

// Keeps a change listener registered; destroying it unregisters the listener, and once the
// destructor has returned the listener is not running and is never called again. The
// listener runs on the connection's event thread and must only hand work to another thread.
class Subscription {
public:
    explicit Subscription(std::function<void(const Event&)> listener);
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Whether the server accepted the subscription.
    bool active() const;

private:
    std::uint64_t id_;
    bool active_;
};

}  // namespace PulseAudio
