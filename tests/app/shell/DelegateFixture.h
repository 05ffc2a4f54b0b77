#pragma once

#include "app/document/EngineLink.h"
#include "app/document/UsageRecorder.h"
#include "app/document/ScriptedEngine.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/SetLibraryInterface.h"
#include "app/telemetry/TelemetryFixture.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A set library that only records what it is asked, into a log it shares with the test.
class RecordingLibrary final : public SetLibraryInterface {
public:
    explicit RecordingLibrary(std::vector<std::string>& log) : log_(log) {}

    std::vector<std::pair<std::string, bool>> loads;  // (path, asking)

    SetDocument* loaded() const override { return nullptr; }
    void load(const FileUrl& url, bool asking) override { loads.emplace_back(url.path(), asking); }
    void closeAll() override { log_.push_back("closeAll"); }

private:
    std::vector<std::string>& log_;
};

// The engine states the quit gate tells apart.
inline EngineState engineState(bool mainPlays, bool monitorPlays) {
    EngineState state;
    state.main = EnginePlayerState{};
    state.main->id = Uuid::random();
    state.main->isPlaying = mainPlays;
    state.monitor = EnginePlayerState{};
    state.monitor->id = Uuid::random();
    state.monitor->isPlaying = monitorPlays;
    return state;
}

// A delegate over a recording library, the private telemetry of `TelemetryFixture`, an engine
// link on the private runtime folder (with a scripted engine on its socket once `startEngine`
// ran) and a confirmation that records its questions and answers `answer`.
struct DelegateFixture : TelemetryFixture {
    std::vector<std::string> log;
    RecordingLibrary library{log};
    std::shared_ptr<EngineLink> link;
    std::optional<ScriptedEngine> engine;
    std::optional<Telemetry> telemetry;
    std::vector<std::pair<QString, QString>> questions;
    bool answer = false;

    DelegateFixture() {
        EngineLink::Setup linkSetup = EngineLink::Setup::standard();
        linkSetup.executable = RAVELMINT_ENGINE_STUB_PATH;
        link = EngineLink::make(linkSetup);
    }
    ~DelegateFixture() override { UsageRecorder::install(nullptr); }

    // A scripted engine reporting `state`, connected to the link.
    void startEngine(const EngineState& state) {
        engine.emplace(link->socketPath(),
                       ScriptedEngine::answering(ScriptedEngine::buildOf(RAVELMINT_ENGINE_STUB_PATH), std::nullopt, state));
        ASSERT_NE(link->connected(), nullptr);
    }

    bool engineHeardQuit() {
        const std::vector<std::string> kinds = kindsOf(engine->requests());
        return std::find(kinds.begin(), kinds.end(), "quit") != kinds.end();
    }

    AppDelegate::Setup delegateSetup() {
        AppDelegate::Setup setup;
        setup.library = &library;
        setup.link = link;
        setup.removeRecovery = [this] { log.push_back("removeRecovery"); };
        setup.confirm = [this](const QString& message, const QString& action) {
            questions.emplace_back(message, action);
            return answer;
        };
        return setup;
    }
};
