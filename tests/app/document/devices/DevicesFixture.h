#pragma once

// The device settings and the transport beside the private sound server of scripts/with-audio
// (sinks ravelmint_main, the default, and ravelmint_quad) and a fake engine that records every
// request in order and answers with a state the test sets.

#include "app/document/DeviceSettings.h"
#include "app/document/EngineLink.h"
#include "app/document/EnginePlayer.h"
#include "app/document/MIDIMappings.h"
#include "app/document/MixSettings.h"
#include "app/document/SetDocument.h"
#include "app/document/UsageRecorder.h"
#include "app/document/UserDefaults.h"
#include "app/document/ScriptedEngine.h"
#include "app/support/AppTestSupport.h"
#include "core/engine/devices/SoundServer.h"
#include "fixtures/TempHome.h"
#include "platform/Decimal.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using SoundServer::pactl;

// What the transport and the settings record of their use.
class RecordingUsage final : public UsageRecorder {
public:
    std::vector<std::string> features;
    std::vector<std::int64_t> starts;  // the set's track count at each start from silence
    double playedSeconds = 0;
    void use(std::string_view feature) override { features.emplace_back(feature); }
    void analyzed(const std::exception_ptr&) override {}
    void reach(std::string_view) override {}
    void playbackStarted(std::int64_t tracks) override { starts.push_back(tracks); }
    void played(double seconds) override { playedSeconds += seconds; }
    std::vector<std::string> counted;  // telemetry counters, in order
    void increment(std::string_view name) override { counted.emplace_back(name); }
    int count(const std::string& feature) const { return int(std::count(features.begin(), features.end(), feature)); }
};

// The player commands among `requests`, in order.
inline std::vector<PlayerCommand> commandsIn(const std::vector<EngineRequest>& requests) {
    std::vector<PlayerCommand> commands;
    for (const EngineRequest& request : requests)
        if (const auto* player = std::get_if<EngineRequest::Player>(&request.value)) commands.push_back(player->command);
    return commands;
}

template <typename T>
std::vector<T> only(const std::vector<PlayerCommand>& commands) {
    std::vector<T> found;
    for (const PlayerCommand& command : commands)
        if (const auto* value = std::get_if<T>(&command.value)) found.push_back(*value);
    return found;
}

// The layout a player holds after `commands`: the last one loaded with the changes sent
// after it; none before a load.
inline std::optional<SetLayout> heldLayout(const std::vector<PlayerCommand>& commands) {
    std::optional<SetLayout> held;
    for (const PlayerCommand& command : commands) {
        if (const auto* load = std::get_if<PlayerCommand::Load>(&command.value)) held = load->layout;
        if (const auto* update = std::get_if<PlayerCommand::Update>(&command.value); update && held)
            if (!update->change.applyTo(*held)) held.reset();
    }
    return held;
}

template <typename T>
std::vector<T> onlyRequests(const std::vector<EngineRequest>& requests) {
    std::vector<T> found;
    for (const EngineRequest& request : requests)
        if (const auto* value = std::get_if<T>(&request.value)) found.push_back(*value);
    return found;
}

struct DevicesFixture : ::testing::Test {
    Fixtures::TempHome home;
    UserDefaults defaults{QStringLiteral("test.ravelmint.devices")};
    MixSettings mix{defaults};
    std::shared_ptr<RecordingUsage> usage = std::make_shared<RecordingUsage>();
    std::shared_ptr<EngineLink> link;
    const Uuid mainID = Uuid::random();
    const Uuid monitorID = Uuid::random();

    // The state the fake engine reports; the main player's entry uses `mainID`, the monitor's
    // `monitorID`.
    std::mutex stateLock;
    EngineState engineState;
    // The answer to createMonitor (under stateLock); absent: `created` with `monitorID`.
    std::optional<EngineReply::Outcome> monitorOutcome;
    bool failStarts = false;  // starts are answered with a failure (under stateLock)
    bool startsPlay = false;  // a start's reply reports the main player playing (under stateLock)
    // How long the engine takes over a start before it answers, serving nothing else
    // meanwhile, as a busy engine does (under stateLock).
    double startsAnswerAfter = 0;
    // After all its script reads, so it has ended before they go.
    std::optional<ScriptedEngine> engine;
    std::optional<DeviceSettings> settings;
    std::optional<MIDIMappings> mappings;

