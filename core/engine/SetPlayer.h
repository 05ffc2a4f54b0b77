#pragma once

#include "config/AppConfig.h"
#include "engine/DeviceOutput.h"
#include "engine/HeardAudio.h"
#include "engine/PlayheadClock.h"
#include "engine/SerialQueue.h"
#include "engine/SetPlayerFailure.h"
#include "engine/UnreadableFile.h"
#include "set/SetLayout.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class OutputTap;
class SharedState;
class SourceCache;

// Plays one set layout through one audio output device. The engine holds at most two: the
// main player, which plays the set on the main output and feeds the output tap, and the
// monitor, which follows the main player (it starts in bar phase with it and can mix the main
// player's audio into its own output as a cue).
//
// A producer thread ("Ravelmint mixer") renders the layout ahead of the device into a
// lock-free ring; the device's real-time render callback takes audio from it, publishes the
// playhead on `clock()` and applies compressor, level, cue mix, limiter and the tap copy.
// Output devices are changed on a serial queue ("Ravelmint output switch").
//
// Control operations come from the engine's request thread and its periodic tick (the caller
// serialises them); they return at once, never wait for the audio thread, and take only short
// locks the audio thread never takes. The reported state may be read from any thread.
class SetPlayer {
public:
    using Failure = SetPlayerFailure;

    // The devices a player can play on and the output unit that plays there. The engine uses
    // the sound server's (`soundServer()`); tests drive a ManualDeviceOutput by hand.
    class Devices {
    public:
        virtual ~Devices() = default;
        // The system's default output device, if there is one.
        virtual std::optional<std::uint32_t> defaultOutput() const = 0;
        // The present output device with this uid.
        virtual std::optional<std::uint32_t> output(const std::string& uid) const = 0;
        // A new, stopped output that calls `render` for every device buffer.
        virtual std::unique_ptr<DeviceOutput> makeOutput(DeviceOutput::Render render) const = 0;

        static std::shared_ptr<const Devices> soundServer();
    };

    // Move and seek targets are clamped to [0, maxTargetSeconds] before they become frames,
    // far beyond any set, so a wild time from a client never corrupts the position.
    static constexpr double maxTargetSeconds = 7 * 24 * 3600.0;

    // Opens the system's default output (unless `offline`) and starts the producer thread.
    // `following`: the player to follow (a monitor), whose clock and heard audio it keeps;
    // `tap`: the output tap to copy the final output into (main player only). An offline
    // player opens no device and nothing drives its render side.
    // Throws Failure (outputUnavailable) when there is no default output, or the device
    // output's error; then no thread is started.
    SetPlayer(const AppConfig::Playback& config, std::shared_ptr<SourceCache> sources, bool offline,
              const SetPlayer* following, std::shared_ptr<OutputTap> tap,
              std::shared_ptr<const Devices> devices = Devices::soundServer());
    // Stops the output and the producer thread; the playhead clock loses its position, so
    // whatever follows it (MIDI clock, sync pulses, forwarding) stops following a dead player.
    ~SetPlayer();
    SetPlayer(const SetPlayer&) = delete;
    SetPlayer& operator=(const SetPlayer&) = delete;

    // Reported state (any thread, lock-free).

    // A start was asked and the player was not paused or stopped since.
    bool isPlaying() const;
    // Audio is coming out (the start offset was reached).
    bool isSounding() const;
    // The position holds where an entry cannot sound yet (its analysis or its decode runs) and
    // nothing before it is left to play: silent, started or not, until it can.
    bool isHolding() const;
    // Seconds: an asked seek not yet carried out, else the position taken from the ring.
    double currentTime() const;
    // The tempo at the frame being played, once a layout is loaded.
    std::optional<double> heardBPM() const;
    // The tempo the producer renders at now, ahead of `heardBPM` by the buffered audio; none
    // before the first layout.
    std::optional<double> producedBPM() const;
    // Seconds: the target of a move waiting for its bar line, until it is heard.
    std::optional<double> pendingMove() const;
    const std::shared_ptr<PlayheadClock>& clock() const { return clock_; }
    const std::shared_ptr<HeardAudio>& heard() const { return heard_; }
    // The last error of an output switch, cleared by taking it; null when none.
    std::exception_ptr takeOutputFailure();
    // The files of the set it found it could not read since the last call, each once until
    // the next layout (see Producer).
    std::vector<UnreadableFile> takeUnreadableFiles();

