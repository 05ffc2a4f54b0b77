#include "config/JsonCoding.h"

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

namespace {

void writeString(std::string& out, const std::string& text) {
    out.push_back('"');
    for (unsigned char c : text) {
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
    }
    out.push_back('"');
}

void writeDouble(std::string& out, double value) {
    if (!std::isfinite(value)) throw Failure(Failure::Case::notFinite, "a number that is not finite cannot be written as JSON");
    char buffer[64];
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
        (void)ec;
        if (value == 0 && std::signbit(value)) out.push_back('-');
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
    case Json::value_t::string: writeString(out, value.get_ref<const std::string&>()); return;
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
        std::vector<std::pair<const std::string*, const Json*>> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(&it.key(), &it.value());
        if (options.sortedKeys)
            std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first) out.push_back(',');
            first = false;
            newline(out, options, depth + 1);
            writeString(out, *key);
            out += options.pretty ? " : " : ":";
            writeValue(out, *member, options, depth + 1);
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

Json parse(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw Failure(Failure::Case::invalidJson, std::string("invalid JSON: ") + e.what());
    }
}

}  // namespace JsonCoding
