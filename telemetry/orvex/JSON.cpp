#include "orvex/JSON.h"

#include "orvex/Utf8.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace Orvex::JSON {

void write(const JSONValue& value, std::string& out) {
    struct Writer {
        std::string& out;
        void operator()(bool b) const { out += b ? "true" : "false"; }
        void operator()(double d) const { out += number(d); }
        void operator()(const std::string& s) const { writeString(s, out); }
        void operator()(const JSONValue::Array& a) const {
            out.push_back('[');
            bool first = true;
            for (const auto& element : a) {
                if (!first) out.push_back(',');
                first = false;
                write(element, out);
            }
            out.push_back(']');
        }
        void operator()(const JSONValue::Object& o) const {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : o) {
                if (!first) out.push_back(',');
                first = false;
                writeString(key, out);
                out.push_back(':');
                write(member, out);
            }
            out.push_back('}');
        }
        void operator()(const JSONValue::Null&) const { out += "null"; }
    };
    std::visit(Writer{out}, value.storage);
}

std::string encode(const JSONValue& value) {
    std::string out;
    write(value, out);
    return out;
}

void writeString(std::string_view text, std::string& out) {
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = Utf8::next(text, i);
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
                out += buffer;
            } else {
                Utf8::append(out, c);
            }
        }
    }
    out.push_back('"');
}

std::string number(double x) {
    // Nothing finite can be written for NaN or infinity; null keeps the text valid JSON.
    if (!std::isfinite(x)) return "null";
    char buffer[64];
    if (std::trunc(x) == x && std::fabs(x) < 9.2e18) {
        const auto whole = static_cast<std::int64_t>(x);  // −0 becomes 0
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, whole);
        (void)ec;
        return std::string(buffer, end);
    }
    // Shortest round-trip form; printf-style exponent with sign and at least two digits.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x);
    (void)ec;
    return std::string(buffer, end);
}

std::size_t byteCount(const JSONValue& value) { return encode(value).size(); }

JSONValue convert(const nlohmann::json& parsed) {
    switch (parsed.type()) {
    case nlohmann::json::value_t::null: return JSONValue();
    case nlohmann::json::value_t::boolean: return JSONValue(parsed.get<bool>());
    case nlohmann::json::value_t::number_integer: return JSONValue(static_cast<double>(parsed.get<std::int64_t>()));
    case nlohmann::json::value_t::number_unsigned: return JSONValue(static_cast<double>(parsed.get<std::uint64_t>()));
    case nlohmann::json::value_t::number_float: return JSONValue(parsed.get<double>());
    case nlohmann::json::value_t::string: return JSONValue(parsed.get<std::string>());
    case nlohmann::json::value_t::array: {
        JSONValue::Array array;
        array.reserve(parsed.size());
        for (const auto& element : parsed) array.push_back(convert(element));
        return JSONValue(std::move(array));
    }
    case nlohmann::json::value_t::object: {
        JSONValue::Object object;
        for (auto it = parsed.begin(); it != parsed.end(); ++it) object.insert_or_assign(it.key(), convert(it.value()));
        return JSONValue(std::move(object));
    }
    default: return JSONValue();  // binary and discarded values never come out of the text parser
    }
}

namespace {

// The C locale on this thread while one lives: the parser reads numbers with the C library,
// in the process locale, which reads "34.96" as 34 where the decimal mark is not one byte.
// (The telemetry library uses no other module of the tree, so it has a scope of its own.)
class CLocale {
public:
    CLocale() {
        static const locale_t c = [] {
            const locale_t made = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
            if (made == locale_t(nullptr)) throw std::runtime_error("the C locale cannot be made");
            return made;
        }();
        previous_ = ::uselocale(c);
    }
    ~CLocale() { ::uselocale(previous_); }
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;

private:
    locale_t previous_;
};

// Deepest array/object nesting of a JSON text, counted outside strings.
std::size_t nestingDepth(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

std::optional<JSONValue> parse(std::string_view text) {
    if (nestingDepth(text) > 512) return std::nullopt;
    // The parser takes a NUL byte for the end of its input; JSON text never holds one.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    try {
        const CLocale numbers;
        return convert(nlohmann::json::parse(text.begin(), text.end()));  // follows the locale: the C locale, set just above
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace Orvex::JSON
