#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <variant>

// The JSON form of the settings file's values (see `UserDefaults`): Booleans, whole numbers,
// fractional numbers, text, arrays, objects and null as themselves, data as an object whose
// only member "@data" holds the bytes in base 64. What is read is written back as the same
// JSON value: nothing of a file another program or a hand-edit made changes by being read and
// written again, so
// - a number that no value of this program holds exactly (more digits than a double carries,
//   beyond its range, below its smallest) is read as a `SettingsJson::Number`, which keeps its
//   text, and a negative zero stays negative;
// - text keeps every character, a U+FEFF at its start too (in keys as well);
// - "@data" is data only when it is base 64 exactly as this program writes it; any other
//   text there stays an object holding that text;
// - a fractional number is written so it reads back as one (1.0, not 1).
// Reading refuses what is not one JSON value (a NUL byte, anything after the value) and
// nesting deeper than `JsonCoding::maxDepth`.
namespace SettingsJson {

// A number of the file that no value of this program holds exactly: written back as `text`,
// read as the nearest double, `value` (for one beyond a double's range, the largest double of
// its sign).
struct Number {
    QByteArray text;
    double value = 0;
    bool operator==(const Number&) const = default;
};

// Why text is no JSON value: the parser's words and where it stopped (a byte offset into the
// text), or the nesting bound it passed (offset -1).
struct Error {
    enum class Kind { syntax, nulByte, nestedTooDeep };
    Kind kind = Kind::syntax;
    qsizetype offset = -1;
    QString words;  // for `syntax`, in English
};

// The value `text` holds, or why it holds none.
std::variant<QVariant, Error> read(const QByteArray& text);

enum class Form {
    indented,  // one member or element a line, four spaces a level, "key": value; a newline at the end
    compact,   // no white space at all
};
// The JSON text of `value`. An invalid QVariant is null; a type with no JSON form of its own
// is written as its text.
QByteArray written(const QVariant& value, Form form);

}  // namespace SettingsJson

Q_DECLARE_METATYPE(SettingsJson::Number)
