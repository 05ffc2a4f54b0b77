#pragma once

#include "app/visuals/VisualsModel.h"

#include <QString>

// The titles the route editor shows, in the interface language: each knob target's title,
// the music signals' names and the motions' names (a push reads "Pulse" on the kick and
// "Follow" on a band). Any thread that may translate (in practice the main thread).
namespace Titled {

QString title(LineTarget target);
QString title(TerrainTarget target);
QString title(UniverseTarget target);
// "Kick", "Lows", "Mids", "Highs".
QString title(RouteSource source);
// The name of `motion` on a route listening to `source`.
QString title(RouteMotion motion, RouteSource source);

}  // namespace Titled
