#pragma once

#include "app/visuals/VisualsEffect.h"
#include "app/visuals/VisualsRenderer.h"
#include "engine/SerialQueue.h"

#include <QSize>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

class LatestFrame;
class OutputMirror;
class VisualsDrawable;
class VisualsHost;

// The visuals' render thread ("Ravelmint VFX"): it holds the visuals' OpenGL context and draws
// every frame there, the shown visual's renderer into the drawable and the mirror's copies for
// the preview and frame sharing, so however long a frame takes on the GPU (or, with a software
// renderer, on the processor), the main thread only hands over the frame's look and later
// shows the finished frame. One frame at a time: the controller hands over the next once the
// last one is done.
//
// Made and destroyed on the main thread; `draw` is called there too.
class VisualsRenderThread {
public:
    // What a frame draws: the shown visual's look, taken on the main thread (nothing for off:
    // the frame is black).
    using Look = std::variant<std::monostate, TerrainSettings, LineFrame, UniverseFrame>;

    struct Frame {
        VisualsEffect effect;
        Look look;
        double hostTime = 0;  // the frame's time on the host clock, seconds
        QSize pixels;         // of the output
        QSize previewPixels;  // of the preview; empty without one
    };

    // Makes the context (OpenGL 4.3 core, offscreen; see `VisualsHost`), hands it to the render
    // thread and makes there the three renderers with `renderers` (each taking its frame's look
    // from the frame being drawn, the terrain also `camera`'s newest image) and the mirror's
    // objects. Throws `VisualsFailure` when any of it cannot be made; then nothing is left.
    static std::unique_ptr<VisualsRenderThread> make(const VisualsRendererFactory& renderers, std::shared_ptr<LatestFrame> camera,
                                                     OutputMirror& mirror);

    // Waits for the frame being drawn, then deletes the OpenGL objects and the context.
    ~VisualsRenderThread();
    VisualsRenderThread(const VisualsRenderThread&) = delete;
    VisualsRenderThread& operator=(const VisualsRenderThread&) = delete;

    // Draws `frame` on the render thread; then `done` is called there, with the sentence for
    // the user when the frame could not be drawn and the visual must stop.
    void draw(Frame frame, std::function<void(std::optional<std::string> failure)> done);

    // The frames of the output, for the output window to show.
    VisualsDrawable& drawable() { return *drawable_; }

private:
    explicit VisualsRenderThread(OutputMirror& mirror);
    void drawOnThread(const Frame& frame);
    template <typename Value>
    Value look() const;

    OutputMirror& mirror_;
    std::unique_ptr<VisualsHost> host_;
    std::unique_ptr<VisualsDrawable> drawable_;
    std::array<std::unique_ptr<VisualsRenderer>, 4> renderers_;  // by effect; none for off
    const Frame* drawing_ = nullptr;  // the frame being drawn (render thread)
    SerialQueue queue_{"Ravelmint VFX"};  // last: gone before what its jobs use
};
