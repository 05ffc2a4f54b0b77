#pragma once

#include "app/visuals/KnobTable.h"
#include "app/visuals/LineSlider.h"

#include <functional>
#include <optional>
#include <vector>

class QFormLayout;
class QPushButton;

// One visual's knob table turned into the sliders of the visuals form, for the settings
// record `Settings` (`LineSettings`, `TerrainSettings` or `UniverseSettings`). A plain value,
// made afresh whenever the form is built: it holds no state, the sliders read and write the
// record through `settings`, and every write hands the whole changed record back (which the
// controller stores). Main thread.
template <typename Settings>
struct Knobs {
    using Target = typename KnobTable<Settings>::Target;
    using Knob = typename KnobTable<Settings>::Knob;

    // The record in the controller: read it, and store a changed one.
    struct Binding {
        std::function<Settings()> get;
        std::function<void(const Settings&)> set;
    };

    std::vector<Knob> knobs = KnobTable<Settings>::knobs();  // in table order
    Binding settings;
    std::vector<Route<Target>> routes;  // the record's routes as the form was built
    // The value the visual draws a knob with now; absent: no marker.
    std::function<std::optional<float>(const Knob&)> live;

    // The sliders of `group`'s knobs in table order: with `spaced` false the knobs without a
    // visibility rule, with `spaced` true those whose rule holds for the current record.
    // Each reads and writes its knob's setting in the record; its motions are those of the
    // routes to the knob's target, in route order (none for a knob without target).
    std::vector<LineSlider::Fields> sliders(VisualsGroup group, bool spaced) const {
        const Settings current = settings.get ? settings.get() : Settings();
        const Settings fresh{};  // the knobs' defaults
        std::vector<LineSlider::Fields> made;
        for (const Knob& knob : knobs) {
            if (knob.group != group) continue;
            if (spaced ? !(knob.shown && knob.shown(current)) : bool(knob.shown)) continue;
            LineSlider::Fields fields;
            fields.slot = knob.slot;
            fields.title = knob.title();
            fields.read = [get = settings.get, setting = knob.setting] { return get ? get().*setting : 0.0f; };
            fields.write = [binding = settings, setting = knob.setting](float value) {
                if (!binding.get || !binding.set) return;
                Settings changed = binding.get();
                changed.*setting = value;
                binding.set(changed);
            };
            fields.range = knob.range;
            fields.step = knob.step;
            fields.anchor = fresh.*knob.setting;
            if (live) fields.live = live(knob);
            if (knob.target)
                for (const Route<Target>& route : routes)
                    if (route.target == *knob.target) fields.motions.push_back(route.motion);
            made.push_back(std::move(fields));
        }
        return made;
    }

    // The content of a group's section (look or form): its sliders without a rule.
    std::vector<LineSlider*> addGroup(QFormLayout& form, VisualsGroup group) const {
        return LineSlider::addRows(form, sliders(group, false));
    }

    // The content of the space section: the space sliders without a rule, then the rows
    // `picker` adds (the visual's space picker; none for a visual without spaces), then the
    // space sliders whose rule holds.
    std::vector<LineSlider*> addSpace(QFormLayout& form, const std::function<void(QFormLayout&)>& picker) const {
        std::vector<LineSlider*> made = LineSlider::addRows(form, sliders(VisualsGroup::space, false));
        if (picker) picker(form);
        for (LineSlider* slider : LineSlider::addRows(form, sliders(VisualsGroup::space, true))) made.push_back(slider);
        return made;
    }

    // Replaces the whole record, routes too, by the visual's defaults.
    void resetToDefaults() const {
        if (settings.set) settings.set(Settings());
    }
};

namespace KnobSections {

// The button "Reset Scene" as the last row of `form`, running `reset`.
QPushButton* addReset(QFormLayout& form, std::function<void()> reset);

}  // namespace KnobSections
