#pragma once

#include "app/visuals/VisualsRenderer.h"

// The renderers the application draws the visuals with.
namespace VisualsRenderers {

// The factory of the application's renderers.
VisualsRendererFactory standard();

}  // namespace VisualsRenderers
