/*
 * Holds the three knob tables, one per settings record, that the form's sliders and
 * `KnobTable::bounded` read. A row ties a group and slot to a title, a float field, its range and
 * step, an optional route target and an optional visibility rule. `Knobs::sliders` walks the rows
 * in the order written here, picks one group and splits it by whether a row has a rule, so moving
 * a row moves its slider. The step comes before the target, so the place of a `std::nullopt` tells
 * a continuous knob from one without a route target.
 */
#include "app/visuals/KnobTable.h"

#include <QtGlobal>

#include <optional>

namespace {

// The knobs whose values are shares (colour, glow, spread, flow).
constexpr ClosedRange<float> shareRange{0, 1};

// True for the echo space too, so choosing echo brings up the depth, tilt, orbit and spin sliders
// together with the echo slider.
bool linesInSpace(const LineSettings& settings) { return settings.space != LineSpace::flat; }
// `Knobs::sliders` asks a rule only while it makes the sliders; after a change of space the rows
// stay as they are until sliders are made again.
bool linesEchoing(const LineSettings& settings) { return settings.space == LineSpace::echo; }
// Names the one space that shows these knobs, so a further universe space would hide them until it
// is named here, while `linesInSpace` would show its knobs in any new line space.
bool universeInVolume(const UniverseSettings& settings) { return settings.space == UniverseSpace::volume; }

}  // namespace

// QT_TRANSLATE_NOOP only marks a title for the translation tools and leaves the source text in the
// row, so the table does not depend on the language in use when it is first built.
template <>
const std::vector<KnobTable<LineSettings>::Knob>& KnobTable<LineSettings>::knobs() {
    using enum VisualsGroup::Case;
    using S = LineSettings;
    using T = LineTarget;
    // Flat shows two of the seven space rows (Zoom, Rotation), echo all seven, any other space the
    // six without Echo. `addSpace` puts rows without a rule above the picker, so Zoom and Rotation
    // stay there whatever the space. Speed is the one row whose target, `time`, is named
    // differently from its field.
    static const std::vector<Knob> table{
        {space, 1, QT_TRANSLATE_NOOP("VisualsKnob", "Zoom"), &S::scale, S::scaleRange, 0.05f, T::scale, {}},
        {space, 2, QT_TRANSLATE_NOOP("VisualsKnob", "Rotation"), &S::rotation, S::rotationRange, 15.0f, T::rotation, {}},
        {space, 3, QT_TRANSLATE_NOOP("VisualsKnob", "Depth"), &S::depth, S::depthRange, 0.05f, T::depth, linesInSpace},
        {space, 4, QT_TRANSLATE_NOOP("VisualsKnob", "Tilt"), &S::tilt, S::tiltRange, 15.0f, T::tilt, linesInSpace},
        {space, 5, QT_TRANSLATE_NOOP("VisualsKnob", "Orbit"), &S::orbit, S::orbitRange, 15.0f, T::orbit, linesInSpace},
        {space, 6, QT_TRANSLATE_NOOP("VisualsKnob", "Spin"), &S::spin, S::spinRange, 5.0f, T::spin, linesInSpace},
        {space, 7, QT_TRANSLATE_NOOP("VisualsKnob", "Echo"), &S::echo, S::echoRange, 0.05f, T::echo, linesEchoing},
        {look, 1, QT_TRANSLATE_NOOP("VisualsKnob", "Brightness"), &S::brightness, S::brightnessRange, std::nullopt, T::brightness, {}},
        {look, 2, QT_TRANSLATE_NOOP("VisualsKnob", "Glow"), &S::glow, shareRange, std::nullopt, T::glow, {}},
        {look, 3, QT_TRANSLATE_NOOP("VisualsKnob", "Color"), &S::color, shareRange, std::nullopt, T::color, {}},
        {look, 4, QT_TRANSLATE_NOOP("VisualsKnob", "Hue"), &S::hue, S::hueRange, 15.0f, T::hue, {}},
        {look, 5, QT_TRANSLATE_NOOP("VisualsKnob", "Trail"), &S::trail, S::trailRange, std::nullopt, T::trail, {}},
        {look, 6, QT_TRANSLATE_NOOP("VisualsKnob", "Size"), &S::pointSize, S::pointSizeRange, 0.05f, T::pointSize, {}},
        {form, 1, QT_TRANSLATE_NOOP("VisualsKnob", "Speed"), &S::speed, S::speedRange, 0.25f, T::time, {}},
        {form, 2, QT_TRANSLATE_NOOP("VisualsKnob", "Density"), &S::density, S::densityRange, 0.05f, T::density, {}},
        {form, 3, QT_TRANSLATE_NOOP("VisualsKnob", "Amplitude"), &S::amplitude, S::amplitudeRange, 0.05f, T::amplitude, {}},
        {form, 4, QT_TRANSLATE_NOOP("VisualsKnob", "Frequency"), &S::frequency, S::frequencyRange, 0.05f, T::frequency, {}},
        {form, 5, QT_TRANSLATE_NOOP("VisualsKnob", "Phase"), &S::phase, S::phaseRange, 15.0f, T::phase, {}},
    };
    return table;
}

