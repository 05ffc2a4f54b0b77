// Randomly mutated settings records: each decodes or throws JsonCoding::Failure, and whatever
// decodes can be written and read back to the same record.
#include "visuals-core/LineSettings.h"
#include "visuals-core/TerrainSettings.h"
#include "visuals-core/UniverseSettings.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Values a stored record may hold where another was expected.
const Json& mutationValue(std::mt19937& random) {
    // The table is built once, so the returned reference stays valid between calls. It mixes other
    // types with numbers at the edges: 1e39 is beyond float but within double, and
    // 18446744073709551615 is the largest 64-bit unsigned value.
    static const Json values[] = {
        nullptr, true, "x", "fit", "volume", 1e39, -1e39, 3.0, 1.5, -1, 0, 7, 19, 20, 1e300, -0.0, 18446744073709551615ull,
        Json::array(), Json::object(), JsonCoding::parse("[5]"),
        JsonCoding::parse(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","source":"kick","target":"hue","motion":"push","amount":1})"),
    };
    return values[std::uniform_int_distribution<std::size_t>(0, std::size(values) - 1)(random)];
}

// One change somewhere in `json`: a member or an element replaced or removed, or the whole
// value replaced.
void mutate(Json& json, std::mt19937& random) {
    // n must be at least 1, since n - 1 would wrap around for 0. The walk below asks for an index
    // only once the container is known not to be empty.
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    Json* at = &json;
    // Walk down a random path, sometimes stopping early.
    while ((at->is_object() || at->is_array()) && !at->empty() && below(3) != 0) {
        const std::size_t index = below(at->size());
        // Object members have no numeric index, so the iterator is advanced to the chosen
        // position.
        Json* child = at->is_object() ? &std::next(at->begin(), static_cast<std::ptrdiff_t>(index)).value() : &(*at)[index];
        if (!(child->is_object() || child->is_array()) || child->empty()) {
            if (below(4) == 0) {
                if (at->is_object()) {
                    // The key is copied because erasing destroys the element that holds the
                    // original.
                    const std::string key = std::next(at->begin(), static_cast<std::ptrdiff_t>(index)).key();
                    at->erase(key);
                } else {
                    at->erase(index);
                }
            } else {
                *child = mutationValue(random);
            }
            // After an erase child no longer points to a live element, and the replacement after
            // the loop would make a second change.
            return;
        }
        at = child;
    }
    *at = mutationValue(random);
}

template <typename Settings>
void checkMutations(const std::vector<Settings>& seeds, std::uint32_t seed) {
    // A constant seed repeats the same mutations on each run, so a failing record can be
    // reproduced.
    std::mt19937 random(seed);
    int decoded = 0;
    for (int round = 0; round < 2000; ++round) {
        Json json = seeds[round % seeds.size()];
        // Rounds cycle through one, two and three changes: round 0 makes one, round 2 makes three.
        for (int changes = 1 + round % 3; changes > 0; --changes) mutate(json, random);
        const std::string text = JsonCoding::write(json);
        Settings settings;
        try {
            settings = json.get<Settings>();
        } catch (const JsonCoding::Failure&) {
            continue;
        } catch (const std::exception& e) {
            // An exception of another type counts as a test failure, with the mutated record in
            // the message.
            ADD_FAILURE() << text << ": " << e.what();
            continue;
        }
        ++decoded;
        std::string written;
        ASSERT_NO_THROW(written = JsonCoding::write(Json(settings))) << text;
        EXPECT_EQ(JsonCoding::parse(written).get<Settings>(), settings) << text;
    }
    // Without this bound the test would also pass if decoding rejected each record.
    EXPECT_GT(decoded, 100);
}

}  // namespace

TEST(SettingsMutation, LineSettingsDecodeOrFail) {
    LineSettings fixed;
    fixed.sketch = 4;
    fixed.space = LineSpace::torus;
    fixed.routes.push_back(Route<LineTarget>(RouteSource::lows, LineTarget::phase, RouteMotion::startOver, 0.01f));
    checkMutations<LineSettings>({LineSettings(), fixed}, 7);
}

TEST(SettingsMutation, TerrainSettingsDecodeOrFail) {
    TerrainSettings changed;
    changed.fit = ScreenFit::fit;
    changed.routes.push_back(Route<TerrainTarget>(RouteSource::kick, TerrainTarget::hue, RouteMotion::backAndForth, 0.004f));
    checkMutations<TerrainSettings>({TerrainSettings(), changed}, 11);
}

TEST(SettingsMutation, UniverseSettingsDecodeOrFail) {
    UniverseSettings changed;
    // A default record is written without a rules member, so this seed gives the mutations one to
    // change.
    changed.rules = 24301;
    changed.space = UniverseSpace::volume;
    changed.routes.push_back(Route<UniverseTarget>(RouteSource::mids, UniverseTarget::orbit, RouteMotion::startOver, 0.002f));
    checkMutations<UniverseSettings>({UniverseSettings(), changed}, 13);
}