    DevicesFixture() {
        UsageRecorder::install(usage);
        // Every case starts from full, unmuted sinks.
        for (const char* sink : {"ravelmint_main", "ravelmint_quad"}) {
            pactl(std::string("set-sink-volume ") + sink + " 100%");
            pactl(std::string("set-sink-mute ") + sink + " 0");
        }
        pactl("set-default-sink ravelmint_main");
        link = makeLink(RAVELMINT_ENGINE_STUB_PATH);
    }
    ~DevicesFixture() override {
        settings.reset();
        UsageRecorder::install(nullptr);
    }

    // A transport action that had to start the engine goes on once the start is over: waits
    // for that, the event loop running.
    void afterTheStart() {
        ASSERT_TRUE(AppTest::processUntil([&] { return !link->isStarting(); }, 20)) << "the start is not over";
    }

    static std::shared_ptr<EngineLink> makeLink(const std::string& executable, double launchTimeout = 5) {
        EngineLink::Setup setup = EngineLink::Setup::standard();
        setup.executable = executable;
        setup.config.launchTimeout = launchTimeout;
        return EngineLink::make(setup);
    }

    // The fake engine on the link's socket: hello with the stub's build, `created` for a main
    // player, `done` for everything else; every reply carries the scripted state.
    void startEngine() {
        const std::string build = ScriptedEngine::buildOf(RAVELMINT_ENGINE_STUB_PATH);
        engine.emplace(link->socketPath(), [this, build](const EngineRequest& request) -> std::optional<EngineReply> {
            double late = 0;
            if (const auto* player = std::get_if<EngineRequest::Player>(&request.value);
                player && std::holds_alternative<PlayerCommand::PlayFrom>(player->command.value)) {
                std::lock_guard guard(stateLock);
                late = startsAnswerAfter;
            }
            if (late > 0) std::this_thread::sleep_for(std::chrono::duration<double>(late));
            std::lock_guard guard(stateLock);
            if (std::holds_alternative<EngineRequest::Hello>(request.value))
                return EngineReply{{EngineReply::Outcome::Hello{build, std::nullopt}}, engineState};
            if (std::holds_alternative<EngineRequest::CreateMain>(request.value))
                return EngineReply{{EngineReply::Outcome::Created{mainID}}, engineState};
            if (std::holds_alternative<EngineRequest::CreateMonitor>(request.value))
                return EngineReply{monitorOutcome.value_or(EngineReply::Outcome{EngineReply::Outcome::Created{monitorID}}),
                                   engineState};
            if (const auto* player = std::get_if<EngineRequest::Player>(&request.value);
                player && failStarts && std::holds_alternative<PlayerCommand::PlayFrom>(player->command.value))
                return EngineReply{{EngineReply::Outcome::Failed{EngineFailure(EngineFailure::Case::unknownPlayer)}}, engineState};
            if (const auto* player = std::get_if<EngineRequest::Player>(&request.value);
                player && startsPlay && engineState.main && std::holds_alternative<PlayerCommand::PlayFrom>(player->command.value))
                engineState.main->isPlaying = true;
            return EngineReply{{EngineReply::Outcome::Done{}}, engineState};
        });
    }

