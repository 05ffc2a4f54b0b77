/*
 * Turns stored choices into what the players, the devices' volume controls and a connected engine
 * are told. A setter stores its value, announces a real change, then applies it; a change in the
 * device list takes the same applying path. Targets are resolved anew from the chosen uid, the
 * channel and the present devices, so an absent device does not erase a choice. Which volume
 * controls are followed decides whether a level acts as device volume or as a gain in the players.
 * MIDI work goes to the queue's thread and its results return through callbacks that hold the
 * model weakly.
 */
#include "app/document/DeviceSettings.h"

#include "app/document/AssignChanged.h"
#include "app/document/EnginePlayer.h"
#include "app/document/MIDIMappings.h"
#include "app/document/MIDIServerQueue.h"
#include "app/document/UsageRecorder.h"
#include "app/document/UserDefaults.h"
#include "config/AppConfig.h"
#include "engine/CueMix.h"
#include "engine/MIDISetupObserver.h"
#include "platform/JackMidiClient.h"
#include "protocol/EngineFailure.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// The context name has to match the one in the QT_TRANSLATE_NOOP marks below, or the lookup finds
// no translation and returns the source text.
QString text(const char* source) { return QCoreApplication::translate("DeviceSettings", source); }

// `source` needs a %1 marker: it is translated first and the exception's own text is then put in
// its place, untranslated.
QString withDescription(const char* source, const std::exception& failure) {
    return text(source).arg(QString::fromStdString(failure.what()));
}

// No uid becomes an invalid QVariant rather than an empty string, so "none chosen" stays distinct
// from a uid.
QVariant stored(const std::optional<std::string>& uid) {
    return uid ? QVariant(QString::fromStdString(*uid)) : QVariant();
}

std::optional<std::string> storedText(const UserDefaults& defaults, const QString& key) {
    const auto value = defaults.string(key);
    if (!value) return std::nullopt;
    return value->toStdString();
}

// The compressor share the engine accepts (0...1), whatever an edited file stored.
float compressorShare(double amount) {
    // NaN is caught first because std::clamp compares with it in vain and would hand it on. Other
    // amounts are clamped and scaled: 25 gives 0.25, 250 gives 1 and -5 gives 0.
    if (std::isnan(amount)) return 0;
    return float(std::clamp(amount, 0.0, DeviceSettings::maxCompressorAmount) / DeviceSettings::maxCompressorAmount);
}

}  // namespace

// The followed volume or mute of one control: read at creation and again at every change the
// sound server reports, until the object goes.
struct DeviceSettings::Followed {
    AudioDevices::VolumeControl control;
    // Chooses which of the next two fields `read` fills; the other one stays empty for the life of
    // the object.
    bool mute = false;
    // Empty when the control gave no reading; `level` then falls back to the gain.
    std::optional<float> volume;
    std::optional<bool> isMuted;
    AudioDevices::PropertyObserver observer;

    // Asks the device again rather than taking a value from the notification, so one function
    // serves both creation and change.
    void read() {
        if (mute)
            isMuted = control.isMuted();
        else
            volume = control.volume();
    }
};

// Player sets

void DeviceSettings::PlayerSet::insert(const std::shared_ptr<EnginePlayer>& player) {
    // Null is tested before `contains`, since an expired entry also locks to null and would match
    // it. A player already in the set is not added twice, so a loop over the set reaches it once.
    if (!player || contains(player.get())) return;
    players_.push_back(player);
}

// Drops expired entries along with the named one. A player that is being destroyed can no longer
// be locked, so its entry goes through the first half of the test.
void DeviceSettings::PlayerSet::erase(const EnginePlayer* player) {
    std::erase_if(players_, [&](const std::weak_ptr<EnginePlayer>& held) {
        const auto alive = held.lock();
        return !alive || alive.get() == player;
    });
}

// Compares addresses, so a caller holding just a reference, such as `applyLevels`, can ask.
bool DeviceSettings::PlayerSet::contains(const EnginePlayer* player) const {
    return std::any_of(players_.begin(), players_.end(),
                       [&](const std::weak_ptr<EnginePlayer>& held) { return held.lock().get() == player; });
}

// Returns owning pointers: the players stay alive while the caller loops, and the set itself may
// change meanwhile. Each entry is locked after the clean-up because its last owner may let go in
// between.
std::vector<std::shared_ptr<EnginePlayer>> DeviceSettings::PlayerSet::players() {
    std::erase_if(players_, [](const std::weak_ptr<EnginePlayer>& held) { return held.expired(); });
    std::vector<std::shared_ptr<EnginePlayer>> alive;
    for (const auto& held : players_)
        if (auto player = held.lock()) alive.push_back(std::move(player));
    return alive;
}

