#pragma once

#include "app/visuals/VisualsGroup.h"
#include "visuals-core/ClosedRange.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The description of one knob of a visual: where MIDI finds it (group and slot), what the
// settings form calls it, which float field of the settings record it edits, the values it
// may take and the route target that stands for it. A visual's knobs are listed once, in its
// knob table (`KnobTable`); the settings form and MIDI moves both read that table.
template <typename Settings, typename Target>
struct VisualsKnob {
    VisualsGroup group;
    std::int64_t slot = 1;  // the number within the group, from 1; unique per group in a table
    // The title's catalogue key (context "VisualsKnob"), the English text; `title()` gives
    // it translated.
    const char* titleKey = "";
    float Settings::*setting = nullptr;  // the field the knob edits
    ClosedRange<float> range;            // the values it may take, lower bound not above the upper
    // When present, the slider stops at the knob's default and whole multiples of it from
    // there, at the range's ends and at 0 (when the range holds it); absent: the knob is
    // continuous.
    std::optional<float> step;
    // The route target whose routes move this knob; absent for a knob no route can drive.
    std::optional<Target> target;
    // When set, the settings form offers the knob only while the rule holds for the current
    // settings (a space's knobs while that space is chosen). MIDI moves ignore it.
    std::function<bool(const Settings&)> shown;

    // The value of the knob in a fresh settings record.
    float defaultValue() const { return Settings().*setting; }

    // The title shown beside the slider, in the interface language.
    QString title() const { return QCoreApplication::translate("VisualsKnob", titleKey); }
};
