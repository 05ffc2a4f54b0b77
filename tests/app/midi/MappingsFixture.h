#pragma once

// The mappings model over a real set document shown on a real timeline pane (three 32-bar
// tracks at 120 BPM, HostFixture), with its own user defaults, a clock the test moves, MIDI
// destinations the test lists, a visuals controller without output, and an engine link whose
// socket the test may serve with a ScriptedEngine that records every request.
#include "app/document/MIDIServerQueue.h"
#include "app/document/EngineLink.h"
#include "app/document/ScriptedEngine.h"
#include "app/midi/MIDIMappingsModel.h"
#include "app/timelinehost/HostFixture.h"
#include "app/visuals/VisualsController.h"
#include "app/visuals/VisualsScreens.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct MappingsFixture : HostFixture {
    std::shared_ptr<EngineLink> link;
    // What the engine answers to `forward`; absent: done.
    std::optional<EngineReply::Outcome> forwardOutcome;
    // After what its script reads, so it has ended before that goes.
    std::optional<ScriptedEngine> engine;
    std::vector<MIDIDestination> destinations;
    double now = 1000;  // the model's monotonic clock
    bool routesStartEngine = false;  // the model's setup
    std::unique_ptr<VisualsController> visuals;
    std::unique_ptr<MIDIMappingsModel> model;

    MappingsFixture() {
        EngineLink::Setup linkSetup = EngineLink::Setup::standard();
        linkSetup.executable = RAVELMINT_ENGINE_STUB_PATH;
        link = EngineLink::make(linkSetup);
        VisualsController::Setup visualsSetup;
        visualsSetup.defaults = &defaults;
        visualsSetup.screens = std::make_shared<SystemScreens>();
        visualsSetup.hostTime = [this] { return now; };
        visualsSetup.output = false;
        visuals = std::make_unique<VisualsController>(visualsSetup);
    }
    ~MappingsFixture() override { model.reset(); }

    MIDIMappingsModel::Setup modelSetup() {
        MIDIMappingsModel::Setup setup;
        setup.defaults = &defaults;
        setup.link = link;
        setup.destinations = [this] { return destinations; };
        setup.visuals = [this] { return visuals.get(); };
        setup.surroundings = [] { return MIDIAction::Surroundings{}; };
        setup.monotonicNow = [this] { return now; };
        setup.routesStartEngine = routesStartEngine;
        return setup;
    }

    // Until the MIDI server queue has done all it was handed (a start, a listing) and told its
    // owners.
    static bool midiSettled(double seconds = 10) {
        return AppTest::processUntil([] { return MIDIServerQueue::shared().isIdle(); }, seconds);
    }

    // A new model on the stored values, acting on the fixture's set and timeline.
    MIDIMappingsModel& makeModel() {
        model.reset();
        model = std::make_unique<MIDIMappingsModel>(modelSetup());
        model->document = document.get();
        model->timeline = &canvas();
        model->focus = &focus;
        return *model;
    }

    // Serves the link's socket: hello with the stub's build, `forwardOutcome` for forward,
    // done for everything else.
    void startEngine() {
        const std::string build = ScriptedEngine::buildOf(RAVELMINT_ENGINE_STUB_PATH);
        engine.emplace(link->socketPath(), [this, build](const EngineRequest& request) -> std::optional<EngineReply> {
            if (std::holds_alternative<EngineRequest::Hello>(request.value))
                return EngineReply{{EngineReply::Outcome::Hello{build, std::nullopt}}, {}};
            if (std::holds_alternative<EngineRequest::Forward>(request.value) && forwardOutcome)
                return EngineReply{*forwardOutcome, {}};
            return EngineReply{{EngineReply::Outcome::Done{}}, {}};
        });
    }

    // The forward requests the engine received so far.
    std::vector<EngineRequest::Forward> forwards() {
        std::vector<EngineRequest::Forward> found;
        if (!engine) return found;
        for (const EngineRequest& request : engine->requests())
            if (const auto* forward = std::get_if<EngineRequest::Forward>(&request.value)) found.push_back(*forward);
        return found;
    }

    static MIDIControl cc(std::int32_t source, std::int64_t number, std::int64_t channel = 0) {
        return MIDIControl{source, channel, MIDIControlKind::controlChange, number};
    }
    static MIDIControl note(std::int32_t source, std::int64_t number, std::int64_t channel = 0) {
        return MIDIControl{source, channel, MIDIControlKind::note, number};
    }
    // Binds `control` to `action` in `mode`.
    void bind(const MIDIControl& control, const MIDIAction& action, MIDIControlMode mode) {
        model->add(control);
        model->setAction(action, control);
        model->setMode(mode, control);
    }
};

// Points JACK clients at a server that does not exist while it lives.
class NoJackServer {
public:
    NoJackServer() {
        if (const char* present = std::getenv("JACK_DEFAULT_SERVER")) saved_ = present;
        ::setenv("JACK_DEFAULT_SERVER", "ravelmint-no-such-server", 1);
    }
    ~NoJackServer() {
        if (saved_)
            ::setenv("JACK_DEFAULT_SERVER", saved_->c_str(), 1);
        else
            ::unsetenv("JACK_DEFAULT_SERVER");
    }
    NoJackServer(const NoJackServer&) = delete;
    NoJackServer& operator=(const NoJackServer&) = delete;

private:
    std::optional<std::string> saved_;
};