// Creation

DeviceSettings::Setup DeviceSettings::Setup::standard() {
    // The configured clock offset bound replaces the default given in the struct.
    Setup setup;
    setup.defaults = &UserDefaults::standard();
    setup.link = EngineLink::shared();
    setup.applyForwarding = [] { MIDIMappings::shared().applyForwarding(); };
    setup.maxClockOffset = AppConfig::current().sync.maxOffset;
    return setup;
}

namespace {

// Tells `releaseSharedMidi` whether the shared settings exist; asking `shared` instead would
// create them at the application's end.
DeviceSettings* madeShared = nullptr;

}  // namespace

// The object is made once and not deleted here, so its destructor cannot be relied on to close the
// MIDI client; `releaseSharedMidi` does that. `madeShared` is set after the constructor has
// returned.
DeviceSettings& DeviceSettings::shared() {
    static auto* settings = madeShared = new DeviceSettings(Setup::standard());
    return *settings;
}

// The flag is set before the observer is handed over, so an opening still under way finds it when
// its result arrives and gives up its own observer too.
void DeviceSettings::releaseSharedMidi() {
    if (!madeShared) return;
    madeShared->midiReleased_ = true;
    MIDIServerQueue::shared().release(std::move(madeShared->midiObserver_));
}

DeviceSettings::DeviceSettings(Setup setup) : setup_(std::move(setup)) {
    // These have to be registered before `readStored`, whose own fallbacks are 0 and false:
    // without them a first start would have both gains at 0 and leave the device volumes alone.
    setup_.defaults->registerDefaults({{"mainLevel", 1.0},
                                       {"monitorLevel", 1.0},
                                       {"cueMix", 0.0},
                                       {"levelsSetDeviceVolume", true}});
    readStored();
    if (setup_.link) {
        // The callbacks given away here can outlive the model; a QPointer turns null when its
        // object is destroyed, and they then do nothing.
        QPointer<DeviceSettings> weak(this);
        setup_.link->onOutputFailure = [weak](const EngineFailure& failure) {
            if (weak) weak->reportSwitchFailure(failure);
        };
    }
    // The list must be filled before `followVolumes`, because the targets are looked up in it.
    outputs_ = AudioDevices::outputs();
    QPointer<DeviceSettings> weak(this);
    deviceObserver_ = AudioDevices::observeChanges([weak] {
        if (weak) weak->refreshOutputs();
    });
    // No players are registered yet, so this sends nothing; it picks up the device volumes and
    // mutes and sets the levels last shown.
    followVolumes();
    connect(&MIDIServerQueue::shared(), &MIDIServerQueue::answersChanged, this, &DeviceSettings::showMidiState);
    showMidiState();
    openMidi();
}

// Runs in two halves: the first function does the server calls on the queue's thread and packs the
// outcome, failure included, into `Opened`; the second puts it into the model. The first half
// touches no member of the model and merely copies `weak` into the observer's callbacks.
void DeviceSettings::openMidi() {
    // What the queue's thread made of it: the destinations and the observer, or why MIDI is not
    // available.
    struct Opened {
        std::vector<MIDIDestination> destinations;
        std::shared_ptr<MIDISetupObserver> observer;
        std::optional<std::string> failure;
        bool unavailable = false;  // no server answered: an ordinary state, not a fault
    };
    const QPointer<DeviceSettings> weak(this);
    MIDIServerQueue::shared().call<Opened>(
        [weak] {
            Opened opened;
            // Listed before the observer is made, so a failure there still leaves the list to hand
            // over.
            opened.destinations = MIDIDestination::all();
            try {
                opened.observer = std::make_shared<MIDISetupObserver>(
                    [weak] {
                        if (weak) weak->midiSetupChanged();
                    },
                    MainThread::post,
                    [weak](const std::string& reason) {
                        if (weak) weak->midiServerLost(reason);
                    },
                    // A server that runs no cycle may have stopped answering: a listing tells.
                    [weak](bool) {
                        if (weak) weak->listDestinations();
                    });
            } catch (const JackMidiClient::Failure& failure) {
                // This type has to be caught before std::exception, as it alone can tell a missing
                // server from a real fault.
                opened.failure = failure.what();
                opened.unavailable = failure.which == JackMidiClient::Failure::serverUnavailable;
            } catch (const std::exception& failure) {
                opened.failure = failure.what();
            }
            return opened;
        },
        [weak](Opened opened) {
            // The model may have gone, or have let MIDI go, while the queue was working. Nobody
            // would own the new observer then, so it goes straight back to the queue.
            if (!weak || weak->midiReleased_) {
                MIDIServerQueue::shared().release(std::move(opened.observer));
                return;
            }
            weak->midiObserver_ = std::move(opened.observer);
            // The server can be lost between the making of the observer and this result; the list
            // would then bring back destinations that `midiServerLost` has already cleared.
            if (!weak->midiLost_)
                assignChanged(weak.data(), weak->midiDestinations_, std::move(opened.destinations),
                              &DeviceSettings::midiDestinationsChanged);
            if (!opened.failure) return;
            const QString message = text(QT_TRANSLATE_NOOP("DeviceSettings", "MIDI is not available: %1"))
                                        .arg(QString::fromStdString(*opened.failure));
            // A missing server is shown where MIDI is set up; another failure becomes an error for
            // the user's attention.
            if (opened.unavailable)
                weak->setMidiReason(message);
            else
                weak->setError(message);
        });
}

