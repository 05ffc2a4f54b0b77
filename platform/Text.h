#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode text operations on UTF-8, the same on every machine: none of them depends on the
// process locale except `localizedStandardCompare`, which orders names the way the user's
// language does. Invalid UTF-8 input is read as if decoded by `decodeUtf8Lossy`. All are
// safe to call from any thread.
namespace Text {

// Full Unicode upper-casing with the root rules ("straße" → "STRASSE"), never the Turkish
// or any other locale's rules.
std::string uppercased(std::string_view utf8);

// Case- and diacritic-insensitive form for matching: decomposed, case-folded (full folding,
// so "ß" becomes "ss"), combining marks removed, recomposed. "Rêve" and "reve" fold alike.
std::string folded(std::string_view utf8);

// The pieces between Unicode white-space characters (space, tab, line breaks, U+00A0,
// U+3000 …); empty pieces are dropped.
std::vector<std::string> splitWhitespace(std::string_view utf8);

// The text without the Unicode white-space characters (line breaks included) at either end;
// everything between is kept byte for byte.
std::string trimmedWhitespace(std::string_view utf8);

// The natural order of names in lists: digit runs compare by value ("Track 2" < "Track 10"),
// letters by the user's language ignoring case and then accents, accents then case only as
// tie-breakers, and finally code points, so the order is total. <0, 0 or >0; 0 only for
// identical text.
int localizedStandardCompare(std::string_view a, std::string_view b);

// The bytes read as UTF-8; each ill-formed sequence (maximal subpart) becomes U+FFFD.
std::string decodeUtf8Lossy(std::string_view bytes);

// The code points of `bytes` when they are well-formed UTF-8 (no overlong forms, surrogates
// or values above U+10FFFF); nullopt when any sequence is ill-formed.
std::optional<std::u32string> codePoints(std::string_view bytes);

// Whether `c` is a Unicode letter, mark or number (general categories L, M and N), ASCII or
// not; false for surrogates and values outside the code space.
bool isLetterMarkOrNumber(char32_t c);

// Whether `c` is a combining mark or an invisible format character (general categories M and
// Cf): what stands on the character before it rather than beside it.
bool isMarkOrFormat(char32_t c);

// Appends the UTF-8 sequence of `c`, a Unicode scalar value (at most U+10FFFF, no surrogate).
void appendCodePoint(std::string& out, char32_t c);

// ISO 8859-1 bytes as UTF-8.
std::string fromLatin1(std::string_view bytes);

// Windows-1252 bytes (the code page Windows programs write Western text in) as UTF-8. It
// agrees with ISO 8859-1 on every byte but 0x80 to 0x9F, where it has typographic marks
// ("’", "…", "€" …) in place of control characters; its five undefined bytes there (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) are read as ISO 8859-1 reads them, as Windows itself converts them.
std::string fromWindows1252(std::string_view bytes);

// Bytes in the encoding `name` gives, as UTF-8: any encoding ICU converts and knows by that
// name or an alias, spelled as an XML declaration spells it ("windows-1250", "ISO-8859-15",
// "KOI8-R", "macintosh", "Shift_JIS" …, without regard to case); Windows-1252 reads as
// `fromWindows1252` reads it. A sequence the encoding does not define becomes U+FFFD.
// Nullopt for a name no converter has, or one that is not a plain encoding name.
std::optional<std::string> fromEncoding(std::string_view bytes, std::string_view name);

// UTF-16 code units in the given byte order as UTF-8; unpaired surrogates and a trailing odd
// byte become U+FFFD. A byte-order mark is not interpreted (it comes out as U+FEFF).
std::string fromUtf16(std::string_view bytes, bool bigEndian);

// The text in canonical composed form (NFC), so canonically equivalent texts compare equal
// byte for byte.
std::string composed(std::string_view utf8);

// ASCII letters lowered, every other byte kept: for file extensions and format keywords,
// which are compared without regard to case but never localized.
std::string lowercasedAscii(std::string text);

// One byte's ASCII class and case, the same in every language: for what files, addresses and
// peers spell (schemes, host names, keywords, versions, digits). The C library's
// (std::tolower, std::isalpha …) follow the process locale: in Turkish, tolower('I') is 'I'.
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isAsciiLetterOrDigit(char c) { return isAsciiLetter(c) || isAsciiDigit(c); }
// Space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// The C0 controls and DEL.
constexpr bool isAsciiControl(char c) { return (c >= '\0' && c < ' ') || c == '\x7f'; }
constexpr char lowercasedAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }
constexpr char uppercasedAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - ('a' - 'A')) : c; }

// Whether `a` and `b` are the same once their ASCII letters are lowered (`lowercasedAscii`).
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The value of an ASCII hexadecimal digit of either case, or -1 for any other byte.
int hexDigitValue(char c);

}  // namespace Text