// No terrain row has a rule, so the second pass of `addSpace` adds nothing. Slots are not
// positions: look goes from 4 to 6 so that Size keeps the slot it has in the other two tables.
template <>
const std::vector<KnobTable<TerrainSettings>::Knob>& KnobTable<TerrainSettings>::knobs() {
    using enum VisualsGroup::Case;
    using S = TerrainSettings;
    using T = TerrainTarget;
    // Steps count from the field's default, which `Knobs::sliders` passes as the anchor. Tilt
    // steps by 1 here, against 15 in the other tables; Distance has no target, so its slider gets
    // no motions.
    static const std::vector<Knob> table{
        {space, 1, QT_TRANSLATE_NOOP("VisualsKnob", "Zoom"), &S::zoom, S::zoomRange, 0.05f, T::zoom, {}},
        {space, 2, QT_TRANSLATE_NOOP("VisualsKnob", "Rotation"), &S::rotation, S::rotationRange, 15.0f, T::rotation, {}},
        {space, 3, QT_TRANSLATE_NOOP("VisualsKnob", "Depth"), &S::peakHeight, S::peakHeightRange, 0.05f, T::height, {}},
        {space, 4, QT_TRANSLATE_NOOP("VisualsKnob", "Tilt"), &S::tilt, S::tiltRange, 1.0f, T::tilt, {}},
        {space, 8, QT_TRANSLATE_NOOP("VisualsKnob", "Distance"), &S::distance, S::distanceRange, 0.25f, std::nullopt, {}},
        {look, 1, QT_TRANSLATE_NOOP("VisualsKnob", "Brightness"), &S::brightness, S::brightnessRange, std::nullopt, T::brightness, {}},
        {look, 2, QT_TRANSLATE_NOOP("VisualsKnob", "Glow"), &S::glow, shareRange, std::nullopt, T::glow, {}},
        {look, 3, QT_TRANSLATE_NOOP("VisualsKnob", "Color"), &S::color, shareRange, std::nullopt, T::color, {}},
        {look, 4, QT_TRANSLATE_NOOP("VisualsKnob", "Hue"), &S::hue, S::hueRange, 15.0f, T::hue, {}},
        {look, 6, QT_TRANSLATE_NOOP("VisualsKnob", "Size"), &S::lineWidth, S::lineWidthRange, 0.25f, T::lineWidth, {}},
        {form, 2, QT_TRANSLATE_NOOP("VisualsKnob", "Density"), &S::rows, S::rowsRange, 1.0f, T::rows, {}},
    };
    return table;
}