// Returns at once; the destinations change later, when the queue has answered, and observers hear
// of it only if the new list differs.
void DeviceSettings::listDestinations() {
    const QPointer<DeviceSettings> weak(this);
    MIDIServerQueue::shared().call<std::vector<MIDIDestination>>(
        MIDIDestination::all, [weak](std::vector<MIDIDestination> listed) {
            // A listing that began before the server went away lists what is gone.
            if (!weak || weak->midiLost_) return;
            assignChanged(weak.data(), weak->midiDestinations_, std::move(listed),
                          &DeviceSettings::midiDestinationsChanged);
        });
}

void DeviceSettings::midiSetupChanged() {
    // The first change after a loss is the server answering again.
    if (midiLost_) {
        // Has to be cleared before the listing below, whose result is dropped while the flag is
        // set.
        midiLost_ = false;
        setMidiReason(std::nullopt);
    }
    listDestinations();
}

// The reason is kept apart from the text on show, so it can reappear when the queue answers again
// after a stall.
void DeviceSettings::setMidiReason(std::optional<QString> reason) {
    midiReason_ = std::move(reason);
    showMidiState();
}

// A server that does not answer takes precedence over the stored reason. With answers and no
// reason the text is empty, which means MIDI is available.
void DeviceSettings::showMidiState() {
    std::optional<QString> shown =
        MIDIServerQueue::shared().answers() ? midiReason_ : MIDIServerQueue::notAnsweringText();
    assignChanged(this, midiUnavailable_, std::move(shown), &DeviceSettings::midiUnavailableChanged);
}

// The flag is set before the change is announced, so a listing still under way finds it and
// discards its result.
void DeviceSettings::midiServerLost(const std::string& reason) {
    // No destination is present without a server; the chosen clock destination stays stored.
    midiLost_ = true;
    assignChanged(this, midiDestinations_, std::vector<MIDIDestination>{}, &DeviceSettings::midiDestinationsChanged);
    setMidiReason(text(QT_TRANSLATE_NOOP("DeviceSettings", "MIDI is not available: %1")).arg(QString::fromStdString(reason)));
}

DeviceSettings::~DeviceSettings() {
    // The link is shared and may live on, so its callback is taken off.
    if (setup_.link) setup_.link->onOutputFailure = nullptr;
    // Closing its client is a call into the server.
    MIDIServerQueue::shared().release(std::move(midiObserver_));
}

// Writes the fields directly: no signals, no sending. A channel without a stored value becomes 0,
// a missing uid stays absent.
void DeviceSettings::readStored() {
    const UserDefaults& defaults = *setup_.defaults;
    mainOutput_ = storedText(defaults, "mainOutput");
    monitorOutput_ = storedText(defaults, "monitorOutput");
    mainChannel_ = defaults.integer("mainOutputChannel").value_or(0);
    mainGain_ = defaults.number("mainLevel").value_or(0);
    compressorAmount_ = defaults.number("compressorAmount").value_or(0);
    monitorChannel_ = defaults.integer("monitorOutputChannel").value_or(0);
    monitorGain_ = defaults.number("monitorLevel").value_or(0);
    cueMix_ = defaults.number("cueMix").value_or(0);
    levelsSetDeviceVolume_ = defaults.boolean("levelsSetDeviceVolume").value_or(false);
    // A MIDI id is 32 bits: anything else stored (an edited file) means no clock, and says so;
    // it stays stored until a destination is chosen.
    if (const auto destination = defaults.integer("midiClockDestination");
        destination && *destination >= std::numeric_limits<std::int32_t>::min() &&
        *destination <= std::numeric_limits<std::int32_t>::max())
        clockDestination_ = std::int32_t(*destination);
    else if (defaults.contains("midiClockDestination"))
        std::fprintf(stderr, "Ravelmint: the stored MIDI clock destination is no MIDI endpoint id and is left out; "
                             "no clock is sent until one is chosen\n");
    clockOffset_ = defaults.number("midiClockOffset").value_or(0);
    pulseOutput_ = storedText(defaults, "syncPulseOutput");
    pulseChannel_ = defaults.integer("syncPulseChannel").value_or(0);
}

