/*
 * Maps each visual to its renderer class and hands it only its own look callback; the terrain also
 * gets the camera's frames.
 */
#include "app/visuals/VisualsRenderers.h"

#include "app/visuals/LineRenderer.h"
#include "app/visuals/TerrainRenderer.h"
#include "app/visuals/UniverseRenderer.h"

namespace VisualsRenderers {

VisualsRendererFactory standard() {
    return [](VisualsEffect visual, VisualsHost& host, const VisualsLooks& looks) -> std::unique_ptr<VisualsRenderer> {
        if (visual == VisualsEffect::terrain) return std::make_unique<TerrainRenderer>(host, looks.terrain, looks.frames);
        if (visual == VisualsEffect::lines) return std::make_unique<LineRenderer>(host, looks.lines);
        if (visual == VisualsEffect::universe) return std::make_unique<UniverseRenderer>(host, looks.universe);
        // Off ends here, as would a new visual without a line above, and is drawn black.
        return nullptr;
    };
}

}  // namespace VisualsRenderers
