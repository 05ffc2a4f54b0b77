#include "config/JsonCoding.h"

#include "platform/Decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace JsonCoding {

Json caseObject(std::string_view name) { return caseObject(name, Json::object()); }

Json caseObject(std::string_view name, Json payload) {
    Json object = Json::object();
    object[std::string(name)] = std::move(payload);
    return object;
}

Json unlabeled(std::initializer_list<Json> values) {
    Json object = Json::object();
    int index = 0;
    for (const Json& v : values) object["_" + std::to_string(index++)] = v;
    return object;
}

std::pair<std::string, const Json&> singleCase(const Json& value) {
    if (!value.is_object() || value.size() != 1)
        throw Failure(Failure::Case::wrongType, "expected an object with exactly one case name");
    auto it = value.begin();
    return {it.key(), it.value()};
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) throwWrongType(key, "the enclosing value is not an object");
    auto it = object.find(std::string(key));
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

void throwWrongType(std::string_view key, const char* what) {
    throw Failure(Failure::Case::wrongType, "value for key \"" + std::string(key) + "\" has the wrong type: " + what);
}

void throwMissing(std::string_view key) {
    throw Failure(Failure::Case::missingKey, "missing key \"" + std::string(key) + "\"");
}

bool decodeBool(const Json& value, std::string_view key) {
    if (!value.is_boolean()) throwWrongType(key, "expected true or false");
    return value.get<bool>();
}

namespace {

// The whole number that `value` holds as a double when it lies in [lowest, upperExclusive).
std::optional<double> wholeNumberBelow(const Json& value, double lowest, double upperExclusive) {
    const double number = value.get<double>();
    if (!std::isfinite(number) || number != std::trunc(number)) return std::nullopt;
    if (number < lowest || number >= upperExclusive) return std::nullopt;
    return number;
}

}  // namespace

std::int64_t decodeSigned(const Json& value, std::string_view key, std::int64_t lowest, std::int64_t highest) {
    if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(highest)) return static_cast<std::int64_t>(number);
    } else if (value.is_number_integer()) {
        const std::int64_t number = value.get<std::int64_t>();
        if (number >= lowest && number <= highest) return number;
    } else if (value.is_number_float()) {
        // highest + 1 is a power of two, so it is exact as a double.
        const double upperExclusive = static_cast<double>(highest / 2 + 1) * 2.0;
        if (auto whole = wholeNumberBelow(value, static_cast<double>(lowest), upperExclusive))
            return static_cast<std::int64_t>(*whole);
    } else {
        throwWrongType(key, "expected an integer");
    }
    throwWrongType(key, "the number is not a whole number within the field's range");
}

std::uint64_t decodeUnsigned(const Json& value, std::string_view key, std::uint64_t highest) {
    if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        if (number <= highest) return number;
    } else if (value.is_number_integer()) {
        const std::int64_t number = value.get<std::int64_t>();
        if (number >= 0 && static_cast<std::uint64_t>(number) <= highest) return static_cast<std::uint64_t>(number);
    } else if (value.is_number_float()) {
        const double upperExclusive = static_cast<double>(highest / 2 + 1) * 2.0;
        if (auto whole = wholeNumberBelow(value, 0.0, upperExclusive)) return static_cast<std::uint64_t>(*whole);
    } else {
        throwWrongType(key, "expected an integer");
    }
    throwWrongType(key, "the number is not a whole number within the field's range");
}

double decodeNumber(const Json& value, std::string_view key, double magnitudeLimit) {
    if (!value.is_number()) throwWrongType(key, "expected a number");
    const double number = value.get<double>();
    if (!std::isfinite(number) || !(std::fabs(number) < magnitudeLimit))
        throwWrongType(key, "the number does not fit the field");
    return number;
}

namespace {

// The length of the well-formed UTF-8 sequence that `text` (not empty) starts with, or minus
// the length of the longest start of one there (at least one byte) when it starts ill-formed.
int sequenceAt(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return 1;
    int length = 0;
    // The second byte's range: narrower after E0, ED, F0 and F4, which would otherwise spell
    // overlong forms, surrogates or code points beyond U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<std::size_t>(i) >= text.size()) return -i;
        const auto next = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        if (i == 1 ? next < low || next > high : next < 0x80 || next > 0xBF) return -i;
    }
    return length;
}