// Both outputs are applied even if the list compares equal, since the default output that the main
// target may fall back to is asked for separately.
void DeviceSettings::refreshOutputs() {
    assignChanged(this, outputs_, AudioDevices::outputs(), &DeviceSettings::outputsChanged);
    applyMainOutput();
    applyMonitorOutput();
}

// Errors

void DeviceSettings::setError(const QString& message) {
    // The same message a second time sends no signal unless `clearError` came in between.
    assignChanged(this, error_, std::optional<QString>(message), &DeviceSettings::errorChanged);
}

void DeviceSettings::clearError() { assignChanged(this, error_, std::optional<QString>(), &DeviceSettings::errorChanged); }

// Tells failures apart by their dynamic type: a busy engine is passed over, an unavailable output
// gets a fixed sentence, and the rest show their own description.
void DeviceSettings::reportSwitchFailure(const std::exception& failure) {
    // A busy engine still switches, once it answers; the loaded set says it waits meanwhile.
    if (const auto* client = dynamic_cast<const EngineClient::Failure*>(&failure);
        client && client->failureCase == EngineClient::Failure::Case::busy)
        return;
    const auto* engine = dynamic_cast<const EngineFailure*>(&failure);
    if (engine && engine->failureCase() == EngineFailure::Case::outputUnavailable)
        setError(text(QT_TRANSLATE_NOOP("DeviceSettings", "Could not switch the output: it is not available right now.")));
    else
        setError(withDescription(QT_TRANSLATE_NOOP("DeviceSettings", "Could not switch the output: %1"), failure));
}

// Targets

std::optional<AudioOutputDevice> DeviceSettings::output(const std::optional<std::string>& uid) const {
    if (!uid) return std::nullopt;
    for (const AudioOutputDevice& device : outputs_)
        if (device.uid == *uid) return device;
    return std::nullopt;
}

namespace {

// With first channels 0 and 2, channel 2 is offered and channel 1 is not.
bool offers(const AudioOutputDevice& device, std::int64_t channel) {
    const auto channels = device.firstChannels();
    return std::find(channels.begin(), channels.end(), channel) != channels.end();
}

}  // namespace

std::optional<DeviceSettings::Target> DeviceSettings::mainTarget() const {
    // Changes neither the stored uid nor the channel, so the chosen device is used again as soon
    // as it is back in the list.
    if (const auto device = output(mainOutput_)) return Target{*device, offers(*device, mainChannel_) ? mainChannel_ : 0};
    // The system names its default by id, which is matched against the listed devices; a default
    // that is not listed gives no target.
    const auto fallback = AudioDevices::defaultOutput();
    if (!fallback) return std::nullopt;
    for (const AudioOutputDevice& device : outputs_)
        if (device.id == *fallback) return Target{device, 0};
    return std::nullopt;
}

// Unlike the main target there is no fallback to channel 0 or to the default device: the monitor
// players then get no output instead of another pair.
std::optional<DeviceSettings::Target> DeviceSettings::monitorTarget() const {
    const auto device = output(monitorOutput_);
    if (!device || !offers(*device, monitorChannel_)) return std::nullopt;
    return Target{*device, monitorChannel_};
}

bool DeviceSettings::monitorIsMainOutput() const {
    const auto monitor = monitorTarget();
    // The first test is needed because two absent targets compare equal.
    return monitor && monitor == mainTarget();
}

bool DeviceSettings::pulsesShareAnOutput() const {
    if (!pulseOutput_) return false;
    // Device and channel must both match: pulses on channel 2 of the device whose channel 0
    // carries the main output share nothing. An absent target shares nothing either.
    const auto shares = [&](const std::optional<Target>& target) {
        return target && target->device.uid == *pulseOutput_ && target->channel == pulseChannel_;
    };
    return shares(mainTarget()) || shares(monitorTarget());
}

