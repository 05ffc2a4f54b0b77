// The settings file as the program reads it at start: whatever the file holds, the user
// defaults either read it and write back every value as the file spelled it (kept through what
// the start does with it: typed reads, the mix settings, the quit snapshot taken out, a setting
// changed), or keep its bytes, exactly, beside it and write nothing over them; a later start
// finds what was written and makes no second copy. What the file spells is read here by a
// reader of this target's own, which takes nothing into the program's types: numbers as the
// number their digits spell, text as its bytes, "@data" objects as objects.

#include "FuzzSupport.h"
#include "app/document/MixSettings.h"
#include "app/document/PlaybackRecovery.h"
#include "app/document/SettingsFile.h"
#include "app/document/UserDefaults.h"
#include "config/JsonCoding.h"
#include "platform/Decimal.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <QStringDecoder>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const QString id = QStringLiteral("settings");
const QString changedKey = QStringLiteral("fuzzChanged");
const QString snapshotKey = QStringLiteral("quitSnapshot");

// The files of the scratch folder that belong to the settings file: itself and what is kept of it.
std::vector<fs::path> settingsFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(FuzzSupport::scratch().path()))
        if (entry.path().filename().string().starts_with(id.toStdString())) files.push_back(entry.path());
    return files;
}

// A JSON value as its text spells it.
struct Spelled {
    enum class Kind { null, boolean, number, text, array, object };
    Kind kind = Kind::null;
    std::string atom;  // "true" or "false"; a number as "<sign><digits>e<power>" (no zeros at
                       // either end of the digits, "0" for zero, whose sign counts); a text's bytes
    std::vector<Spelled> elements;
    std::map<std::string, Spelled> members;  // the last of a key given twice
    bool operator==(const Spelled&) const = default;
};

// A JSON number's text (as the grammar has it) as the number it spells: 0.0150 and 15e-3
// are "+15e-4"; -0.0 is "-0".
std::string numberSpelled(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    const std::size_t exponentAt = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, exponentAt);
    long long power = 0;
    if (exponentAt != std::string_view::npos) {
        std::string_view exponent = text.substr(exponentAt + 1);
        const bool below = !exponent.empty() && exponent.front() == '-';
        if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) exponent.remove_prefix(1);
        for (char digit : exponent) power = std::min(power * 10 + (digit - '0'), 1LL << 40);
        if (below) power = -power;
    }
    std::string digits;
    for (std::size_t at = 0; at < mantissa.size(); ++at) {
        if (mantissa[at] == '.') power -= static_cast<long long>(mantissa.size() - at - 1);
        else digits.push_back(mantissa[at]);
    }
    while (!digits.empty() && digits.front() == '0') digits.erase(digits.begin());
    if (digits.empty()) return negative ? "-0" : "0";
    while (digits.back() == '0') {
        digits.pop_back();
        ++power;
    }
    return (negative ? "-" : "+") + digits + "e" + std::to_string(power);
}

// The length of the JSON number (as the grammar has it) at the start of `text`; 0 when none.
std::size_t numberAt(std::string_view text) {
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && Text::isAsciiDigit(text[at])) ++at;
        return at - from;
    };
    if (at < text.size() && text[at] == '-') ++at;
    if (at < text.size() && text[at] == '0') ++at;
    else if (digits() == 0) return 0;
    if (at < text.size() && text[at] == '.' && (++at, digits() == 0)) return 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (digits() == 0) return 0;
    }
    return at;
}

// The text with every string marked "S…" and every number made a string "N…" holding its
// digits, so the parser, which refuses a number beyond a double's range, takes each one as
// spelled. What is no JSON stays no JSON: each number is one token before and after.
std::string marked(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '"') {
            out += "\"S";
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                if (text[at] == '\\' && at + 1 < text.size()) out.push_back(text[at++]);
                out.push_back(text[at]);
            }
            if (at < text.size()) out.push_back(text[at++]);
            continue;
        }
        if (const std::size_t length = numberAt(text.substr(at)); length > 0) {
            out += "\"N" + std::string(text.substr(at, length)) + "\"";
            at += length;
            continue;
        }
        out.push_back(text[at++]);
    }
    return out;
}

// A number's token as the settings file spells it: a whole number as the number it is (an
// integer zero has no sign), any other as its digits.
std::string tokenSpelled(std::string_view token) {
    if (token.find_first_of(".eE") == std::string_view::npos && token.find_first_not_of("-0") == std::string_view::npos) return "0";
    return numberSpelled(token);
}

// Reads a JSON text into what it spells, refusing what the settings file refuses: nesting
// deeper than `JsonCoding::maxDepth`.
class Speller : public nlohmann::json_sax<Json> {
public:
    std::optional<Spelled> read(std::string_view text) && {
        if (text.find('\0') != std::string_view::npos) return std::nullopt;
        const std::string parsed = marked(text);
        const Decimal::CLocaleScope numbers;
        // follows the locale: the C locale, set just above
        if (!Json::sax_parse(parsed.data(), parsed.data() + parsed.size(), this) || open_.size() != 0) return std::nullopt;
        return std::move(root_);
    }

