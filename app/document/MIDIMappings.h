#pragma once

#include "app/document/EngineLink.h"
#include "engine/MIDIRoute.h"

#include <memory>
#include <vector>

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

private:
    std::shared_ptr<EngineLink> link_;
};
