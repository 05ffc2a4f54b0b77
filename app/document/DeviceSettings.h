#pragma once

#include "app/document/EngineLink.h"
#include "engine/AudioDevices.h"
#include "engine/AudioOutputDevice.h"
#include "engine/MIDIDestination.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class EnginePlayer;
class MIDISetupObserver;
class UserDefaults;

// The application's one model of where and how loud the set sounds: the main and monitor
// outputs (a device and the first channel of a stereo pair), their levels and whether the
// levels move the devices' own volume, the compressor amount, the cue mix, the MIDI clock
// destination, the clock offset and the sync-pulse output. Every setting lives in the user
// defaults; every assignment (also of an unchanged value) is stored and applied at once to
// the players the model knows and, for the sync settings, to a running engine. Nothing here
// launches the engine. Change signals come only for real changes. Main thread; its calls into
// the MIDI server (listing destinations, its set-up observer's client) go through the MIDI
// server queue, so the MIDI destinations arrive a moment after the model is made.
class DeviceSettings : public QObject {
    Q_OBJECT
public:
    // A resolved output: a present device and one of its first channels.
    struct Target {
        AudioOutputDevice device;
        std::int64_t channel = 0;
        bool operator==(const Target&) const = default;
    };

    // A set of players held weakly: a player nobody else holds drops out by itself.
    class PlayerSet {
    public:
        void insert(const std::shared_ptr<EnginePlayer>& player);
        void erase(const EnginePlayer* player);
        bool contains(const EnginePlayer* player) const;
        // The players still alive, in the order they were added.
        std::vector<std::shared_ptr<EnginePlayer>> players();

    private:
        std::vector<std::weak_ptr<EnginePlayer>> players_;
    };

    struct Setup {
        UserDefaults* defaults = nullptr;
        std::shared_ptr<EngineLink> link;
        // Sends the MIDI forwarding routes over the link's existing connection.
        std::function<void()> applyForwarding;
        // The bound the settings offer for the clock offset.
        double maxClockOffset = 0.15;

        // The standard user defaults, the shared engine link and the shared MIDI mappings.
        static Setup standard();
    };

    // The application's settings, made on first use.
    static DeviceSettings& shared();
    // For the application's end: the shared settings, when they were made, let go of their
    // MIDI client (closed on the MIDI server queue), and of one still being opened once it
    // comes; MIDI stays off in them from then on.
    static void releaseSharedMidi();
    // Reads the stored values, lists devices and follows their changes, and has the MIDI
    // destinations listed and followed; sends nothing. Without a MIDI server
    // `midiUnavailable` says so once the queue has tried.
    explicit DeviceSettings(Setup setup);
    ~DeviceSettings() override;

    static constexpr double maxCompressorAmount = 100;
    static constexpr bool antiPumping = true;

    const std::vector<AudioOutputDevice>& outputs() const { return outputs_; }
    const std::vector<MIDIDestination>& midiDestinations() const { return midiDestinations_; }
    // A device fault to bring to the user's attention.
    const std::optional<QString>& error() const { return error_; }
    void clearError();
    // "MIDI is not available: …" while no MIDI server answers, here or in the engine, or while
    // the one that was running is away (then the MIDI destinations are empty until it answers
    // again); "The JACK server does not answer." while a call into a server that runs has not
    // come back in time (the destinations are then those listed last). Many desktops run no
    // such server, so this is an ordinary state shown where MIDI is set up, not a fault in
    // `error`.
    const std::optional<QString>& midiUnavailable() const { return midiUnavailable_; }

    // Outputs: a device uid (absent: the default output for the main output, no output for
    // the monitor) and a first channel. Choosing a device also sets its channel to 0.
    const std::optional<std::string>& mainOutput() const { return mainOutput_; }
    void setMainOutput(const std::optional<std::string>& uid);
    std::int64_t mainChannel() const { return mainChannel_; }
    void setMainChannel(std::int64_t channel);
    const std::optional<std::string>& monitorOutput() const { return monitorOutput_; }
    void setMonitorOutput(const std::optional<std::string>& uid);
    std::int64_t monitorChannel() const { return monitorChannel_; }
    void setMonitorChannel(std::int64_t channel);

    // Levels 0...1 as the user sees them: 0 while the device is muted, else the followed
    // device volume, else the in-application gain. Setting one above 0 unmutes its device
    // (the monitor level never unmutes what the main output plays through).
    double mainLevel() const;
    void setMainLevel(double level);
    double monitorLevel() const;
    void setMonitorLevel(double level);
    bool levelsSetDeviceVolume() const { return levelsSetDeviceVolume_; }
    void setLevelsSetDeviceVolume(bool on);

    // 0...100, sent to the main players as a share of 1.
    double compressorAmount() const { return compressorAmount_; }
    void setCompressorAmount(double amount);
    // What a listening monitor mixes of the main output: 0 (the monitor alone) ... 1.
    double cueMix() const { return cueMix_; }
    void setCueMix(double mix);
    std::optional<std::int32_t> clockDestination() const { return clockDestination_; }
    void setClockDestination(std::optional<std::int32_t> destination);
    double clockOffset() const { return clockOffset_; }
    void setClockOffset(double seconds);
    double maxClockOffset() const { return setup_.maxClockOffset; }
    const std::optional<std::string>& pulseOutput() const { return pulseOutput_; }
    // Also sets the pulse channel to 0.
    void setPulseOutput(const std::optional<std::string>& uid);
    std::int64_t pulseChannel() const { return pulseChannel_; }
    void setPulseChannel(std::int64_t channel);

