#pragma once

#include "visuals-core/RouteMotion.h"
#include "visuals-core/RouteSignals.h"
#include "visuals-core/RouteSource.h"
#include "visuals-core/RouteTarget.h"
#include "feed/BodyJson.h"
#include "config/JsonCoding.h"
#include "config/Uuid.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

// One route: a signal of the music (`source`) driving one knob of a visual (`target`), either
// by a push for the current frame or by walking the stored setting (`motion`), with a
// strength (`amount`). Routes are identified by `id`, which never changes. Plain value; the
// visuals controller, the scenes, the glides and the route editor use it on the main thread.
template <typename Target>
struct Route {
    static_assert(RouteTarget<Target>);

    Uuid id;
    RouteSource source;
    Target target;
    RouteMotion motion;
    float amount = 0;

    // The value a decoder fills in (its id is all zero).
    Route() = default;
    // A new route with a fresh id; without `amount` the motion's default amount. A walking
    // motion needs a target with a setting (callers offer only `targets(motion)` for walks);
    // a walk on a knob without one is kept but never moves anything.
    Route(RouteSource source_, Target target_, RouteMotion motion_, std::optional<float> amount_ = std::nullopt)
        : id(Uuid::random()), source(source_), target(target_), motion(motion_), amount(amount_.value_or(motion_.defaultAmount())) {}

    // The routes of a fresh settings record: `Target::defaultRoutes()`.
    static const std::vector<Route>& defaults() { return Target::defaultRoutes(); }

    // The targets a route of `motion` may take: every case for a push, for a walk only the
    // cases with a setting; in case order.
    static std::vector<Target> targets(RouteMotion motion) {
        std::vector<Target> targets;
        for (const Target& target : Target::allCases)
            if (!motion.walks() || target.setting()) targets.push_back(target);
        return targets;
    }

    // A copy (same id) with `motion` and that motion's default amount; a walk on a knob
    // without a setting moves to `Target::walkInstead`.
    Route with(RouteMotion newMotion) const {
        Route copy = *this;
        copy.motion = newMotion;
        copy.amount = newMotion.defaultAmount();  // within its range, so `bounded` keeps it
        return copy.bounded();
    }

    // The route as the route editor can show it: the amount within its motion's
    // `amountRange()` (a NaN amount becomes the motion's default), and a walk on a knob
    // without a setting moved to `Target::walkInstead`, as `with` moves it. A read route is
    // brought into range this way: a stored push of 3e38 would push its knob past anything
    // the visual can draw.
    Route bounded() const {
        Route copy = *this;
        copy.amount = std::isnan(amount) ? motion.defaultAmount() : motion.amountRange().clamp(amount);
        if (motion.walks() && !target.setting()) copy.target = Target::walkInstead;
        return copy;
    }

    struct Walked {
        float value;
        bool rising;  // a back-and-forth walk moves up its range
        bool operator==(const Walked&) const = default;
    };

    // The knob `value` after `steps` beat steps of this route, with the direction flag of a
    // back-and-forth walk. With g = span × (steps × amount) over the target's range lo … hi:
    // start over wraps lo + (value − lo + g) into the range (flag true); back and forth moves
    // g along a cycle of twice the span and reflects at the ends. A push returns its input.
    // 32-bit arithmetic. A result that is not finite (a huge amount or step count) returns
    // the input unchanged, so no NaN reaches a stored setting.
    Walked walk(float value, bool rising, float steps) const {
        const ClosedRange<float> range = target.range();
        const float lo = range.lowerBound;
        const float span = range.width();
        const float g = span * (steps * amount);
        Walked walked{value, rising};
        switch (motion.value) {
        case RouteMotion::push: return walked;
        case RouteMotion::startOver: {
            float h = std::fmod((value - lo) + g, span);
            if (h < 0) h += span;
            walked = {lo + h, true};
            break;
        }
        case RouteMotion::backAndForth: {
            const float h = ClosedRange<float>{0, span}.clamp(value - lo);
            const float phase = rising ? h : 2 * span - h;
            const float l = std::fmod(g + phase, 2 * span);
            walked = l <= span ? Walked{lo + l, true} : Walked{lo + 2 * span - l, false};
            break;
        }
        }
        if (!std::isfinite(walked.value)) return {value, rising};
        return walked;
    }

    bool operator==(const Route&) const = default;
};

// Whether each back-and-forth route (by id) currently rises; a route without an entry
// rises. Kept by the caller across frames; entries are added and updated, never removed.
using RouteRising = std::unordered_map<Uuid, bool>;

