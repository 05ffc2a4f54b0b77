#pragma once

#include <QString>

// The one way a duration is written on screen: the nearest whole second (halves away from
// zero) as "m:ss" below an hour ("0:00", "12:34") and "h:mm:ss" from an hour on ("1:02:05").
// Callers pass finite, non-negative seconds; anything else is written as "0:00".
QString formatDuration(double seconds);
