#pragma once

#include <QColor>

#include <cstdint>

// The one colour scale of track energy (1 calm … 10 intense), from a pale cyan to a saturated
// pink, shared by every energy chip and the energy curve. A level outside 1…10 takes the
// colour of the nearest end.
QColor energyColor(std::int64_t level);