template <>
const std::vector<KnobTable<UniverseSettings>::Knob>& KnobTable<UniverseSettings>::knobs() {
    using enum VisualsGroup::Case;
    using S = UniverseSettings;
    using T = UniverseTarget;
    // The universe keeps no range of its own for the trail; its knob shares the lines' span.
    constexpr ClosedRange<float> trailRange{0, 0.9f};
    // Spread, Density and Flow Scale have no target and so get no motions. Density steps by 1024
    // from its default, the range ends being stops as well. `bounded` brings a Trail of 0.95 down
    // to 0.9.
    static const std::vector<Knob> table{
        {space, 1, QT_TRANSLATE_NOOP("VisualsKnob", "Zoom"), &S::zoom, S::zoomRange, 0.05f, T::zoom, {}},
        {space, 3, QT_TRANSLATE_NOOP("VisualsKnob", "Depth"), &S::depth, S::depthRange, 0.05f, T::depth, universeInVolume},
        {space, 4, QT_TRANSLATE_NOOP("VisualsKnob", "Tilt"), &S::tilt, S::tiltRange, 15.0f, T::tilt, universeInVolume},
        {space, 5, QT_TRANSLATE_NOOP("VisualsKnob", "Orbit"), &S::orbit, S::orbitRange, 15.0f, T::orbit, universeInVolume},
        {space, 6, QT_TRANSLATE_NOOP("VisualsKnob", "Spin"), &S::spin, S::spinRange, 1.0f, T::spin, universeInVolume},
        {look, 1, QT_TRANSLATE_NOOP("VisualsKnob", "Brightness"), &S::brightness, S::brightnessRange, std::nullopt, T::brightness, {}},
        {look, 2, QT_TRANSLATE_NOOP("VisualsKnob", "Glow"), &S::glow, shareRange, std::nullopt, T::glow, {}},
        {look, 3, QT_TRANSLATE_NOOP("VisualsKnob", "Color"), &S::color, shareRange, std::nullopt, T::color, {}},
        {look, 4, QT_TRANSLATE_NOOP("VisualsKnob", "Hue"), &S::hue, S::hueRange, 15.0f, T::hue, {}},
        {look, 5, QT_TRANSLATE_NOOP("VisualsKnob", "Trail"), &S::trail, trailRange, std::nullopt, T::trail, {}},
        {look, 6, QT_TRANSLATE_NOOP("VisualsKnob", "Size"), &S::size, S::sizeRange, 0.25f, T::size, {}},
        {look, 7, QT_TRANSLATE_NOOP("VisualsKnob", "Spread"), &S::spread, shareRange, 0.05f, std::nullopt, {}},
        {form, 1, QT_TRANSLATE_NOOP("VisualsKnob", "Speed"), &S::speed, S::speedRange, 0.25f, T::time, {}},
        {form, 2, QT_TRANSLATE_NOOP("VisualsKnob", "Density"), &S::particles, S::particlesRange, 1024.0f, std::nullopt, {}},
        {form, 3, QT_TRANSLATE_NOOP("VisualsKnob", "Species"), &S::species, S::speciesRange, 1.0f, T::species, {}},
        {form, 4, QT_TRANSLATE_NOOP("VisualsKnob", "Force"), &S::force, S::forceRange, 0.005f, T::force, {}},
        {form, 5, QT_TRANSLATE_NOOP("VisualsKnob", "Radius"), &S::radius, S::radiusRange, 0.005f, T::radius, {}},
        {form, 6, QT_TRANSLATE_NOOP("VisualsKnob", "Repulsion"), &S::repulsion, S::repulsionRange, 0.005f, T::repulsion, {}},
        {form, 7, QT_TRANSLATE_NOOP("VisualsKnob", "Friction"), &S::friction, S::frictionRange, 0.5f, T::friction, {}},
        {form, 8, QT_TRANSLATE_NOOP("VisualsKnob", "Temperature"), &S::temperature, S::temperatureRange, 0.05f, T::temperature, {}},
        {form, 9, QT_TRANSLATE_NOOP("VisualsKnob", "Flow"), &S::flow, shareRange, std::nullopt, T::flow, {}},
        {form, 10, QT_TRANSLATE_NOOP("VisualsKnob", "Flow Scale"), &S::flowScale, S::flowScaleRange, 0.25f, std::nullopt, {}},
    };
    return table;
}