// Followed volumes and mutes

std::shared_ptr<DeviceSettings::Followed> DeviceSettings::follow(const std::optional<AudioDevices::VolumeControl>& control,
                                                                 bool mute) {
    // A null result means that nothing is followed; `mainGains` and `monitorGains` rely on this to
    // decide where the level is applied.
    if (!control) return nullptr;
    auto followed = std::make_shared<Followed>();
    followed->control = *control;
    followed->mute = mute;
    followed->read();
    // The callback refers to the entry weakly because the observer it is given to is a member of
    // that entry; an owning pointer could keep the entry alive through itself.
    std::weak_ptr<Followed> weakFollowed = followed;
    QPointer<DeviceSettings> weak(this);
    auto changed = [weakFollowed, weak] {
        // A report may still arrive after the entry was replaced by that of another device; it is
        // then ignored.
        const auto alive = weakFollowed.lock();
        if (!alive || !weak) return;
        alive->read();
        weak->notifyLevels();
    };
    followed->observer = mute ? control->observeMute(changed) : control->observe(changed);
    return followed;
}

// Nothing followed gives an absent control, so `followVolumes` can compare old and new directly,
// absence included.
std::optional<AudioDevices::VolumeControl> DeviceSettings::controlOf(const std::shared_ptr<Followed>& followed) {
    if (!followed) return std::nullopt;
    return followed->control;
}

std::optional<AudioDevices::VolumeControl> DeviceSettings::controlFor(const std::optional<Target>& target) {
    if (!target) return std::nullopt;
    return AudioDevices::volumeControl(target->device.id, target->channel);
}

DeviceSettings::Controls DeviceSettings::levelControls() const {
    // Two absent controls make `followVolumes` let go of both volumes, and the levels become gains
    // in the players.
    if (!levelsSetDeviceVolume_) return {};
    // While there is no main target, the control followed so far is kept, so the level does not
    // jump to the stored gain. The monitor has no such hold.
    const auto main = mainTarget() ? controlFor(mainTarget()) : controlOf(mainVolume_);
    auto monitor = controlFor(monitorTarget());
    // The monitor never moves a volume the main output plays at.
    if (main && monitor && main->overlaps(*monitor)) monitor.reset();
    return {main, monitor};
}

// Compares the controls wanted now with those followed and replaces just the ones that differ, so
// repeated calls with nothing new cost no fresh observers and send no levels.
void DeviceSettings::followVolumes() {
    const auto [main, monitor] = levelControls();
    if (controlOf(mainVolume_) != main) {
        // Replaced before the level is sent, because `mainGains` checks whether a volume is
        // followed: the players change between full gain and the squared gain here.
        mainVolume_ = follow(main, false);
        applyMainLevel();
    }
    if (controlOf(monitorVolume_) != monitor) {
        monitorVolume_ = follow(monitor, false);
        applyLevels();
    }
    // Mutes are followed even when the levels leave the device volume alone, hence the direct
    // lookup instead of `levelControls`. Without a main target the present entry stays.
    const auto target = mainTarget();
    const auto mainMute = target ? controlFor(target) : controlOf(mainMute_);
    if (controlOf(mainMute_) != mainMute) mainMute_ = follow(mainMute, true);
    const auto monitorMute = controlFor(monitorTarget());
    if (controlOf(monitorMute_) != monitorMute) monitorMute_ = follow(monitorMute, true);
    notifyLevels();
}

// Levels

double DeviceSettings::level(const std::shared_ptr<Followed>& mute, const std::shared_ptr<Followed>& volume,
                             double gain) const {
    // An unknown mute state counts as not muted, and a volume that could not be read falls through
    // to the gain.
    if (mute && mute->isMuted == true) return 0;
    if (volume && volume->volume) return *volume->volume;
    return gain;
}

double DeviceSettings::mainLevel() const { return level(mainMute_, mainVolume_, mainGain_); }

double DeviceSettings::monitorLevel() const { return level(monitorMute_, monitorVolume_, monitorGain_); }

void DeviceSettings::notifyLevels() {
    // The shown value is updated before the signal, so a slot that leads back here does not
    // announce the same level again.
    if (const double main = mainLevel(); main != shownMainLevel_) {
        shownMainLevel_ = main;
        emit mainLevelChanged();
    }
    if (const double monitor = monitorLevel(); monitor != shownMonitorLevel_) {
        shownMonitorLevel_ = monitor;
        emit monitorLevelChanged();
    }
}

