#include "app/document/SettingsJson.h"

#include "config/JsonCoding.h"
#include "platform/Decimal.h"

#include <QStringDecoder>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace SettingsJson {
namespace {

// Data has no JSON type of its own: it is written as an object with this single member
// holding the bytes in base 64.
const QString dataMarker = QStringLiteral("@data");

// ---- Numbers

// The shortest text that reads back as `value`, with a fraction when it would otherwise read
// as a whole number; null for what JSON cannot hold.
void appendDouble(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;  // 32 characters hold any double
    const std::string_view text(buffer, std::size_t(end - buffer));
    out += text;
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// The number a JSON number's text spells, so that two texts compare by their value: its sign,
// its significant digits and the power of ten of the last one ("-1.50e2": -, "15", 1).
struct Decimal {
    bool negative = false;
    std::string digits;  // none for zero
    std::int64_t exponent = 0;
    bool operator==(const Decimal&) const = default;
};

// `text` is a number as the JSON grammar has it (the parser took it as one).
Decimal decimalOf(std::string_view text) {
    Decimal decimal;
    std::size_t at = 0;
    if (at < text.size() && text[at] == '-') {
        decimal.negative = true;
        ++at;
    }
    std::int64_t fractionDigits = 0;
    bool inFraction = false;
    for (; at < text.size() && text[at] != 'e' && text[at] != 'E'; ++at) {
        if (text[at] == '.') {
            inFraction = true;
            continue;
        }
        decimal.digits.push_back(text[at]);
        if (inFraction) ++fractionDigits;
    }
    std::int64_t exponent = 0;
    if (at < text.size()) {
        ++at;
        bool negativeExponent = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) negativeExponent = text[at++] == '-';
        // Far beyond any double either way; only compared, so a bound keeps it from overflowing.
        constexpr std::int64_t bound = std::int64_t(1) << 40;
        for (; at < text.size(); ++at) exponent = std::min(exponent * 10 + (text[at] - '0'), bound);
        if (negativeExponent) exponent = -exponent;
    }
    const std::size_t first = decimal.digits.find_first_not_of('0');
    if (first == std::string::npos) {
        decimal.digits.clear();
        return decimal;
    }
    const std::size_t last = decimal.digits.find_last_not_of('0');
    const auto trailingZeros = std::int64_t(decimal.digits.size() - 1 - last);
    decimal.digits = decimal.digits.substr(first, last + 1 - first);
    decimal.exponent = exponent - fractionDigits + trailingZeros;
    return decimal;
}

// A fractional number as read: a double when writing it gives the same number back, else its text.
QVariant fractional(double value, const std::string& text) {
    std::string written;
    appendDouble(written, value);
    if (decimalOf(written) == decimalOf(text)) return value;
    return QVariant::fromValue(Number{QByteArray::fromStdString(text), value});
}

// The bytes that `text` holds in base 64, when it is exactly how this program writes them.
std::optional<QByteArray> dataIn(const QString& text) {
    QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
    if (QString::fromLatin1(bytes.toBase64()) != text) return std::nullopt;
    return bytes;
}

// ---- Reading

// Text of the file as it is: a U+FEFF at the start of a string is a character of it, not a mark
// of the encoding (which QString::fromUtf8 would drop).
QString textOf(const std::string& bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

// The parser refuses a number beyond a double's range, and stops there. Each such number is
// handed to it as a stand-in of the same length (so the offsets of its errors hold), and the
// reader puts the number's own text back in the stand-in's place. The stand-in is a number
// the file may spell itself: each one of the file's is queued too, as itself.
constexpr std::string_view standIn = "0e-0";

// The length of the JSON number at the start of `text`, or 0 when none is there.
std::size_t numberLength(std::string_view text) {
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        return at > from;
    };
    if (at < text.size() && text[at] == '-') ++at;
    if (at < text.size() && text[at] == '0') ++at;
    else if (!digits()) return 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (!digits()) return 0;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (!digits()) return 0;
    }
    return at;
}

// Numbers beyond a double's range in `text` (outside strings), replaced in `text` by the
// stand-in; returns the texts the stand-ins stand for, in order.
std::vector<std::string> standInsFor(std::string& text) {
    std::vector<std::string> numbers;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '"') {
            for (++at; at < text.size() && text[at] != '"'; ++at)
                if (text[at] == '\\') ++at;
            ++at;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            ++at;
            continue;
        }
        const std::size_t length = numberLength(std::string_view(text).substr(at));
        if (length == 0) {
            ++at;
            continue;
        }
        std::string number = text.substr(at, length);
        if (number == standIn) {
            numbers.push_back(std::move(number));
        } else if (length > standIn.size() && std::isinf(::Decimal::parse(number).value_or(0))) {
            text.replace(at, length, std::string(standIn) + std::string(length - standIn.size(), ' '));
            numbers.push_back(std::move(number));
        }
        at += length;
    }
    return numbers;
}

