#include "app/widgets/FormatDuration.h"

#include <cmath>

QString formatDuration(double seconds) {
    // Beyond a hundred million years the text would be meaningless anyway; the bound keeps the
    // conversion to an integer defined.
    constexpr double largest = 3.0e15;
    const double rounded = std::isfinite(seconds) && seconds > 0 ? std::round(std::min(seconds, largest)) : 0;
    const auto total = static_cast<long long>(rounded);
    if (total < 3600) return QString::asprintf("%lld:%02lld", total / 60, total % 60);
    return QString::asprintf("%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
}