void DeviceSettings::setMainLevel(double level) {
    try {
        if (mainVolume_) {
            mainVolume_->control.setVolume(float(level));
            // Noted at once, so `mainLevel` is right without waiting for the device's own report.
            // If `setVolume` throws, the former value stays.
            mainVolume_->volume = float(level);
        } else {
            // The gain reaches the players before the device is unmuted, so the device does not
            // come back at the previous gain.
            setMainGain(level);
            unmute(mainTarget(), level, std::nullopt);
        }
    } catch (const std::exception& failure) {
        setError(withDescription(QT_TRANSLATE_NOOP("DeviceSettings", "Could not change the volume of the main output: %1"),
                                 failure));
    }
    notifyLevels();
}

void DeviceSettings::setMonitorLevel(double level) {
    try {
        if (monitorVolume_) {
            monitorVolume_->control.setVolume(float(level));
            monitorVolume_->volume = float(level);
        } else {
            setMonitorGain(level);
            // The main target is passed as the one to spare, so raising the monitor leaves a mute
            // alone that also covers the main output.
            unmute(monitorTarget(), level, mainTarget());
        }
    } catch (const std::exception& failure) {
        setError(withDescription(
            QT_TRANSLATE_NOOP("DeviceSettings", "Could not change the volume of the monitor output: %1"), failure));
    }
    notifyLevels();
}

// Does nothing at level 0, without a control, or where the control overlaps the spared one. A mute
// is lifted only if it is known to be on.
void DeviceSettings::unmute(const std::optional<Target>& target, double level, const std::optional<Target>& spared) {
    if (level <= 0) return;
    const auto control = controlFor(target);
    if (!control) return;
    if (const auto sparedControl = controlFor(spared); sparedControl && sparedControl->overlaps(*control)) return;
    if (control->isMuted() == true) control->setMuted(false);
}

// Stores the level as the user set it; squaring happens later, in `mainGains`.
void DeviceSettings::setMainGain(double gain) {
    mainGain_ = gain;
    setup_.defaults->set("mainLevel", gain);
    applyMainLevel();
}

void DeviceSettings::setMonitorGain(double gain) {
    monitorGain_ = gain;
    setup_.defaults->set("monitorLevel", gain);
    applyLevels();
}

// The order matters. The field comes first because `levelControls` reads it; `carryLevels` must
// precede `followVolumes` because it tells taking over from giving up by comparing the new
// controls with the entries still followed.
void DeviceSettings::setLevelsSetDeviceVolume(bool on) {
    setup_.defaults->set("levelsSetDeviceVolume", on);
    const bool changed = levelsSetDeviceVolume_ != on;
    levelsSetDeviceVolume_ = on;
    carryLevels();
    followVolumes();
    if (changed) emit levelsSetDeviceVolumeChanged();
}

// Hands loudness over between device volume and gain when the setting changes. A device failure is
// collected rather than thrown, so the caller still goes on to `followVolumes` with the new
// setting.
void DeviceSettings::carryLevels() {
    const auto [main, monitor] = levelControls();
    std::optional<QString> failed;
    const auto carry = [&](const std::optional<AudioDevices::VolumeControl>& control,
                           const std::shared_ptr<Followed>& followed, double& gain) {
        try {
            carryLevel(control, followed, gain);
        } catch (const std::exception& failure) {
            failed = withDescription(QT_TRANSLATE_NOOP("DeviceSettings", "Could not change the volume of the output: %1"),
                                     failure);
        }
    };
    carry(main, mainVolume_, mainGain_);
    // Stores the gain that `carryLevel` may have changed. What is sent still goes by the old
    // `mainVolume_`; `followVolumes` sends again once that is replaced.
    setMainGain(mainGain_);
    // After a failure at the main output the monitor's volume and gain are left as they are.
    if (!failed) {
        carry(monitor, monitorVolume_, monitorGain_);
        setMonitorGain(monitorGain_);
    }
    if (failed) setError(*failed);
}