// The push of `routes` on the knob `on` for this frame's `signals`: the sum over the push
// routes on that knob of amount × signal of the route's source × on.fullPush(), in 32-bit
// floats. Walking routes never push. How a knob takes the offset (added or relative) is the
// visual's formula; it may be infinite for huge stored amounts, and the formulas then draw
// the unpushed value.
template <RouteTarget Target>
float push(const std::vector<Route<Target>>& routes, Target on, const RouteSignals& signals) {
    float total = 0;
    for (const Route<Target>& route : routes)
        if (route.motion == RouteMotion::push && route.target == on) total += route.amount * signals[route.source] * on.fullPush();
    return total;
}

// `settings` after this frame's walks: each walking route in list order whose source has a
// step above 0 and whose knob has a setting walks that setting by its step (two routes on
// one knob both act), taking and storing its direction in `rising` under its id. Routes
// with no step leave their knob and their `rising` entry alone.
template <RouteTarget Target>
typename Target::Settings walk(const std::vector<Route<Target>>& routes, typename Target::Settings settings,
                               const RouteSignals& steps, RouteRising& rising) {
    for (const Route<Target>& route : routes) {
        if (!route.motion.walks()) continue;
        const float s = steps[route.source];
        if (!(s > 0)) continue;
        float Target::Settings::*setting = route.target.setting();
        if (!setting) continue;
        const auto entry = rising.find(route.id);
        const bool up = entry == rising.end() || entry->second;
        const auto walked = route.walk(settings.*setting, up, s);
        settings.*setting = walked.value;
        rising[route.id] = walked.rising;
    }
    return settings;
}

// `routes` with their amounts eased from the previously drawn list `from` by `share`
// (0 … 1): a route whose id and motion match the first such route of `from` takes
// p.amount + share × (amount − p.amount); any other is taken as it is. Membership, order,
// sources and targets follow `routes` at once.
template <RouteTarget Target>
std::vector<Route<Target>> glided(const std::vector<Route<Target>>& routes, const std::vector<Route<Target>>& from, float share) {
    std::vector<Route<Target>> eased = routes;
    for (Route<Target>& route : eased) {
        for (const Route<Target>& previous : from) {
            if (previous.id != route.id || previous.motion != route.motion) continue;
            route.amount = previous.amount + share * (route.amount - previous.amount);
            break;
        }
    }
    return eased;
}

// A route as the object {"id", "source", "target", "motion", "amount"}; the id in upper-case
// text, the amount in the float's shortest form.
template <RouteTarget Target>
void to_json(Json& json, const Route<Target>& route) {
    json = Json::object();
    json["id"] = route.id;
    json["source"] = route.source;
    json["target"] = route.target;
    json["motion"] = route.motion;
    json["amount"] = BodyJson::wireFloat(route.amount);
}

// Throws JsonCoding::Failure when a key is missing, has the wrong type, or names no case. The
// route read is `bounded()`: its amount within its motion's range, a walk on a knob it can move.
template <RouteTarget Target>
void from_json(const Json& json, Route<Target>& route) {
    Route<Target> read;
    read.id = JsonCoding::required<Uuid>(json, "id");
    read.source = JsonCoding::required<RouteSource>(json, "source");
    read.target = JsonCoding::required<Target>(json, "target");
    read.motion = JsonCoding::required<RouteMotion>(json, "motion");
    read.amount = JsonCoding::required<float>(json, "amount");
    route = read.bounded();
}

// The route list under `key` of `object`: nullopt when the member is absent, null or not an
// array (the caller keeps its default routes); otherwise every entry that reads as a route,
// in order and brought into range, the others dropped without a report (an empty array gives
// no routes), or handed to `unreadable` when there is one.
template <RouteTarget Target>
std::optional<std::vector<Route<Target>>> decodeRoutes(const Json& object, std::string_view key,
                                                       std::vector<Json>* unreadable = nullptr) {
    const Json* list = JsonCoding::member(object, key);
    if (!list || !list->is_array()) return std::nullopt;
    std::vector<Route<Target>> routes;
    routes.reserve(list->size());
    for (const Json& entry : *list) {
        try {
            Route<Target> route;
            from_json(entry, route);
            routes.push_back(route);
        } catch (const JsonCoding::Failure&) {
            // an entry that is no route of this visual
            if (unreadable) unreadable->push_back(entry);
        }
    }
    return routes;
}
