/*
 * Maps levels 1 to 10 linearly onto hue and saturation: level 4 gives f = 1/3, hue 0.63.
 */
#include "app/decks/EnergyScale.h"

#include <algorithm>

QColor energyColor(std::int64_t level) {
    const double f = static_cast<double>(std::clamp<std::int64_t>(level, 1, 10) - 1) / 9;
    return QColor::fromHsvF(static_cast<float>(0.5 + 0.39 * f), static_cast<float>(0.35 + 0.4 * f), 0.96f, 1);
}
