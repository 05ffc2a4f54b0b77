#include "feed/BodyJson.h"

#include <charconv>
#include <cmath>

namespace BodyJson {

using JsonCoding::Failure;

std::optional<CaseMember> soleCase(const Json& value, std::span<const std::string_view> caseNames) {
    if (!value.is_object()) throw Failure(Failure::Case::wrongType, "expected an object naming one case");
    const Json* payload = nullptr;
    std::size_t index = 0;
    int found = 0;
    for (auto it = value.begin(); it != value.end(); ++it) {
        for (std::size_t i = 0; i < caseNames.size(); ++i) {
            if (it.key() != caseNames[i]) continue;
            ++found;
            index = i;
            payload = &it.value();
        }
    }
    if (found != 1) return std::nullopt;
    return CaseMember{index, *payload};
}

CaseMember readCase(const Json& value, std::span<const std::string_view> caseNames) {
    const std::optional<CaseMember> named = soleCase(value, caseNames);
    if (!named) throw Failure(Failure::Case::wrongType, std::string(invalidNumberOfKeys));
    if (!named->payload.is_object())
        throw Failure(Failure::Case::wrongType, "the value of case \"" + std::string(caseNames[named->index]) + "\" is not an object");
    return *named;
}

Json wireFloat(float value) {
    // Quarters of moderate size (kick shares, levels such as 0.25) are exact in both widths and
    // their decimal form is already the shortest, so they skip the text round trip.
    const float quarters = value * 4.0f;
    if (std::fabs(value) < 65536.0f && quarters == std::trunc(quarters)) return static_cast<double>(value);
    char buffer[32];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double nearest = value;
    // NaN and infinities stay as they are, so that the writer refuses them.
    if (written.ec == std::errc{}) std::from_chars(buffer, written.ptr, nearest);
    return nearest;
}

Json wireFloats(const std::vector<float>& values) {
    Json array = Json::array();
    array.get_ref<Json::array_t&>().reserve(values.size());
    for (float v : values) array.push_back(wireFloat(v));
    return array;
}

}  // namespace BodyJson
