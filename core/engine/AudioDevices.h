#pragma once

#include "engine/AudioOutputDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The one place that asks the sound server about output devices: lists them, resolves a
// stored device uid, reports the default output, channel counts, rates and latencies, and
// finds, reads, changes and follows the volume and mute that belong to a channel pair.
//
// A device is a sink. Volume elements: element 0 is the whole sink (its overall level and
// its one mute); element k >= 1 is device channel k - 1, which has a level but no mute of its
// own. Volumes are scalars 0...1, 1 being the server's normal (100 %) level.
//
// Every query asks the server on the calling thread; nothing is cached. Reads never throw
// (a failed read gives nullopt, 0 or an empty list); writes throw Failure. Observer
// callbacks run on the main thread (config/MainThread.h).
class AudioDevices {
public:
    // A failed write: `status` is the sound server's error code.
    class Failure : public std::runtime_error {
    public:
        explicit Failure(int status);
        int status;
    };

    // Keeps change callbacks coming until it is destroyed; after that none comes.
    class PropertyObserver {
    public:
        struct State;
        PropertyObserver();
        explicit PropertyObserver(std::shared_ptr<State> state);
        PropertyObserver(PropertyObserver&&) noexcept;
        PropertyObserver& operator=(PropertyObserver&&) noexcept;
        ~PropertyObserver();

    private:
        std::shared_ptr<State> state_;
    };

    // The level and mute elements of one device that are set together; never empty.
    struct VolumeControl {
        std::uint32_t device = 0;
        std::vector<std::uint32_t> elements;

        // The elements that have a mute: element 0 only.
        std::vector<std::uint32_t> muteElements() const;
        // The level of the first element; nullopt when it cannot be read.
        std::optional<float> volume() const;
        // False without mute elements, else the first one's mute; nullopt when unreadable.
        std::optional<bool> isMuted() const;
        // Sets every element to `volume` (written as given; callers pass 0...1) and, when it is
        // above 0, unmutes. Throws the first failure; earlier elements stay changed.
        void setVolume(float volume) const;
        void setMuted(bool muted) const;
        // The level `decibels` louder (negative: softer) than now, by the server's
        // volume-to-decibel mapping; not applied. nullopt when the level cannot be read.
        std::optional<float> volume(double changedBy) const;
        // Same device and at least one element in common.
        bool overlaps(const VolumeControl& other) const;
        // Calls back when the level of any element changes.
        PropertyObserver observe(std::function<void()> callback) const;
        // Calls back when the mute of any mute element changes; never without mute elements.
        PropertyObserver observeMute(std::function<void()> callback) const;

        bool operator==(const VolumeControl&) const = default;
    };

    // Every present device with at least one output channel, a name and a description, in
    // the server's order.
    static std::vector<AudioOutputDevice> outputs();
    // The present device with output channels whose uid this is.
    static std::optional<std::uint32_t> output(const std::string& uid);
    static std::optional<std::uint32_t> defaultOutput();
    // 0 when the device cannot be read.
    static std::int64_t outputChannels(std::uint32_t device);
    static double nominalSampleRate(std::uint32_t device);
    // Seconds from the moment a frame reaches the device until it is heard; 0 when unknown.
    static double presentationLatency(std::uint32_t device);
    // Whether the device is still present.
    static bool isAlive(std::uint32_t device);
    // Calls back when a device comes or goes or the default output changes.
    static PropertyObserver observeChanges(std::function<void()> callback);

    // The control the user's level acts on: the whole device.
    static std::optional<VolumeControl> volumeControl(std::uint32_t device, std::int64_t firstChannel);
    // The control that acts only on the pair starting at `firstChannel` (plus the whole
    // device when the pair is all it has); nullopt when the pair is not on the device.
    static std::optional<VolumeControl> ownVolumeControl(std::uint32_t device, std::int64_t firstChannel);
};
