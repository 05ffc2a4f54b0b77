// Monitor mode and previews of a set document: the second engine player on the monitor
// output, which follows the main player's bar phase, plays the set for the headphones in
// monitor mode and previews a single track or a transition.

#include "app/document/AssignChanged.h"
#include "app/document/DeviceSettings.h"
#include "app/document/EnginePlayer.h"
#include "app/document/SetDocument.h"
#include "app/document/UsageRecorder.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

// The monitor player

bool SetDocument::monitorOutputUsable() {
    // A missing output is reported here as a playback error, so callers can give up without a
    // message of their own.
    if (setup_.deviceSettings().hasMonitorOutput()) return true;
    setPlaybackError(QCoreApplication::translate("SetDocument", "Choose a monitor output in Settings to preview the set."));
    return false;
}

// Returns the one monitor player, making it on first use, or nullptr after any failure. The output
// check comes first, so even an existing monitor is not handed out once no output is chosen.
std::shared_ptr<DocumentPlayer> SetDocument::ensureMonitor() {
    DeviceSettings& devices = setup_.deviceSettings();
    if (!monitorOutputUsable()) return nullptr;
    if (monitor_) return monitor_;
    if (closed_) return nullptr;
    // The engine refuses a monitor without a main player to follow.
    if (!ensurePlayer()) return nullptr;
    try {
        auto engine =
            createPlayer(EngineRequest{EngineRequest::CreateMonitor{}},
                         QCoreApplication::translate("SetDocument", "The audio engine did not make the monitor player."));
        if (!engine) return nullptr;
        devices.monitors().insert(engine);
        // A monitor that cannot reach its output is still made: the settings show the failure.
        try {
            const auto target = devices.monitorTarget();
            if (target)
                engine->setOutput(target->device.uid, target->channel);
            else
                engine->setOutput(std::nullopt, 0);
        } catch (const std::exception& failure) {
            // Caught here so that an output failure does not reach the outer catch, which would
            // give up the new player.
            devices.reportSwitchFailure(failure);
        }
        // Silent until it is heard in monitor mode or a preview.
        devices.applyLevels(*engine);
        auto made = DocumentPlayer::engine(engine);
        made->load(playableLayout());
        // Stored last: if the load throws, monitor_ is still null and the next call starts over.
        monitor_ = std::move(made);
        return monitor_;
    } catch (const std::exception& failure) {
        setPlaybackError(QString::fromStdString(failure.what()));
        return nullptr;
    }
}

// Membership in the listening set decides what applyLevels gives this player, so levels are
// applied after each change. Does nothing before a monitor exists.
void SetDocument::setListening(bool listening) {
    if (!monitor_) return;
    const auto engine = monitor_->enginePlayer();
    if (!engine) return;
    DeviceSettings& devices = setup_.deviceSettings();
    if (listening)
        devices.listening().insert(engine);
    else
        devices.listening().erase(engine.get());
    devices.applyLevels(*engine);
}

void SetDocument::setMonitorModeValue(bool on) {
    assignChanged(this, monitorMode_, on, &SetDocument::monitorModeChanged);
}

// Rounds up to a bar line before limiting to the layout. With bars of 2 seconds, a playhead at 7
// seconds is 3.5 bars in and gives bar 4; at exactly 8 seconds it also gives bar 4.
double SetDocument::barAfterPlayhead(const SetLayout& layout) const {
    return limited(std::ceil(currentTime() / layout.barDuration()), layout);
}

// Monitor mode

void SetDocument::setMonitorMode(bool on) {
    // Turning on happens in the engine callback, so the mode may still be off when this returns;
    // turning off takes effect at once.
    if (on == monitorMode_) return;
    if (on) {
        withEngine(true, [this] {
            // Checked again, since another request may have turned the mode on while the engine
            // started.
            if (monitorMode_) return;
            // Read before ensureMonitor, which fills monitor_. A new monitor is moved to the bar
            // after the playhead; an existing one keeps its position.
            const bool existed = monitor_ != nullptr;
            const auto monitor = ensureMonitor();
            if (!monitor) return;
            if (!existed) {
                const std::shared_ptr<const SetLayout> held = sharedLayout();
                const SetLayout& planned = *held;
                monitor->send(PlayerCommand{PlayerCommand::Seek{barAfterPlayhead(planned) * planned.barDuration()}});
            }
            setListening(true);
            setMonitorModeValue(true);
            UsageRecorder::current().use("monitor");
        });
        return;
    }
    if (monitor_) {
        monitor_->send(PlayerCommand{PlayerCommand::Pause{}});
        setListening(false);
    }
    setMonitorModeValue(false);
    // Puts the set back on the monitor, so the next switch to monitor mode, which does not move an
    // existing player, finds the set and not the previewed track.
    endPreview();
    refreshTransport();
}

std::optional<SetDocument::MonitorHead> SetDocument::monitorHead() const {
    // During a preview the monitor's bars count within the lone track, so they would mean nothing
    // on the set's timeline.
    if (!monitorMode_ || preview_ || !monitor_) return std::nullopt;
    return MonitorHead{monitor_->currentBar(), monitor_->isPlaying()};
}

std::optional<double> SetDocument::pendingMonitorHeadBar() const {
    if (!monitorMode_ || preview_ || !monitor_) return std::nullopt;
    const auto pending = monitor_->pendingMove();
    if (!pending) return std::nullopt;
    // The pending move is a time, turned into bars at the current tempo: with bars of 2 seconds,
    // 24 seconds is bar 12.
    return *pending / SetLayout::barDuration(effectiveTempo());
}

