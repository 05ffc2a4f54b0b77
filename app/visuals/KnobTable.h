#pragma once

#include "app/visuals/VisualsKnob.h"

#include "app/visuals/VisualsModel.h"

#include <vector>

// The route target type of each visual's settings record.
template <typename Settings>
struct KnobTarget;
template <>
struct KnobTarget<LineSettings> {
    using Type = LineTarget;
};
template <>
struct KnobTarget<TerrainSettings> {
    using Type = TerrainTarget;
};
template <>
struct KnobTarget<UniverseSettings> {
    using Type = UniverseTarget;
};

// The knob table of one visual (`KnobTable<LineSettings>::knobs()` for the lines): every
// 32-bit float field of its settings record has exactly one knob. Within a group the table
// order is the order of the sliders in the settings form. Where two tables use the same group
// and slot they carry the same title, except form slots 3 to 5 (the lines' wave terms, the
// universe's species, force and radius). The tables are built on first use and never change;
// any thread may read them.
template <typename Settings>
struct KnobTable {
    using Target = typename KnobTarget<Settings>::Type;
    using Knob = VisualsKnob<Settings, Target>;

    static const std::vector<Knob>& knobs();

    // `settings` with every knob brought into its knob's range; a value that is not a number
    // stays as it is.
    static Settings bounded(Settings settings) {
        for (const Knob& knob : knobs()) settings.*knob.setting = knob.range.clamp(settings.*knob.setting);
        return settings;
    }
};

// Lines: 18 knobs, space 1–7, look 1–6, form 1–5; the depth, tilt, orbit and spin knobs only
// in a space other than flat, the echo knob only in the echo space.
template <>
const std::vector<KnobTable<LineSettings>::Knob>& KnobTable<LineSettings>::knobs();
// Terrain: 11 knobs, space 1–4 and 8, look 1–4 and 6, form 2.
template <>
const std::vector<KnobTable<TerrainSettings>::Knob>& KnobTable<TerrainSettings>::knobs();
// Universe: 22 knobs, space 1 and 3–6 (all but the zoom only in the volume), look 1–7,
// form 1–10.
template <>
const std::vector<KnobTable<UniverseSettings>::Knob>& KnobTable<UniverseSettings>::knobs();