    bool null() override { return add({}); }
    bool boolean(bool value) override { return add({Spelled::Kind::boolean, value ? "true" : "false", {}, {}}); }
    // Numbers come as "N…" strings.
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool string(string_t& value) override {
        if (value.starts_with('N')) return add({Spelled::Kind::number, tokenSpelled(std::string_view(value).substr(1)), {}, {}});
        return add({Spelled::Kind::text, value.substr(1), {}, {}});
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Spelled::Kind::object); }
    bool key(string_t& key) override {
        keys_.back() = key.substr(1);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Spelled::Kind::array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool open(Spelled::Kind kind) {
        if (open_.size() >= std::size_t(JsonCoding::maxDepth)) return false;
        open_.push_back({kind, {}, {}, {}});
        keys_.emplace_back();
        return true;
    }
    bool close() {
        Spelled closed = std::move(open_.back());
        open_.pop_back();
        keys_.pop_back();
        return add(std::move(closed));
    }
    bool add(Spelled value) {
        if (open_.empty()) root_ = std::move(value);
        else if (open_.back().kind == Spelled::Kind::object) open_.back().members.insert_or_assign(keys_.back(), std::move(value));
        else open_.back().elements.push_back(std::move(value));
        return true;
    }

    std::vector<Spelled> open_;
    std::vector<std::string> keys_;
    Spelled root_;
};

// What a settings file spells: its members, or none when it is no settings file.
std::optional<Spelled> settingsIn(std::string_view bytes) {
    if (qint64(bytes.size()) > SettingsFile::maxBytes) return std::nullopt;
    if (QByteArray(bytes.data(), qsizetype(bytes.size())).trimmed().isEmpty()) return std::nullopt;
    std::optional<Spelled> read = Speller().read(bytes);
    if (!read || read->kind != Spelled::Kind::object) return std::nullopt;
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzSupport::settingsInScratch();
    // Each input is written a moment before it is read: a damaged one would be waited for as a
    // file another program may still be writing (half a second each) with the program's waits.
    static const bool quick = [] {
        GuardedFile::Timing timing;
        timing.lookAgainSeconds = 0.001;
        timing.quietSeconds = 0;
        SettingsFile::setTiming(timing);
        return true;
    }();
    (void)quick;
    for (const fs::path& left : settingsFiles()) fs::remove_all(left);
    const std::string_view bytes = FuzzSupport::text(data, size);
    const fs::path file = FuzzSupport::scratch().write(id.toStdString() + ".json", bytes);
    const std::optional<Spelled> expected = settingsIn(bytes);

    std::vector<UserDefaults::Problem> problems;
    {
        // What the start does with the file.
        UserDefaults defaults(id);
        const QVariantMap values = SettingsFile::open(defaults.fileName())->values();
        std::set<QString> keys;
        if (expected)
            for (const auto& [key, value] : expected->members)
                // As spelled: a U+FEFF at the start of a key is part of it (QString::fromUtf8 drops it).
                keys.insert(QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom)(
                    QByteArrayView(key.data(), qsizetype(key.size()))));
        FuzzSupport::require(std::set<QString>(values.keyBegin(), values.keyEnd()) == keys,
                             "a settings file's members are read, or none when it is no settings file");
        for (auto it = values.begin(); it != values.end(); ++it) {
            (void)defaults.boolean(it.key());
            (void)defaults.string(it.key());
            (void)defaults.integer(it.key());
            (void)defaults.number(it.key());
            (void)defaults.data(it.key());
            (void)defaults.otherThanData(it.key());
        }
        MixSettings mix(defaults);
        (void)mix.swapBands();
        (void)QuitSnapshot::take(defaults);
        defaults.set(changedKey, true);
        problems = defaults.problems();
    }

    Spelled written = expected.value_or(Spelled{Spelled::Kind::object, {}, {}, {}});
    written.members.erase(snapshotKey.toStdString());
    written.members.insert_or_assign(changedKey.toStdString(), Spelled{Spelled::Kind::boolean, "true", {}, {}});
    FuzzSupport::require(settingsIn(Files::readAll(file)) == written,
                         "what was read is written back as it was spelled, with the change");
    if (expected) {
        FuzzSupport::require(problems.empty() && settingsFiles().size() == 1, "a readable file is read where it is");
    } else {
        FuzzSupport::require(problems.size() == 1 && problems.front().kind == UserDefaults::Problem::Kind::unreadable,
                             "a file that cannot be read is said");
        const fs::path kept = problems.front().kept.toStdString();
        FuzzSupport::require(settingsFiles().size() == 2 && fs::exists(kept), "it is kept beside the settings file");
        FuzzSupport::require(Files::readAll(kept) == bytes, "it is kept byte for byte");
    }

    // The next start reads what was written, and keeps nothing more.
    const std::size_t files = settingsFiles().size();
    UserDefaults again(id);
    FuzzSupport::require(again.problems().empty() && again.boolean(changedKey) == true, "the next start reads the written file");
    FuzzSupport::require(settingsFiles().size() == files, "the next start makes no second copy");
    return 0;
}