// Appends `text` to `out` as valid UTF-8: each ASCII byte through `ascii`, other well-formed
// sequences as they are, each ill-formed one as U+FFFD.
template <typename Ascii>
void appendValidUtf8(std::string& out, std::string_view text, Ascii&& ascii) {
    std::size_t at = 0;
    while (at < text.size()) {
        // Most text is ASCII: one byte at a time, without looking for a sequence.
        if (const auto c = static_cast<unsigned char>(text[at]); c < 0x80) {
            ascii(c);
            ++at;
            continue;
        }
        const int length = sequenceAt(text.substr(at));
        if (length > 0) out.append(text.substr(at, static_cast<std::size_t>(length)));
        else out += "\xEF\xBF\xBD";
        at += static_cast<std::size_t>(length > 0 ? length : -length);
    }
}

}  // namespace

void appendString(std::string& out, std::string_view text) {
    out.push_back('"');
    appendValidUtf8(out, text, [&out](unsigned char c) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                static const char* hex = "0123456789abcdef";
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    });
    out.push_back('"');
}

namespace {

void writeDouble(std::string& out, double value) {
    if (!std::isfinite(value)) throw Failure(Failure::Case::notFinite, "a number that is not finite cannot be written as JSON");
    char buffer[64];
    // "-0" would read back as the integer 0: the negative zero keeps a fraction.
    if (value == 0 && std::signbit(value)) {
        out += "-0.0";
        return;
    }
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
        (void)ec;
        out.append(buffer, end);
        return;
    }
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    out.append(buffer, end);
}

void newline(std::string& out, const WriteOptions& options, int depth) {
    if (!options.pretty) return;
    out.push_back('\n');
    out.append(static_cast<size_t>(depth) * 2, ' ');
}

void writeValue(std::string& out, const Json& value, const WriteOptions& options, int depth) {
    switch (value.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
    case Json::value_t::number_float: writeDouble(out, value.get<double>()); return;
    case Json::value_t::string: appendString(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::binary:
    case Json::value_t::discarded: throw Failure(Failure::Case::wrongType, "value cannot be written as JSON");
    case Json::value_t::array: {
        if (value.empty()) { out += "[]"; return; }
        out.push_back('[');
        bool first = true;
        for (const Json& element : value) {
            if (!first) out.push_back(',');
            first = false;
            newline(out, options, depth + 1);
            writeValue(out, element, options, depth + 1);
        }
        newline(out, options, depth);
        out.push_back(']');
        return;
    }
    case Json::value_t::object: {
        if (value.empty()) { out += "{}"; return; }
        out.push_back('{');
        bool first = true;
        auto writeMember = [&](const std::string& key, const Json& member) {
            if (!first) out.push_back(',');
            first = false;
            newline(out, options, depth + 1);
            appendString(out, key);
            out += options.pretty ? " : " : ":";
            writeValue(out, member, options, depth + 1);
        };
        if (options.sortedKeys) {
            std::vector<std::pair<const std::string*, const Json*>> members;
            members.reserve(value.size());
            for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(&it.key(), &it.value());
            std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
            for (const auto& [key, member] : members) writeMember(*key, *member);
        } else {
            for (auto it = value.begin(); it != value.end(); ++it) writeMember(it.key(), it.value());
        }
        newline(out, options, depth);
        out.push_back('}');
        return;
    }
    }
}

}  // namespace

std::string write(const Json& value, WriteOptions options) {
    std::string out;
    writeValue(out, value, options, 0);
    return out;
}

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendValidUtf8(out, text, [&out](unsigned char c) { out.push_back(static_cast<char>(c)); });
    return out;
}

Json parse(std::string_view text) {
    // The parser takes a NUL byte for the end of its input, so a value followed by a NUL and
    // anything else would read as that value alone. JSON text never holds one (inside a string
    // it is written "\u0000"), so the text is refused.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        throw Failure(Failure::Case::invalidJson, "invalid JSON: a NUL byte at offset " + std::to_string(nul));
    // The parser calls this as it opens each array or object, with the number of those around it.
    const Json::parser_callback_t bounded = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) && depth >= maxDepth)
            throw Failure(Failure::Case::invalidJson, "invalid JSON: nested deeper than " + std::to_string(maxDepth) + " levels");
        return true;
    };
    try {
        // The parser reads numbers with the C library, in the process locale: "34.96" would
        // be 34 where the decimal mark is not one byte.
        const Decimal::CLocaleScope numbers;
        return Json::parse(text.begin(), text.end(), bounded);  // follows the locale: the C locale, set just above
    } catch (const nlohmann::json::exception& e) {
        throw Failure(Failure::Case::invalidJson, std::string("invalid JSON: ") + e.what());
    }
}

}  // namespace JsonCoding
