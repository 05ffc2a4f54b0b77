#pragma once

#include "app/document/EngineLink.h"
#include "engine/MIDIRoute.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SetDocument;
class TimelineCanvas;
class TimelineFocus;

// MIDI control as the layers below it see it: where mapped controls act (the main window's set
// document, the timeline's canvas and focus), the start of MIDI input, and the forwarding
// routes with their tolerance, sent to a running engine. The application installs its mappings
// model (app/midi) at start-up; until then, and in suites that install none, the plain mappings
// here listen to nothing and forward nothing. Only routes that are on may start the engine
// (the application's mappings do, so that what is shown forwarding forwards). Main thread.
class MIDIMappings {
public:
    // The installed mappings, else plain ones over the shared engine link, made on first use.
    static MIDIMappings& shared();
    // Makes `mappings` the shared ones (null: plain ones again, made on the next use).
    static void install(std::shared_ptr<MIDIMappings> mappings);

    explicit MIDIMappings(std::shared_ptr<EngineLink> link);
    virtual ~MIDIMappings();
    MIDIMappings(const MIDIMappings&) = delete;
    MIDIMappings& operator=(const MIDIMappings&) = delete;

    // Starts listening to the MIDI controllers, once; later calls do nothing unless an earlier
    // start failed. The plain mappings have nothing to start.
    virtual void start() {}

    // The forwarding routes of the present bindings; none for the plain mappings.
    virtual std::vector<MIDIRoute> routes() const { return {}; }
    // The share of a quantize step within which a late forwarded press still takes the step
    // just passed; the compiled-in default for the plain mappings.
    virtual double forwardingTolerance() const;
    // Sends `forward` with the routes and the tolerance over the link's connection to a
    // running engine (never launching one) and waits for the reply. Nothing is shown or
    // retried: without an engine nothing is sent, a failed send is dropped and a refusal goes
    // to standard error.
    virtual void applyForwarding() { (void)sendForwarding(); }

protected:
    // What `sendForwarding` came to.
    struct Sending {
        bool reached = false;              // an engine has the routes (or refused them)
        std::optional<std::string> failure;  // why no engine has them, when an engine was there
                                             // to fail or one was to be started
    };
    // Sends the routes as `applyForwarding` does, saying what came of it.
    Sending sendForwarding();
    // The same once the engine is started when none runs: the start runs off the main thread,
    // and `done` runs on the main thread with what the sending came to once it is over (not
    // while `alive` says false: the owner has gone).
    void sendForwardingStarting(std::function<bool()> alive, std::function<void(const Sending&)> done);

public:

    // The set mapped controls act on, set by the main window whenever it shows another set.
    QPointer<SetDocument> document;
    // The timeline that MIDI timeline actions act on and the focus they read, set by the
    // timeline's host when it makes its canvas. Held weakly: without a timeline in a window
    // both are null. Their types belong to the timeline, which this module does not use;
    // only code that sees the timeline sets or reads them.
    QPointer<TimelineCanvas> timeline;
    QPointer<TimelineFocus> focus;

private:
    std::shared_ptr<EngineLink> link_;
};