void DeviceSettings::carryLevel(const std::optional<AudioDevices::VolumeControl>& control,
                                const std::shared_ptr<Followed>& followed, double& gain) {
    // With the device at 0.4, for example, it stays there and a gain of 1 adds no further
    // reduction, so the loudness does not change.
    if (followed && !control) {
        // The device volume is given up: it stays where it is, the gain starts from full.
        gain = 1;
        return;
    }
    // Either a volume was followed already and still is, or there is none to take over.
    if (followed || !control) return;
    // The device volume is taken over at the loudness the squared gain gave.
    const std::optional<bool> muted = control->isMuted();
    // Comparing with false also covers an unknown mute state: the volume is written only when the
    // device is known to be audible.
    if (muted != false) return;
    // Stays at 0 for a gain of 0, whose logarithm is minus infinity.
    std::optional<float> volume = 0.0f;
    // The players apply the gain squared, so the decibels are 20·log10(gain²) = 40·log10(gain): a
    // gain of 0.5 plays at 0.25, about -12 dB. The control turns that into its own volume, or
    // gives none, and then nothing is set.
    if (gain > 0) volume = control->volume(40 * std::log10(gain));
    if (!volume) return;
    control->setVolume(*volume);
}

// With a followed device volume the players run at full gain, or the level would count twice.
// Otherwise the gain is squared: 0.5 gives 0.25. Main players take no reference signal.
std::pair<float, float> DeviceSettings::mainGains() const {
    return {mainVolume_ ? 1.0f : float(mainGain_ * mainGain_), 0.0f};
}

// The cue mix still applies when the device volume is followed; just the monitor's own gain is
// then replaced by 1.
std::pair<float, float> DeviceSettings::monitorGains(bool listening) const {
    if (!listening) return {0.0f, 0.0f};
    const CueMix::Gains gains = CueMix::gains(monitorVolume_ ? 1.0 : monitorGain_, cueMix_);
    return {gains.own, gains.reference};
}

void DeviceSettings::applyMainLevel(EnginePlayer& player) {
    const auto [own, reference] = mainGains();
    player.send(PlayerCommand{PlayerCommand::SetLevels{own, reference}});
}

void DeviceSettings::applyLevels(EnginePlayer& player) {
    const auto [own, reference] = monitorGains(listening_.contains(&player));
    player.send(PlayerCommand{PlayerCommand::SetLevels{own, reference}});
}

void DeviceSettings::applyMainLevel() {
    for (const auto& player : players_.players()) applyMainLevel(*player);
}

// Goes to the monitor players that are not listening as well; they are sent silence.
void DeviceSettings::applyLevels() {
    for (const auto& player : monitors_.players()) applyLevels(*player);
}

// Outputs

void DeviceSettings::setMainOutput(const std::optional<std::string>& uid) {
    // The players do not switch until `setMainChannel` below applies the output, when device and
    // channel are both settled.
    setup_.defaults->set("mainOutput", stored(uid));
    assignChanged(this, mainOutput_, uid, &DeviceSettings::mainOutputChanged);
    setMainChannel(0);
}

void DeviceSettings::setMainChannel(std::int64_t channel) {
    setup_.defaults->set("mainOutputChannel", qint64(channel));
    assignChanged(this, mainChannel_, channel, &DeviceSettings::mainChannelChanged);
    applyMainOutput();
}

void DeviceSettings::setMonitorOutput(const std::optional<std::string>& uid) {
    setup_.defaults->set("monitorOutput", stored(uid));
    assignChanged(this, monitorOutput_, uid, &DeviceSettings::monitorOutputChanged);
    setMonitorChannel(0);
}

void DeviceSettings::setMonitorChannel(std::int64_t channel) {
    setup_.defaults->set("monitorOutputChannel", qint64(channel));
    assignChanged(this, monitorChannel_, channel, &DeviceSettings::monitorChannelChanged);
    applyMonitorOutput();
}

// Volumes and sync depend on the target, so they are renewed even if there is none to switch to;
// the main players then keep the output they have.
void DeviceSettings::applyMainOutput() {
    followVolumes();
    applySync();
    const auto target = mainTarget();
    if (!target) return;
    for (const auto& player : players_.players()) {
        // Caught for each player, so one that fails to switch does not hold back the others.
        try {
            player->setOutput(target->device.uid, target->channel);
        } catch (const std::exception& failure) {
            reportSwitchFailure(failure);
        }
    }
}

void DeviceSettings::applyMonitorOutput() {
    followVolumes();
    applySync();
    const auto target = monitorTarget();
    for (const auto& player : monitors_.players()) {
        try {
            // Unlike the main players, the monitor players are taken off their output when there
            // is no target.
            if (target)
                player->setOutput(target->device.uid, target->channel);
            else
                player->setOutput(std::nullopt, 0);
        } catch (const std::exception& failure) {
            reportSwitchFailure(failure);
        }
    }
}