// Builds the value from the parser's events; the first failure stops it.
class Reader : public nlohmann::json_sax<Json> {
public:
    Reader(std::string_view text, std::vector<std::string> standIns) : text_(text), standIns_(std::move(standIns)) {}

    std::variant<QVariant, Error> result() && {
        if (error_) return std::move(*error_);
        return std::move(root_);
    }

    bool null() override { return add(QVariant()); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(qlonglong(value)); }
    bool number_unsigned(number_unsigned_t value) override {
        if (value <= std::uint64_t(std::numeric_limits<qlonglong>::max())) return add(qlonglong(value));
        return add(qulonglong(value));
    }
    bool number_float(number_float_t value, const string_t& text) override {
        if (text == standIn && nextStandIn_ < standIns_.size()) {
            const std::string& number = standIns_[nextStandIn_++];
            // Beyond a double's range: the largest double of its sign stands nearest.
            if (number != standIn)
                return add(QVariant::fromValue(Number{QByteArray::fromStdString(number),
                                                      number.front() == '-' ? std::numeric_limits<double>::lowest()
                                                                            : std::numeric_limits<double>::max()}));
        }
        return add(fractional(value, text));
    }
    bool string(string_t& value) override { return add(textOf(value)); }
    bool binary(binary_t&) override { return false; }  // JSON text has none

    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& key) override {
        open_.back().key = textOf(key);
        return true;
    }
    bool end_object() override {
        Open object = std::move(open_.back());
        open_.pop_back();
        if (object.map.size() == 1) {
            const QVariant marked = object.map.value(dataMarker);
            if (marked.typeId() == QMetaType::QString)
                if (std::optional<QByteArray> bytes = dataIn(marked.toString())) return add(std::move(*bytes));
        }
        return add(std::move(object.map));
    }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override {
        QVariantList list = std::move(open_.back().list);
        open_.pop_back();
        return add(std::move(list));
    }

    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& failure) override {
        error_ = Error{Error::Kind::syntax, offsetOf(position, token, failure.what()), wordsOf(failure.what())};
        return false;
    }

private:
    struct Open {
        bool object = false;
        QVariantMap map;
        QVariantList list;
        QString key;  // of the member whose value comes next
    };

    bool open(bool object) {
        if (open_.size() >= std::size_t(JsonCoding::maxDepth)) {
            error_ = Error{Error::Kind::nestedTooDeep, -1, {}};
            return false;
        }
        open_.push_back({object, {}, {}, {}});
        return true;
    }

    bool add(QVariant value) {
        if (open_.empty()) {
            root_ = std::move(value);
        } else if (Open& into = open_.back(); into.object) {
            // A key given twice: the last value counts, as for every reader of JSON objects.
            into.map.insert(into.key, std::move(value));
        } else {
            into.list.append(std::move(value));
        }
        return true;
    }

    // Where the parser stopped: the first byte of the token it could not take when the text
    // there is that token, else the last byte it read. `position` counts the bytes read (one
    // more at the end of the text); `token` is what it read of the token, with control
    // characters spelled out, which then no longer matches the text.
    // A brace, bracket, comma or colon that came where it may not is the last byte read: the
    // parser's token then still holds what it read before it on that line.
    qsizetype offsetOf(std::size_t position, const std::string& token, std::string_view words) const {
        // The parser's token for a literal (true, false, null) spelt wrong holds what it read
        // since the member began, key and all: the literal itself is the run of letters that
        // ends with the last byte read, or right before it.
        if (words.find("invalid literal") != std::string_view::npos) {
            const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
            std::size_t at = std::min(position, text_.size());
            if (at == position && at > 0 && !letter(text_[at - 1])) --at;
            while (at > 0 && letter(text_[at - 1])) --at;
            return qsizetype(at);
        }
        for (const char structural : std::string_view("{}[],:")) {
            const std::string unexpected = std::string("unexpected '") + structural + "'";
            if (words.find(unexpected) != std::string_view::npos && position >= 1 && position <= text_.size() &&
                text_[position - 1] == structural)
                return qsizetype(position - 1);
        }
        for (const std::size_t end : {position, position - 1}) {
            if (end < token.size() || end > text_.size()) continue;
            if (text_.substr(end - token.size(), token.size()) == token) return qsizetype(end - token.size());
        }
        return qsizetype(std::min(position > 0 ? position - 1 : 0, text_.size()));
    }

    // The parser's words for an error without its own name and position, nor the text it last
    // read (any length, and not always text).
    static QString wordsOf(std::string_view words) {
        if (const std::size_t end = words.find("] "); words.starts_with("[json.exception.") && end != std::string_view::npos)
            words.remove_prefix(end + 2);
        if (const std::size_t colon = words.find(": "); words.starts_with("parse error") && colon != std::string_view::npos)
            words.remove_prefix(colon + 2);
        words = words.substr(0, words.find("; last read"));
        constexpr std::size_t longest = 160;
        if (words.size() <= longest) return QString::fromUtf8(words.data(), qsizetype(words.size()));
        return QString::fromUtf8(words.data(), qsizetype(longest)) + QStringLiteral("…");
    }

    std::string_view text_;
    std::vector<std::string> standIns_;
    std::size_t nextStandIn_ = 0;
    std::vector<Open> open_;
    QVariant root_;
    std::optional<Error> error_;
};