    // The first present device with this uid; none for an absent uid.
    std::optional<AudioOutputDevice> output(const std::optional<std::string>& uid) const;
    // The chosen main device and channel (channel 0 when it does not offer the chosen one),
    // else the default output at channel 0; none without either. Resolved on every call.
    std::optional<Target> mainTarget() const;
    // The chosen monitor device with the chosen channel; none when either is not there.
    std::optional<Target> monitorTarget() const;
    bool hasMonitorOutput() const { return monitorTarget().has_value(); }
    bool monitorIsMainOutput() const;
    // The pulse device and channel are those of the main or the monitor target.
    bool pulsesShareAnOutput() const;

    // The players. `registerPlayer` adds a new main player and sends it everything; the set
    // documents add their monitor players to `monitors` and, while heard, to `listening`.
    PlayerSet& monitors() { return monitors_; }
    PlayerSet& listening() { return listening_; }
    void registerPlayer(const std::shared_ptr<EnginePlayer>& player);
    // `setLevels` for one main player, or one monitor player (silence unless listening).
    void applyMainLevel(EnginePlayer& player);
    void applyLevels(EnginePlayer& player);
    // The main players' and the monitor players' gains (own, reference).
    std::pair<float, float> mainGains() const;
    std::pair<float, float> monitorGains(bool listening) const;
    // Sends the clock destination, pulse device and channel and the offset to a running engine;
    // failures are ignored.
    void applySync();
    // Sets `error` for a failed output switch.
    void reportSwitchFailure(const std::exception& failure);

signals:
    void outputsChanged();
    void midiDestinationsChanged();
    void errorChanged();
    void midiUnavailableChanged();
    void mainOutputChanged();
    void mainChannelChanged();
    void mainLevelChanged();
    void monitorOutputChanged();
    void monitorChannelChanged();
    void monitorLevelChanged();
    void levelsSetDeviceVolumeChanged();
    void compressorAmountChanged();
    void cueMixChanged();
    void clockDestinationChanged();
    void clockOffsetChanged();
    void pulseOutputChanged();
    void pulseChannelChanged();

private:
    struct Followed;
    using Controls = std::pair<std::optional<AudioDevices::VolumeControl>, std::optional<AudioDevices::VolumeControl>>;

    void readStored();
    void setError(const QString& text);
    std::shared_ptr<Followed> follow(const std::optional<AudioDevices::VolumeControl>& control, bool mute);
    static std::optional<AudioDevices::VolumeControl> controlOf(const std::shared_ptr<Followed>& followed);
    static std::optional<AudioDevices::VolumeControl> controlFor(const std::optional<Target>& target);
    Controls levelControls() const;
    void followVolumes();
    void carryLevels();
    static void carryLevel(const std::optional<AudioDevices::VolumeControl>& control,
                           const std::shared_ptr<Followed>& followed, double& gain);
    static void unmute(const std::optional<Target>& target, double level, const std::optional<Target>& spared);
    void setMainGain(double gain);
    void setMonitorGain(double gain);
    void applyMainOutput();
    void applyMonitorOutput();
    void applyMainLevel();
    void applyLevels();
    void refreshOutputs();
    void notifyLevels();
    void openMidi();
    void listDestinations();
    void midiSetupChanged();
    void midiServerLost(const std::string& reason);
    // Sets why MIDI is not available (none: it is), shown unless the server does not answer.
    void setMidiReason(std::optional<QString> reason);
    void showMidiState();
    double level(const std::shared_ptr<Followed>& mute, const std::shared_ptr<Followed>& volume, double gain) const;

    Setup setup_;
    std::vector<AudioOutputDevice> outputs_;
    std::vector<MIDIDestination> midiDestinations_;
    std::optional<QString> error_;
    std::optional<QString> midiUnavailable_;
    std::optional<QString> midiReason_;  // why MIDI is not available, whether the server answers or not
    bool midiLost_ = false;  // `midiReason_` tells of a server that went away
    std::optional<std::string> mainOutput_;
    std::int64_t mainChannel_ = 0;
    double mainGain_ = 1;
    std::shared_ptr<Followed> mainVolume_;
    std::shared_ptr<Followed> mainMute_;
    double compressorAmount_ = 0;
    std::optional<std::string> monitorOutput_;
    std::int64_t monitorChannel_ = 0;
    double monitorGain_ = 1;
    std::shared_ptr<Followed> monitorVolume_;
    std::shared_ptr<Followed> monitorMute_;
    bool levelsSetDeviceVolume_ = true;
    double cueMix_ = 0;
    std::optional<std::int32_t> clockDestination_;
    std::optional<std::string> pulseOutput_;
    std::int64_t pulseChannel_ = 0;
    double clockOffset_ = 0;
    // Made and let go on the queue's thread.
    std::shared_ptr<MIDISetupObserver> midiObserver_;
    bool midiReleased_ = false;  // `releaseSharedMidi`
    AudioDevices::PropertyObserver deviceObserver_;
    PlayerSet players_;
    PlayerSet monitors_;
    PlayerSet listening_;
    // The levels last announced, so a change signal goes out only when they move.
    double shownMainLevel_ = -1;
    double shownMonitorLevel_ = -1;
};
