/*
 * Turns a waveform into JSON and property-list values and back. JSON text cannot carry raw bytes,
 * so each band passes through the Base64 writer and the strict reader here, while a property list
 * takes the byte vectors directly. Both readers fill a local value and move it into the caller's
 * object as the last step, so a missing or malformed key throws and leaves that object as it was.
 */
#include "analysis/Waveform.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    // Rounds up to whole groups, because a partly filled group is padded to four characters too: 4
    // bytes reserve (4 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.push_back(alphabet[(group >> 6) & 63]);
        text.push_back(alphabet[group & 63]);
    }
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        // The missing bytes stay zero in the group, which is what fromBase64 demands of the bits
        // left over. The single byte 0xFF becomes "/w==".
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (left == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.push_back(left == 2 ? alphabet[(group >> 6) & 63] : '=');
        text.push_back('=');
    }
    return text;
}

// Strict decoding: a multiple of four characters, padding only at the very end, and the
// bits that padding leaves over must be zero, so each byte string has exactly one text.
std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text) {
    static const std::array<int, 256> values = [] {
        std::array<int, 256> table{};
        // The padding sign is not in the alphabet and so keeps -1, which makes the decoder refuse
        // a "=" anywhere but in the padding places counted at the end.
        table.fill(-1);
        for (int k = 0; k < 64; ++k) table[static_cast<unsigned char>(alphabet[k])] = k;
        return table;
    }();
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool lastGroup = i + 4 == text.size();
        const std::size_t padding = lastGroup ? (text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0) : 0;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int v = 0;
            if (k < 4 - padding) {
                // Where char is signed, a byte above 0x7F would be a negative index without this
                // cast.
                v = values[static_cast<unsigned char>(text[i + k])];
                if (v < 0) return std::nullopt;
            }
            group = (group << 6) | static_cast<std::uint32_t>(v);
        }
        // Padded places were shifted in as zeros, so anything left in the bytes about to be
        // dropped came from the last real character. "/w==" passes, while "/x==" leaves 0x1000 and
        // is refused.
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return bytes;
}

// Empty text is valid and gives an empty band. The dereference at the end relies on throwWrongType
// never returning.
std::vector<std::uint8_t> requiredBytes(const Json& json, std::string_view key) {
    const auto text = JsonCoding::required<std::string>(json, key);
    auto bytes = fromBase64(text);
    if (!bytes) JsonCoding::throwWrongType(key, "not Base64 data");
    return std::move(*bytes);
}

}  // namespace

// Reader and writer must spell the keys alike. Each key is required on reading, so renaming one
// makes data that is already stored fail to load.
void to_json(Json& json, const Waveform& waveform) {
    json = Json::object();
    json["pointsPerSecond"] = waveform.pointsPerSecond;
    json["low"] = base64(waveform.low);
    json["mid"] = base64(waveform.mid);
    json["high"] = base64(waveform.high);
}

void from_json(const Json& json, Waveform& waveform) {
    Waveform decoded;
    decoded.pointsPerSecond = JsonCoding::required<double>(json, "pointsPerSecond");
    decoded.low = requiredBytes(json, "low");
    decoded.mid = requiredBytes(json, "mid");
    decoded.high = requiredBytes(json, "high");
    waveform = std::move(decoded);
}

BinaryPropertyList::Value toPropertyList(const Waveform& waveform) {
    return BinaryPropertyList::Dictionary{
        {"pointsPerSecond", waveform.pointsPerSecond},
        {"low", waveform.low},
        {"mid", waveform.mid},
        {"high", waveform.high},
    };
}

void fromPropertyList(const BinaryPropertyList::Value& value, Waveform& waveform) {
    Waveform decoded;
    decoded.pointsPerSecond = value.required("pointsPerSecond").real("pointsPerSecond");
    decoded.low = value.required("low").data("low");
    decoded.mid = value.required("mid").data("mid");
    decoded.high = value.required("high").data("high");
    waveform = std::move(decoded);
}
