#pragma once

#include "app/visuals/VisualsEffect.h"
#include "app/visuals/VisualsModel.h"

#include <functional>
#include <memory>

class LatestFrame;
class VisualsDrawable;
class VisualsHost;

// What the lines draw in one frame: the scene's look and the glided settings.
struct LineFrame {
    LineLook look;
    LineSettings settings;
};

// What the universe draws in one frame: the scene's look and the drawn settings.
struct UniverseFrame {
    UniverseLook look;
    UniverseSettings settings;
};

// The look of each visual for the frame being drawn: the controller takes it on the main thread
// (advancing that visual's scene, walks and glides by one frame) and hands it over with the
// frame; a renderer asks for its own visual's while it draws. `frames` is the camera input's
// newest image, which the terrain raises its field by.
struct VisualsLooks {
    std::function<TerrainSettings()> terrain;
    std::function<LineFrame()> lines;
    std::function<UniverseFrame()> universe;
    std::shared_ptr<LatestFrame> frames;
};

// One visual's renderer. The controller's render thread (`VisualsRenderThread`) makes the three
// at the first visual shown, with the visuals' context current, and keeps them for the run; it
// calls `draw` of the shown visual's once per frame. Everything runs on that thread with the
// visuals' context current, also the destructor, which deletes the renderer's OpenGL objects.
class VisualsRenderer {
public:
    virtual ~VisualsRenderer() = default;

    // Draws one frame into `drawable` (its framebuffer, at its size in pixels), taking the
    // frame's look from the controller. `hostTime` is the frame's time on the host clock in
    // seconds; a renderer measures its frame durations with it, its first frame counting 0 s.
    // Leaves the default framebuffer bound. Throws `VisualsFailure` when the frame cannot be
    // drawn and the visual must stop.
    virtual void draw(VisualsHost& host, VisualsDrawable& drawable, double hostTime) = 0;
};

// Makes the renderer of `visual` (terrain, lines or universe) with the visuals' context
// current; null when the visual has none (it then shows black). Throws `VisualsFailure` when
// its shaders or objects cannot be made.
using VisualsRendererFactory =
    std::function<std::unique_ptr<VisualsRenderer>(VisualsEffect visual, VisualsHost& host, const VisualsLooks& looks)>;
