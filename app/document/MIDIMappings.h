#pragma once

#include "app/document/EngineLink.h"
#include "engine/MIDIRoute.h"

#include <QPointer>

#include <memory>
#include <vector>

class TimelineCanvas;
class TimelineFocus;

// The MIDI bindings as far as the engine's forwarding needs them: the routes built from the
// bindings and the sending of those routes to a running engine. Until the bindings exist
// there are no routes, so the engine is told to forward nothing. Main thread.
class MIDIMappings {
public:
    // The application's mappings over the shared engine link, made on first use.
    static MIDIMappings& shared();
    explicit MIDIMappings(std::shared_ptr<EngineLink> link);
    virtual ~MIDIMappings() = default;

    // The forwarding routes of the present bindings.
    virtual std::vector<MIDIRoute> routes() const { return {}; }
    // Sends `forward` with the routes and the step tolerance over the link's connection to a
    // running engine (never launching one); failures are ignored.
    void applyForwarding();

    // The timeline that MIDI timeline actions act on and the focus they read, set by the
    // timeline's host when it makes its canvas. Held weakly: without a timeline in a window
    // both are null. Their types belong to the timeline, which this module does not use;
    // only code that sees the timeline sets or reads them.
    QPointer<TimelineCanvas> timeline;
    QPointer<TimelineFocus> focus;

private:
    std::shared_ptr<EngineLink> link_;
};