    // Commands: each returns at once; the work happens on the producer or render side.

    void load(const SetLayout& layout);
    // t below 0 (or not a number) seeks to 0; `currentTime` shows the target at once.
    void seek(double seconds);
    // Throws Failure when a player that keeps to its output is off it, or the device
    // output's error when restarting it fails; the transport is then unchanged.
    void play();
    // A follower moves the start to the first time at or after `seconds` in bar phase with
    // the followed player. Throws like play().
    void play(double fromSeconds);
    // Stops; the ring keeps its content, so playing again continues with the next frame.
    void pause();
    // Playing: jumps at the next bar line that is not rendered yet; starting: restarts from
    // there; stopped: seeks. Throws like play().
    void moveTo(double seconds);
    // Jumps by whole bars at the next bar line (moves before it add up), within the set.
    void moveByBars(std::int64_t bars);
    // Drops a move whose bar line has not been rendered yet.
    void cancelMove();
    // Own level and the level of the followed player's audio in this output; a value that is
    // not finite is ignored.
    void setLevels(float own, float reference);
    // Compressor amount, 0 to 1 (a value outside is clamped; not a number is ignored).
    void setCompressorAmount(float amount);
    void setAntiPumping(bool on);

    // Output devices. `device` is a device uid; nullopt plays nowhere. The switch happens on
    // the output-switch queue; its failure comes back through takeOutputFailure().
    void setOutput(const std::optional<std::string>& device, std::int64_t firstChannel);
    // Once called, the player stops instead of falling back to the default output when its
    // device is absent or lost, and refuses to play while it is off its device (monitor).
    void keepToItsOutput();
    // Called by the engine's tick: moves to an asked device that has come back, or leaves a
    // device that was lost (falling back to the default output unless kept to its output).
    void switchToPendingOutput();

    // For tests and the engine: the output unit.
    DeviceOutput& output() { return *output_; }
    const DeviceOutput& output() const { return *output_; }
    const AppConfig::Playback& config() const { return config_; }

private:
    struct Asked {
        std::optional<std::string> device;
        std::int64_t firstChannel = 0;
    };
    struct Pending {
        std::string device;
        std::int64_t firstChannel = 0;
    };

    void playThrough(std::uint32_t device, std::int64_t firstChannel);
    bool isOffItsOutput() const;
    void enqueueSwitch();
    void switchOutput(const std::optional<std::string>& device, std::int64_t firstChannel);
    void leaveLostOutput();
    void waitForOutputSwitches();
    void stopOutput();
    void storeFailure(std::exception_ptr failure);
    void setTransport(std::int64_t value);
    std::int64_t transport() const;

    AppConfig::Playback config_;
    std::shared_ptr<const Devices> devices_;
    std::shared_ptr<PlayheadClock> clock_;
    std::shared_ptr<HeardAudio> heard_;
    std::shared_ptr<PlayheadClock> reference_;
    std::shared_ptr<SharedState> shared_;
    std::unique_ptr<DeviceOutput> output_;

    mutable std::mutex outputsMutex_;        // guards pendingOutput_, requestedOutput_, askedOutput_
    std::optional<Pending> pendingOutput_;   // a device to move to once it is present again
    std::optional<Asked> requestedOutput_;   // the latest setOutput not yet carried out
    std::optional<std::string> askedOutput_;  // the device last asked for
    std::atomic<std::int64_t> queuedSwitches_{0};
    std::mutex failureMutex_;
    std::exception_ptr outputFailure_;
    std::mutex deviceControl_;  // held while the output is reconfigured or restarted
    std::atomic<bool> playsNowhere_{false};
    std::atomic<bool> keepsToItsOutput_{false};

    std::jthread producer_;
    // Last, so it is the first to go: no switch job outlives what it uses.
    SerialQueue switcher_{"Ravelmint output switch"};
};