// Previews

std::int64_t SetDocument::previewStartBar(const TrackAnalysis& analysis, const PlacedEntry& placed) {
    // A section counts if it starts at or after the cue-in and before the cue-out; one that merely
    // reaches into the range does not. With cues 16 and 96, a groove at 32 and a drop at 64, the
    // preview starts at 64, because any drop goes before a groove.
    const auto first = [&](Phase phase) -> std::optional<std::int64_t> {
        for (const Section& section : analysis.sections)
            if (section.phase == phase && placed.cueInBar <= section.startBar && section.startBar < placed.cueOutBar)
                return section.startBar;
        return std::nullopt;
    };
    if (const auto drop = first(Phase::drop)) return *drop;
    if (const auto groove = first(Phase::groove)) return *groove;
    return placed.cueInBar;
}

void SetDocument::preview(const Track& track, const PlacedEntry& as, std::optional<std::int64_t> fromBar) {
    if (!track.analysis) {
        setPlaybackError(QCoreApplication::translate("SetDocument", "“%1” can be previewed once it is analyzed.")
                             .arg(QString::fromStdString(track.title())));
        return;
    }
    // Track and placement are captured by value, since the callback may run after the caller's
    // references have ended. The check above lets previewNow read the analysis.
    withEngine(true, [this, track, as, fromBar] { previewNow(track, as, fromBar); });
}

void SetDocument::previewNow(const Track& track, const PlacedEntry& as, std::optional<std::int64_t> fromBar) {
    const auto monitor = ensureMonitor();
    if (!monitor) return;

    // The track alone, cut to the placement it is previewed as; everything else automatic.
    Track previewed = track;
    previewed.entry = SetEntry{};
    previewed.entry.id = track.id();
    previewed.entry.file = track.entry.file;
    previewed.entry.cueInBar = as.cueInBar;
    previewed.entry.cueOutBar = as.cueOutBar;
    // Set before the layout is read and before monitor mode is announced, so that observers asking
    // for the monitor head then already get none.
    setPreview(previewed);
    const SetLayout planned = *previewLayout();
    monitor->send(PlayerCommand{PlayerCommand::Pause{}});
    monitor->send(PlayerCommand{PlayerCommand::Load{planned.playable()}});

    setListening(true);
    setMonitorModeValue(true);
    UsageRecorder::current().use("preview");

    const std::int64_t start = fromBar ? *fromBar : previewStartBar(*track.analysis, as);
    // The lone track's layout begins at its cue-in, so track bars are shifted by it: bar 64 with
    // cue-in 16 is bar 48 there, or 96 seconds at 2 seconds a bar.
    runTransport([&] { monitor->playFrom(double(start - as.cueInBar) * planned.barDuration()); });
    refreshTransport();
}

void SetDocument::previewTrack(const Uuid& id) {
    const auto track = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) { return t.id() == id; });
    if (track == tracks_.end()) return;
    // Held until the end, because the entry found below points into this layout.
    const std::shared_ptr<const SetLayout> held = sharedLayout();
    const SetLayout& planned = *held;
    const PlacedEntry* entry = placed(planned, id);
    if (!entry) return;
    // Copied: observers of the preview may change the tracks.
    const Track chosen = *track;
    // Passing the cue-in as the start bar skips the search for a drop or groove.
    preview(chosen, *entry, entry->cueInBar);
}

void SetDocument::preview(const Track& track) {
    // Unanalysed tracks may not be placed at all; they get the message either way.
    if (!track.analysis) return preview(track, PlacedEntry{}, std::nullopt);
    // Laid out alone at the set's tempo, the track gets cues of its own, independent of any place
    // in the set. The layout may leave it out, and then nothing plays.
    const SetLayout alone = layout({track}, effectiveTempo());
    if (alone.entries.empty()) return;
    preview(track, alone.entries.front(), std::nullopt);
}

void SetDocument::previewTransition(const Uuid& into) {
    // The transition is heard from the set itself, so a previewed track must first be replaced by
    // the set.
    endPreview();
    if (!placed(layout(), into)) return;
    withEngine(true, [this, into] {
        // The layout is read again, since the set may have changed while the engine started.
        const std::shared_ptr<const SetLayout> held = sharedLayout();
        const SetLayout& planned = *held;
        const PlacedEntry* entry = placed(planned, into);
        if (!entry) return;
        // The engine answers now: monitor mode turns on at once.
        setMonitorMode(true);
        const auto monitor = monitor_;
        // setMonitorMode returns no result, so a failure shows only in this state.
        if (!monitorMode_ || !monitor) return;
        UsageRecorder::current().use("preview");
        playOrMove(*monitor, limited(double(entry->startBar), planned) * planned.barDuration());
    });
}

void SetDocument::endPreview() {
    // Without a preview this does nothing, so callers need not check first.
    if (!preview_ || !monitor_) return;
    setPreview(std::nullopt);
    const std::shared_ptr<const SetLayout> held = sharedLayout();
    const SetLayout& planned = *held;
    monitor_->send(PlayerCommand{PlayerCommand::Pause{}});
    monitor_->send(PlayerCommand{PlayerCommand::Load{planned.playable()}});
    // Leaves the monitor paused at the bar after the playhead; monitor mode itself is not changed
    // here.
    monitor_->send(PlayerCommand{PlayerCommand::Seek{barAfterPlayhead(planned) * planned.barDuration()}});
}