// ---- Writing

struct Writer {
    Form form;
    std::string out;

    void newline(int depth) {
        if (form != Form::indented) return;
        out.push_back('\n');
        out.append(std::size_t(depth) * 4, ' ');
    }

    void text(const QString& text) {
        const QByteArray bytes = text.toUtf8();
        JsonCoding::appendString(out, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }

    template <typename Each>
    void container(char open, char close, qsizetype count, int depth, Each&& each) {
        out.push_back(open);
        for (qsizetype i = 0; i < count; ++i) {
            if (i > 0) out.push_back(',');
            newline(depth + 1);
            each(i);
        }
        if (count > 0) newline(depth);
        out.push_back(close);
    }

    void member(const QString& key, const QVariant& value, int depth) {
        text(key);
        out += form == Form::indented ? ": " : ":";
        write(value, depth);
    }

    void write(const QVariant& value, int depth) {
        const int type = value.typeId();
        if (type == qMetaTypeId<Number>()) {
            const QByteArray& number = value.value<Number>().text;
            out.append(number.constData(), std::size_t(number.size()));
            return;
        }
        switch (type) {
            case QMetaType::UnknownType:
            case QMetaType::Nullptr:
                out += "null";
                return;
            case QMetaType::Bool:
                out += value.toBool() ? "true" : "false";
                return;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Long:
            case QMetaType::Short:
            case QMetaType::UShort:
                out += std::to_string(value.toLongLong());
                return;
            case QMetaType::ULongLong:
            case QMetaType::ULong:
                out += std::to_string(value.toULongLong());
                return;
            case QMetaType::Double:
            case QMetaType::Float:
                appendDouble(out, value.toDouble());
                return;
            case QMetaType::QByteArray: {
                const QString base64 = QString::fromLatin1(value.toByteArray().toBase64());
                container('{', '}', 1, depth, [&](qsizetype) { member(dataMarker, base64, depth + 1); });
                return;
            }
            case QMetaType::QVariantList:
            case QMetaType::QStringList: {
                const QVariantList list = value.toList();
                container('[', ']', list.size(), depth, [&](qsizetype i) { write(list[i], depth + 1); });
                return;
            }
            case QMetaType::QVariantMap: {
                const QVariantMap map = value.toMap();
                auto it = map.begin();
                container('{', '}', map.size(), depth, [&](qsizetype) {
                    member(it.key(), it.value(), depth + 1);
                    ++it;
                });
                return;
            }
            default:
                text(value.toString());
                return;
        }
    }
};

}  // namespace

std::variant<QVariant, Error> read(const QByteArray& text) {
    const std::string_view bytes(text.constData(), std::size_t(text.size()));
    // The parser would take a NUL byte for the end of the text; JSON text never holds one.
    if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos)
        return Error{Error::Kind::nulByte, qsizetype(nul), {}};
    std::string parsed(bytes);
    std::vector<std::string> standIns = standInsFor(parsed);
    Reader reader(parsed, std::move(standIns));
    // The parser reads numbers with the C library, in the process locale, and hands the reader
    // each number's text with "." made the locale's mark ("34,96"), which is not the file's.
    const ::Decimal::CLocaleScope numbers;
    Json::sax_parse(parsed.data(), parsed.data() + parsed.size(), &reader);  // follows the locale: the C locale, set just above
    return std::move(reader).result();
}

QByteArray written(const QVariant& value, Form form) {
    Writer writer{form, {}};
    writer.write(value, 0);
    if (form == Form::indented) writer.out.push_back('\n');
    return QByteArray::fromStdString(writer.out);
}

}  // namespace SettingsJson