    // Reports the main player's state and waits until the link's connection holds it.
    void setMain(bool playing, bool sounding, double seconds, double bpm, std::optional<double> pendingMove = {},
                 bool holding = false) {
        report(&EngineState::main, mainID, playing, sounding, seconds, bpm, pendingMove, holding);
    }
    // The same for the monitor player.
    void setMonitorState(bool playing, bool sounding, double seconds, double bpm, std::optional<double> pendingMove = {}) {
        report(&EngineState::monitor, monitorID, playing, sounding, seconds, bpm, pendingMove);
    }
    void report(std::optional<EnginePlayerState> EngineState::*slot, const Uuid& id, bool playing, bool sounding,
                double seconds, double bpm, std::optional<double> pendingMove, bool holding = false) {
        EnginePlayerState player;
        player.id = id;
        player.isPlaying = playing;
        player.isSounding = sounding;
        player.isHolding = holding;
        player.currentTime = seconds;
        player.bpm = bpm;
        player.pendingMove = pendingMove;
        EngineState state;
        {
            std::lock_guard guard(stateLock);
            engineState.*slot = player;
            engineState.hostTime = link->hostTime();
            state = engineState;
        }
        engine->push(EngineMessage{EngineMessage::State{state}});
        ASSERT_TRUE(AppTest::processUntil([&] {
            const auto client = link->client();
            return client && client->state() && (*client->state()).*slot == player;
        }));
    }

    DeviceSettings& makeSettings() {
        DeviceSettings::Setup setup;
        setup.defaults = &defaults;
        setup.link = link;
        mappings.emplace(link);
        setup.applyForwarding = [this] { mappings->applyForwarding(); };
        settings.emplace(setup);
        // This suite runs without a MIDI server, which the settings report at creation.
        settings->clearError();
        return *settings;
    }

    // The engine's requests from the `from`-th on.
    std::vector<EngineRequest> requestsFrom(std::size_t from) {
        const auto all = engine->requests();
        return {all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end()};
    }

    // A player of the fake engine registered nowhere, on the live connection.
    std::shared_ptr<EnginePlayer> connectedPlayer(const Uuid& id = Uuid::random()) {
        EXPECT_NE(link->connected(), nullptr);
        return std::make_shared<EnginePlayer>(id, link);
    }

    // The sink's volume in decibels as the server shows it (first channel).
    static double decibels(const std::string& sink) {
        const std::string out = pactl("get-sink-volume " + sink);
        std::smatch match;
        if (!std::regex_search(out, match, std::regex(R"((-?[0-9.]+|-inf) dB)"))) return NAN;
        return match[1] == "-inf" ? -INFINITY : Decimal::parse(match[1].str()).value_or(NAN);
    }
    static bool muted(const std::string& sink) { return pactl("get-sink-mute " + sink).find("yes") != std::string::npos; }

    // A set document on this fixture's link and settings whose tracks are `seconds` long each
    // (no analysis), at 120 BPM: two seconds a bar.
    std::unique_ptr<SetDocument> makeDocument(int trackCount, double seconds = 40) {
        if (!settings) makeSettings();
        SetFile file;
        const auto url = FileUrl::fromPath((home.path() / "set.rvm").string());
        Files::writeAtomically(url.path(), file.encoded());
        SetDocument::Setup setup = SetDocument::Setup::standard();
        setup.mixSettings = &mix;
        setup.monotonicNow = [this] { return clock; };
        setup.wallNow = [this] { return wall; };
        setup.hostNow = [this] { return host; };
        setup.engineLink = [this] { return link; };
        setup.deviceSettings = [this]() -> DeviceSettings& { return *settings; };
        if (adjustSetup) adjustSetup(setup);
        auto document = std::make_unique<SetDocument>(url, setup);
        std::vector<Track> tracks;
        for (int i = 0; i < trackCount; ++i) {
            SetEntry entry;
            entry.id = Uuid::random();
            entry.file = FileUrl::fromPath((home.path() / ("track" + std::to_string(i) + ".wav")).string());
            Track track = Track::reading(entry);
            track.headerDuration = seconds;
            track.status = Track::Status::ready();
            tracks.push_back(track);
        }
        document->setTracks(std::move(tracks));
        document->setTempo(120.0);
        return document;
    }

    // Changes a test makes to the documents' setup.
    std::function<void(SetDocument::Setup&)> adjustSetup;
    double clock = 100;      // the documents' monotonic clock
    double wall = 800000000;  // the documents' wall clock, seconds since 2001
    double host = 5000;       // the documents' host clock
};
