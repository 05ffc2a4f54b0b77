#pragma once

#include <clocale>
#include <optional>
#include <string>
#include <string_view>

// Numbers as text with "." as the decimal mark and no grouping, whatever language the user runs
// the programs in: for every number that goes to or comes from a file, a peer, an address or a
// log. The C library's own (strtod, printf's %f and %g, std::to_string of a double) follow the
// process locale, which the application takes from the user, so a German or French one writes
// and reads "34,96". Safe to call from any thread.
namespace Decimal {

// The shortest text that reads back as `value` ("34.96", "1e+300", "-0"); "inf", "-inf" and
// "nan" for what is not finite.
std::string shortest(double value);

// `value` with exactly `fractionDigits` digits (0 to 60) after the mark, rounded as printf's
// "%.*f" rounds in the C locale: from the exact binary value, a tie to even ("0.2" for 0.25);
// "inf", "-inf" and "nan" for what is not finite.
std::string fixed(double value, int fractionDigits);

// The decimal number at the start of `text` after ASCII white space, as strtod reads it in the C
// locale: an optional sign, digits with an optional "." fraction and an optional exponent
// ("-12.5", "+3", "1e3", ".5"); the rest of the text is not looked at. Beyond a double's range
// it is the infinity of its sign, below its smallest a zero of its sign. None when no number
// starts there ("inf" and "nan" are none either).
std::optional<double> parse(std::string_view text);

// While one lives, the C library on the constructing thread works as in the C locale (decimal
// mark, character classes, case mapping), whatever the process locale: around libraries that
// consult the locale inside, such as the JSON parser, which would read "34.96" as 34 where the
// mark is not one byte (Pashto) and hand its readers the text "34,96" where it is a comma.
// Destroyed on the same thread, in the reverse order of construction.
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

}  // namespace Decimal
