// Encoding and decoding of the largest messages the two programs exchange: the load of a
// 200-entry set layout (application to engine) and the show of the same set (engine to the
// feed readers). Target: one encode and decode of both under 5 ms.
#include "feed/FeedMessage.h"
#include "protocol/EngineEnvelope.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int entryCount = 200;
// show() lays out six sections of 16 bars, so this length has to stay 96 for them to cover a track
// exactly.
constexpr std::int64_t barsPerTrack = 96;
constexpr std::int64_t overlap = 16;

// Gives each n from 0 to 65535 its own id by overwriting the last two bytes of a fixed one. The
// ids are therefore the same on every run, and so is the text they encode to.
Uuid idOf(int n) {
    Uuid id = *Uuid::parse("6F9619FF-8B86-4011-B42D-00C04FC964FF");
    // High byte first: 9999 becomes 0x27, 0x0F, while the entries' 0 to 199 leave this byte zero,
    // so the player's id never equals an entry's.
    id.bytes[14] = static_cast<std::uint8_t>(n >> 8);
    id.bytes[15] = static_cast<std::uint8_t>(n);
    return id;
}

SetLayout layout() {
    SetLayout layout{124, {}};
    for (int i = 0; i < entryCount; ++i) {
        PlacedEntry e;
        e.id = idOf(i);
        e.file = FileUrl::fromPath("/home/dj/Music/Artist " + std::to_string(i) + "/Track " + std::to_string(i) + ".flac");
        // Each track starts 80 bars after the one before, 96 less the 16 shared: entries 0, 1 and
        // 2 start at bars 0, 80 and 160.
        e.startBar = i * (barsPerTrack - overlap);
        e.cueInBar = -1;
        // The cues run from -1 to 95, which keeps the span at 96 bars although it starts before
        // bar 0.
        e.cueOutBar = barsPerTrack - 1;
        e.overlapBars = i == 0 ? 0 : overlap;
        // The first entry has nothing to mix from, so its overlap is 0 and its swap bars stay
        // unset. The others swap at 8 and 12, inside the 16-bar overlap.
        if (i > 0) {
            e.bassSwapBar = 8;
            e.highSwapBar = 12;
        }
        e.unswappedBands = {SwapBand::mid};
        e.fadeInBars = 4;
        e.fadeOutBars = 8;
        e.barCount = barsPerTrack + 4;
        e.grid = BeatGrid{118.0 + i % 13, 0.0371 * i, i % 8, 0.9};
        layout.entries.push_back(std::move(e));
    }
    return layout;
}

ShowTimeline show(const SetLayout& layout) {
    std::vector<ShowTrack> tracks;
    std::int64_t totalBars = 0;
    for (const PlacedEntry& e : layout.entries) {
        const std::int64_t start = e.startBar, end = e.startBar + e.lengthBars();
        // The maximum of all ends, so the total does not rely on the entries being in order.
        totalBars = std::max(totalBars, end);
        std::vector<float> kick;
        // In every 16 bars the first 12 have a full kick and the last four get 0, 0.25, 0.5 and
        // 0.75, so the list holds fractions as well as whole values.
        for (std::int64_t bar = start; bar < end; ++bar) kick.push_back(bar % 16 < 12 ? 1.0f : 0.25f * static_cast<float>(bar % 4));
        std::vector<ShowSection> sections;
        const ShowPhase phases[] = {ShowPhase::intro, ShowPhase::groove, ShowPhase::buildup, ShowPhase::drop, ShowPhase::breakdown, ShowPhase::outro};
        for (int s = 0; s < 6; ++s) sections.emplace_back(phases[s], start + s * 16, start + s * 16 + 16);
        // Swap bars count from the track's start and the show's from the set's: entry 1 gives 80 +
        // 8 = 88. The first entry, without a swap, gives its own start.
        tracks.emplace_back(e.id, "Track title", "Artist name", "8A", 7, start, end, start + e.bassSwapBar.value_or(0),
                            std::move(sections), std::move(kick));
    }
    return ShowTimeline(layout.bpm, totalBars, std::move(tracks));
}

// The set and both messages are built before the loop, so only the conversion to JSON, writing,
// parsing and decoding are timed.
void EncodeDecodeLayoutAndShow(benchmark::State& state) {
    const SetLayout set = layout();
    const EngineEnvelope load{7, {EngineRequest::Player{idOf(9999), {PlayerCommand::Load{set}}}}};
    const FeedMessage feed{FeedMessage::Show{show(set)}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string loadText = JsonCoding::write(Json(load));
        const std::string showText = JsonCoding::write(Json(feed));
        auto loaded = JsonCoding::decodeAs<EngineEnvelope>(JsonCoding::parse(loadText), "message");
        auto shown = JsonCoding::decodeAs<FeedMessage>(JsonCoding::parse(showText), "message");
        benchmark::DoNotOptimize(loaded);
        benchmark::DoNotOptimize(shown);
        // Both texts are the same size in each pass, so keeping the last one is enough for the
        // counter.
        bytes = loadText.size() + showText.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(EncodeDecodeLayoutAndShow)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The same work step by step, to see where the time goes.
struct Messages {
    // Members are initialized in the order declared and each uses those above it: set, then
    // messages, then JSON, then text. Reordering them would read members not yet built.
    SetLayout set = layout();
    EngineEnvelope load{7, {EngineRequest::Player{idOf(9999), {PlayerCommand::Load{set}}}}};
    FeedMessage feed{FeedMessage::Show{show(set)}};
    Json loadJson = Json(load);
    Json showJson = Json(feed);
    std::string loadText = JsonCoding::write(loadJson);
    std::string showText = JsonCoding::write(showJson);
};

const Messages& messages() {
    // Built once, on the first call, and const, so every step below works on the same unchanged
    // input.
    static const Messages built;
    return built;
}

void BuildLoadJson(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Json(messages().load));
}
void BuildShowJson(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Json(messages().feed));
}
// Starts from the JSON value already built, so the conversion timed by BuildLoadJson is not
// counted again.
void WriteLoad(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(JsonCoding::write(messages().loadJson));
}
void WriteShow(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(JsonCoding::write(messages().showJson));
}
void ParseLoad(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(JsonCoding::parse(messages().loadText));
}
void ParseShow(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(JsonCoding::parse(messages().showText));
}
// Decodes the JSON value made by the encoder, not one parsed from text, which leaves parsing to
// ParseLoad.
void DecodeLoad(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(JsonCoding::decodeAs<EngineEnvelope>(messages().loadJson, "message"));
}
void DecodeShow(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(JsonCoding::decodeAs<FeedMessage>(messages().showJson, "message"));
}
// These steps report microseconds and the combined benchmark milliseconds: divide the sum of the
// eight by 1000 to compare them.
BENCHMARK(BuildLoadJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BuildShowJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(WriteLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(WriteShow)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseShow)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeShow)->Unit(benchmark::kMicrosecond);

}  // namespace
