#include "app/visuals/VisualsRenderers.h"

namespace VisualsRenderers {

VisualsRendererFactory standard() {
    // No visual has a renderer of its own yet: each shows black.
    return [](VisualsEffect, VisualsHost&, const VisualsLooks&) { return std::unique_ptr<VisualsRenderer>(); };
}

}  // namespace VisualsRenderers
