#include "visuals-core/UniverseScene.h"

#include "visuals-core/Easing.h"
#include "visuals-core/UniverseRules.h"

#include <algorithm>
#include <cmath>

namespace {

// The flow clock wraps here so that it keeps its precision over a long night.
constexpr double flowClockWrap = 10000;
// The largest frame the simulation steps over at once, seconds.
constexpr double longestStep = 0.05;
// Progress of a settling morph per second: 4 s from one seed to another.
constexpr double settleRate = 0.25;
// Share of the speed-scaled step the renderer's simulation takes.
constexpr double stepShare = 0.6;

}  // namespace

UniverseLook UniverseScene::follow(const LineMoment& moment, double seconds, double speed, std::optional<std::uint64_t> rules,
                                   const std::vector<Route<UniverseTarget>>& routes) {
    const RouteDrive::Result drove = sources.follow(moment, seconds);
    const double v = speed * (1 + static_cast<double>(push(routes, UniverseTarget(UniverseTarget::time), drove.signals)));
    double step = 0;
    if (std::isfinite(v)) {
        if (seconds > 0) step = v * std::min(seconds, longestStep);
        flowClock = std::fmod(flowClock + v * Easing::frameSeconds(seconds), flowClockWrap);
    }
    const Shown now = morph(target(moment, rules), seconds);

    UniverseLook look;
    look.rules = {now.from, now.to};
    look.morph = static_cast<float>(Easing::smoothstep(now.morph));
    look.step = static_cast<float>(step * stepShare);
    look.flowTime = static_cast<float>(flowClock);
    look.signals = drove.signals;
    look.steps = drove.steps;
    return look;
}

std::optional<UniverseScene::Shown> UniverseScene::target(const LineMoment& moment, std::optional<std::uint64_t> fixed) {
    if (fixed) return Shown{*fixed, *fixed, 0};
    if (!moment.tracks) return std::nullopt;
    const std::uint64_t a = UniverseRules::seed(moment.tracks->from);
    const std::uint64_t b = UniverseRules::seed(moment.tracks->to);
    return Shown{a, b, a == b ? 0.0 : moment.morph};
}

UniverseScene::Shown UniverseScene::morph(const std::optional<Shown>& towards, double seconds) {
    const double r = settleRate * Easing::frameSeconds(seconds);
    if (!towards) {
        if (!shown) {
            shown = Shown{UniverseRules::restingSeed, UniverseRules::restingSeed, 0};
        } else if (shown->from != shown->to) {
            const double m = shown->morph + r;
            shown = m >= 1 ? Shown{shown->to, shown->to, 0} : Shown{shown->from, shown->to, m};
        }
        return *shown;
    }
    const std::uint64_t a = towards->from;
    const std::uint64_t b = towards->to;
    if (a != b) {
        // Stored so that its smoothstep, the look's morph, is the transition's own.
        shown = Shown{a, b, Easing::inverseSmoothstep(towards->morph)};
        return *shown;
    }
    if (!shown) {
        shown = Shown{a, a, 0};
        return *shown;
    }
    const Shown was = *shown;
    const std::uint64_t source = was.morph < 0.5 || was.to == a ? was.from : was.to;
    const double base = was.to == a ? was.morph : 0.0;
    if (source == a) {
        shown = Shown{a, a, base};
    } else {
        const double m = base + r;
        shown = m >= 1 ? Shown{a, a, 0} : Shown{source, a, m};
    }
    return *shown;
}
