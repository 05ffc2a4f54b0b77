#pragma once

#include "visuals-core/LineMoment.h"
#include "visuals-core/RouteDrive.h"
#include "visuals-core/UniverseLook.h"
#include "visuals-core/UniverseTarget.h"

#include <cstdint>
#include <optional>
#include <vector>

// The running state of the universe: the signal drive, the flow clock and the rule seeds
// shown. Once a frame it turns the moment into the `UniverseLook`: during a transition the
// rules blend from the outgoing track's to the incoming one's bar by bar; otherwise a change of
// rules settles in 4 s from whichever seed dominated the picture. The visuals controller owns
// one and calls `follow` on the main thread.
struct UniverseScene {
    // Rule seeds shown and the linear (unsmoothed) progress from `from` to `to`.
    struct Shown {
        std::uint64_t from = 0;
        std::uint64_t to = 0;
        double morph = 0;
        bool operator==(const Shown&) const = default;
    };

    RouteDrive sources;
    double flowClock = 0;        // seconds of simulation, wrapped at 10000
    std::optional<Shown> shown;  // set by the first frame, never absent after

    // One frame: follows the signals; the simulation runs at v = speed × (1 + the push of
    // `routes` on `time`), a step of v × seconds (seconds capped at 0.05; 0 for a frame of 0
    // seconds or less) of which the look carries 0.6, and the flow clock advances by v ×
    // seconds uncapped. `rules` is the fixed seed of the stored settings, if any. A speed v
    // that is not finite (a huge time push) gives step 0 and leaves the flow clock.
    UniverseLook follow(const LineMoment& moment, double seconds, double speed, std::optional<std::uint64_t> rules,
                        const std::vector<Route<UniverseTarget>>& routes);

    // The rules wanted for `moment`: (fixed, fixed, 0) for a fixed seed; none while no track
    // plays; else the outgoing and incoming tracks' seeds with the moment's morph (0 when the
    // seeds are equal).
    static std::optional<Shown> target(const LineMoment& moment, std::optional<std::uint64_t> fixed);

    // Moves `shown` towards `towards` over `seconds` and returns it: a transition is shown
    // exactly as far as it has come; a settled target is reached at 0.25 a second, from the
    // seed that dominated the picture, or at once when that is already the target; with no
    // target the shown morph completes (the resting seed while nothing was ever shown).
    Shown morph(const std::optional<Shown>& towards, double seconds);

    bool operator==(const UniverseScene&) const = default;
};
