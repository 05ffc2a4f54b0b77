// The visuals' settings records as the user defaults keep them ("lineSettings", "terrainLines",
// "universeSettings"): the input is read as each of the three, the way the visuals controller
// reads them back (field by field, whatever the bytes), and every record read is then drawn for
// a few frames the way the controller and the renderers draw it, with loud music pushing and
// walking its routes. A record read has every knob within its knob's range and every route's
// amount within its motion's range; written back with what could not be read, it reads back as
// the same record with as much left out, and writes again to the same bytes, also after an
// edit of a knob; and no frame gives the GPU a uniform that is not a finite number of moderate
// size (a NaN draws black, and so does a finite 1e37 zoom).

#include "FuzzSupport.h"
#include "app/visuals/FiniteUniforms.h"
#include "app/visuals/StoredSettings.h"

#include <string>

namespace {

// Frame steps in seconds: the first frame, three at 60 a second, then a visual shown again
// after a long while.
constexpr double steps[] = {0, 1.0 / 60, 1.0 / 60, 1.0 / 60, 30};
constexpr int width = 320;
constexpr int height = 180;
// The largest size of a uniform that settings within their ranges give: the flow clock, the
// particle count and the pixel sizes stay far below it, a push past its range far above.
constexpr float uniformBound = 1e6f;

// The music at its loudest on a kick, in a transition from the first sketch to the last, at
// the strongest intensity the controls allow.
LineMoment loudMoment(std::optional<int> sketch) {
    LineMoment moment;
    moment.sketches = {sketch.value_or(0), sketch.value_or(19)};
    moment.morph = 0.5;
    moment.bpm = 128;
    moment.pulse = 1;
    moment.low = 1;
    moment.mid = 1;
    moment.high = 1;
    moment.isSounding = true;
    return moment.scaled(1.5);
}

template <typename Settings>
void requireKnobsInRange(const Settings& settings) {
    for (const auto& knob : KnobTable<Settings>::knobs()) {
        const float value = settings.*knob.setting;
        FuzzSupport::require(value >= knob.range.lowerBound && value <= knob.range.upperBound, "a stored knob is read within its range");
    }
}

template <typename Settings>
void requireRoutesInRange(const Settings& settings) {
    for (const auto& route : settings.routes) {
        const ClosedRange<float> range = route.motion.amountRange();
        FuzzSupport::require(route.amount >= range.lowerBound && route.amount <= range.upperBound,
                             "a stored route's amount is read within its motion's range");
        FuzzSupport::require(!route.motion.walks() || route.target.setting(), "a stored walk is read on a knob it can move");
    }
}

// `read` written back, as the controller stores it.
template <typename Settings>
std::string writtenBack(const Settings& settings, UnreadJson& unread) {
    try {
        return StoredSettings::written(settings, unread);
    } catch (const JsonCoding::Failure&) {
        FuzzSupport::require(false, "a record read can be written");
    }
    return {};
}

template <typename Settings>
void requireWrittenReadsBack(const StoredSettings::Read<Settings>& read) {
    UnreadJson unread = read.unread;
    const std::string written = writtenBack(read.settings, unread);
    FuzzSupport::require(unread == read.unread, "a record written as it was read keeps all that could not be read");
    StoredSettings::Read<Settings> again = StoredSettings::read<Settings>(written);
    FuzzSupport::require(again.settings == read.settings, "a written record reads back alike");
    FuzzSupport::require(again.unread.count() == read.unread.count(), "what could not be read stays stored and counted");
    FuzzSupport::require(writtenBack(again.settings, again.unread) == written, "a record read back writes the same bytes");

    // An edit of a knob whose stored value was read keeps the rest of what could not be read.
    const auto& knob = KnobTable<Settings>::knobs().front();
    Settings edited = read.settings;
    edited.*knob.setting = knob.range.lowerBound == edited.*knob.setting ? knob.range.upperBound : knob.range.lowerBound;
    unread = read.unread;
    const StoredSettings::Read<Settings> afterEdit = StoredSettings::read<Settings>(writtenBack(edited, unread));
    FuzzSupport::require(afterEdit.settings == edited, "an edit reads back");
    FuzzSupport::require(afterEdit.unread.count() == unread.count(), "an edit keeps what could not be read of the rest");
    FuzzSupport::require(unread.count() + 1 >= read.unread.count(), "an edit forgets at most the stored value of its own knob");
}

template <typename Draw>
void requireBounded(const Draw& draw) {
    if (const std::optional<std::string> field = FiniteUniforms::firstBeyond(draw, uniformBound)) {
        std::fprintf(stderr, "uniform out of bounds: %s\n", field->c_str());
        FuzzSupport::require(false, "every uniform is a finite number of moderate size");
    }
}

// Read back as the record `Settings`, the defaults for what cannot be read.
template <typename Settings>
Settings stored(std::string_view text) {
    const StoredSettings::Read<Settings> read = StoredSettings::read<Settings>(text);
    requireKnobsInRange(read.settings);
    requireRoutesInRange(read.settings);
    requireWrittenReadsBack(read);
    return read.settings;
}

// Runs `frame(seconds, now)` for each frame step and checks what it hands the GPU.
template <typename Frame>
void drawFrames(Frame&& frame) {
    double now = 1000;
    for (const double seconds : steps) {
        now += seconds;
        requireBounded(frame(seconds, now));
    }
}

// Each visual's step as the visuals controller takes it, then its renderer's frame state.
void drawLines(LineSettings settings) {
    LineScene scene;
    LineGlide glide;
    RouteRising rising;
    LineFrameState state;
    const LineMoment moment = loudMoment(settings.sketch);
    drawFrames([&](double seconds, double now) {
        const LineLook look = scene.follow(moment, seconds, settings.speed, settings.routes);
        settings = walk(settings.routes, settings, look.steps, rising);
        return state.advance({look, glide.follow(settings, seconds)}, width, height, now, std::nullopt);
    });
}

void drawTerrain(TerrainSettings settings) {
    Terrain terrain;
    TerrainGlide glide;
    RouteRising rising;
    TerrainFrameState state;
    const LineMoment moment = loudMoment(std::nullopt);
    drawFrames([&](double seconds, double now) {
        const TerrainLook look = terrain.follow(moment, seconds);
        settings = walk(settings.routes, settings, look.steps, rising);
        return state.advance(glide.follow(settings, seconds).drawn(look), width, height, 16.0f / 9, now);
    });
}

void drawUniverse(UniverseSettings settings) {
    UniverseScene scene;
    UniverseGlide glide;
    RouteRising rising;
    UniverseFrameState state;
    const LineMoment moment = loudMoment(std::nullopt);
    drawFrames([&](double seconds, double now) {
        const UniverseSettings glided = glide.follow(settings, seconds);
        const UniverseLook look = scene.follow(moment, seconds, glided.speed, settings.rules, settings.routes);
        settings = walk(settings.routes, settings, look.steps, rising);
        return state.advance({look, glided.drawn(look)}, width, height, now);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = FuzzSupport::text(data, size);
    drawLines(stored<LineSettings>(text));
    drawTerrain(stored<TerrainSettings>(text));
    drawUniverse(stored<UniverseSettings>(text));
    return 0;
}
