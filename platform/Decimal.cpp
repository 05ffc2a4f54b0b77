#include "platform/Decimal.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace Decimal {

std::string shortest(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;  // 32 characters hold any double
    return std::string(buffer, end);
}

std::string fixed(double value, int fractionDigits) {
    if (!std::isfinite(value)) return shortest(value);
    // The largest double has 309 digits before the mark; a sign, the mark and 60 digits after it.
    char buffer[400];
    const int digits = fractionDigits < 0 ? 0 : fractionDigits > 60 ? 60 : fractionDigits;
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    if (error != std::errc()) return shortest(value);
    return std::string(buffer, end);
}

std::optional<double> parse(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    // from_chars takes neither a plus sign nor a sign before "inf", so the sign is read here.
    if (at < text.size() && (text[at] == 'i' || text[at] == 'I' || text[at] == 'n' || text[at] == 'N')) return std::nullopt;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) return std::nullopt;
    double value = 0;
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error == std::errc::invalid_argument) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Beyond the range or below the smallest: which one, the exponent and the digits before
        // the mark tell ("0.0001e310" is 1e306, in range, and never gets here).
        std::int64_t leadingDigits = 0;  // of the significand, before the mark, after leading zeros
        std::int64_t leadingZeros = 0;   // after the mark, when nothing came before it
        bool seenDigit = false, inFraction = false;
        const char* p = first;
        for (; p < end && *p != 'e' && *p != 'E'; ++p) {
            if (*p == '.') {
                inFraction = true;
            } else if (*p != '0' || seenDigit) {
                seenDigit = true;
                if (!inFraction) ++leadingDigits;
            } else if (inFraction) {
                ++leadingZeros;
            }
        }
        std::int64_t exponent = 0;
        if (p < end) {
            ++p;
            bool negativeExponent = false;
            if (p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
            for (; p < end; ++p) exponent = std::min<std::int64_t>(exponent * 10 + (*p - '0'), std::int64_t(1) << 40);
            if (negativeExponent) exponent = -exponent;
        }
        const std::int64_t magnitude = exponent + (leadingDigits > 0 ? leadingDigits : -leadingZeros);
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

CLocaleScope::CLocaleScope() {
    // Made once: newlocale allocates, and the C locale never changes.
    static const locale_t c = [] {
        const locale_t made = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        if (made == locale_t(nullptr)) throw std::runtime_error("the C locale cannot be made");
        return made;
    }();
    previous_ = ::uselocale(c);
}

CLocaleScope::~CLocaleScope() { ::uselocale(previous_); }

}  // namespace Decimal
