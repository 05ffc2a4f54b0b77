#include "app/visuals/VisualsRenderers.h"

#include "app/visuals/LineRenderer.h"

namespace VisualsRenderers {

VisualsRendererFactory standard() {
    // The terrain and the universe have no renderer of their own yet: they show black.
    return [](VisualsEffect visual, VisualsHost& host, const VisualsLooks& looks) -> std::unique_ptr<VisualsRenderer> {
        if (visual == VisualsEffect::lines) return std::make_unique<LineRenderer>(host, looks.lines);
        return nullptr;
    };
}

}  // namespace VisualsRenderers
