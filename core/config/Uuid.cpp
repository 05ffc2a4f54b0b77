/*
 * Makes, parses and prints 16-byte identifiers, and carries them through JSON as their text.
 * Parsing takes either letter case and printing gives upper case only, so text that is read and
 * written again comes out normalised. The JSON reader assigns its target only after a successful
 * parse, so a failure leaves the old value in place.
 */
#include "config/Uuid.h"

#include "platform/SystemRandom.h"
#include "platform/Text.h"

namespace {

bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

Uuid Uuid::random() {
    Uuid uuid;
    SystemRandom::fill(uuid.bytes.data(), uuid.bytes.size());
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);  // version 4
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid uuid;
    std::size_t byte = 0;
    // The length check above keeps text[i + 1] in range: the groups between dashes have even
    // lengths, so the last pair starts at 34 and ends at 35. The 32 digits fill exactly 16 bytes.
    for (std::size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = Text::hexDigitValue(text[i]);
        const int low = Text::hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0 || isDashPosition(i + 1)) return std::nullopt;
        uuid.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return uuid;
}

std::string Uuid::text() const {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Byte counts, not text positions: 4, 6, 8 and 10 bytes put the dashes at characters 8,
        // 13, 18 and 23, where parse expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[bytes[i] >> 4]);
        out.push_back(hex[bytes[i] & 0xF]);
    }
    return out;
}

void to_json(Json& json, const Uuid& uuid) { json = uuid.text(); }

void from_json(const Json& json, Uuid& uuid) {
    if (!json.is_string()) throw JsonCoding::Failure(JsonCoding::Failure::Case::wrongType, "an identifier must be a string");
    auto parsed = Uuid::parse(json.get_ref<const std::string&>());
    if (!parsed) throw JsonCoding::Failure(JsonCoding::Failure::Case::wrongType, "not an identifier: " + json.get<std::string>());
    uuid = *parsed;
}
