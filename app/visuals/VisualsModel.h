#pragma once

// The visuals model as the application's headers need it. Its records name a field `signals`
// (the smoothed route signals), which Qt's `signals` keyword macro would rewrite; the
// application's visuals code is compiled without that keyword (QT_NO_SIGNALS_SLOTS_KEYWORDS,
// Q_SIGNALS instead), and other code including these headers gets them with the macro set
// aside.
#pragma push_macro("signals")
#undef signals
#include "visuals-core/LineFormula.h"
#include "visuals-core/LineGlide.h"
#include "visuals-core/LineLook.h"
#include "visuals-core/LineMoment.h"
#include "visuals-core/LineScene.h"
#include "visuals-core/LineSettings.h"
#include "visuals-core/LineTarget.h"
#include "visuals-core/Route.h"
#include "visuals-core/Terrain.h"
#include "visuals-core/TerrainGlide.h"
#include "visuals-core/TerrainSettings.h"
#include "visuals-core/TerrainTarget.h"
#include "visuals-core/UniverseGlide.h"
#include "visuals-core/UniverseLook.h"
#include "visuals-core/UniverseScene.h"
#include "visuals-core/UniverseSettings.h"
#include "visuals-core/UniverseTarget.h"
#include "visuals-core/VisualsConfig.h"
#pragma pop_macro("signals")