// Compressor, cue mix, clock and pulses

void DeviceSettings::setCompressorAmount(double amount) {
    // The amount is stored and shown as given and bounded only on its way to the players: 130
    // stays 130 here and is sent as 1.
    setup_.defaults->set("compressorAmount", amount);
    assignChanged(this, compressorAmount_, amount, &DeviceSettings::compressorAmountChanged);
    for (const auto& player : players_.players()) {
        player->send(PlayerCommand{PlayerCommand::SetCompressorAmount{compressorShare(amount)}});
        player->send(PlayerCommand{PlayerCommand::SetAntiPumping{antiPumping}});
    }
}

void DeviceSettings::setCueMix(double mix) {
    setup_.defaults->set("cueMix", mix);
    assignChanged(this, cueMix_, mix, &DeviceSettings::cueMixChanged);
    applyLevels();
}

void DeviceSettings::setClockDestination(std::optional<std::int32_t> destination) {
    setup_.defaults->set("midiClockDestination", destination ? QVariant(qint64(*destination)) : QVariant());
    assignChanged(this, clockDestination_, destination, &DeviceSettings::clockDestinationChanged);
    applySync();
    // Choosing a destination is recorded as use, clearing it is not.
    if (destination) UsageRecorder::current().use("midi_clock");
}

void DeviceSettings::setClockOffset(double seconds) {
    setup_.defaults->set("midiClockOffset", seconds);
    assignChanged(this, clockOffset_, seconds, &DeviceSettings::clockOffsetChanged);
    applySync();
}

void DeviceSettings::setPulseOutput(const std::optional<std::string>& uid) {
    setup_.defaults->set("syncPulseOutput", stored(uid));
    assignChanged(this, pulseOutput_, uid, &DeviceSettings::pulseOutputChanged);
    setPulseChannel(0);
    applySync();
    if (uid) UsageRecorder::current().use("sync_pulses");
}

void DeviceSettings::setPulseChannel(std::int64_t channel) {
    setup_.defaults->set("syncPulseChannel", qint64(channel));
    assignChanged(this, pulseChannel_, channel, &DeviceSettings::pulseChannelChanged);
    applySync();
}

// Sends the complete sync state rather than a difference, so a later call makes up for one that
// found no connection or failed.
void DeviceSettings::applySync() {
    if (!setup_.link) return;
    EngineRequest::Sync sync;
    sync.clockDestination = clockDestination_;
    // Without a device in the request the pulses stay off an output that the set plays through.
    // The choice is kept, and is sent again once the targets have moved, as applying an output
    // calls this too.
    if (!pulsesShareAnOutput()) sync.pulseDevice = pulseOutput_;
    sync.pulseChannel = pulseChannel_;
    sync.offset = clockOffset_;
    try {
        const auto client = setup_.link->connected();
        if (!client) return;
        client->request(EngineRequest{sync}, setup_.link->config().replyTimeout);
    } catch (const std::exception&) {
    }
}

// `player` must not be null, since it is used directly below. It joins the set first, so later
// changes reach it, and then receives the current output, main level and compressor values.
void DeviceSettings::registerPlayer(const std::shared_ptr<EnginePlayer>& player) {
    players_.insert(player);
    if (const auto target = mainTarget()) {
        try {
            player->setOutput(target->device.uid, target->channel);
        } catch (const std::exception& failure) {
            reportSwitchFailure(failure);
        }
    }
    applyMainLevel(*player);
    player->send(PlayerCommand{PlayerCommand::SetCompressorAmount{compressorShare(compressorAmount_)}});
    player->send(PlayerCommand{PlayerCommand::SetAntiPumping{antiPumping}});
    // Repeated for each new player, because earlier calls may have found no connected engine and
    // sent nothing.
    applySync();
    if (setup_.applyForwarding) setup_.applyForwarding();
    // The engine opens MIDI on its own account, so its failure is taken over here and sorted in
    // the same way as in `openMidi`.
    if (setup_.link && setup_.link->midiError()) {
        const std::string& reason = *setup_.link->midiError();
        const QString message = text(QT_TRANSLATE_NOOP("DeviceSettings", "MIDI is not available: %1")).arg(QString::fromStdString(reason));
        // The engine reports only the text; a missing server is the one it shares with us.
        if (reason == JackMidiClient::Failure::serverUnavailableText)
            setMidiReason(message);
        else
            setError(message);
    }
}
