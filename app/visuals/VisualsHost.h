#pragma once

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <memory>

class QOpenGLFunctions_4_3_Core;

// The visuals' one OpenGL context: OpenGL 4.3 core on an offscreen surface, in the share
// group of `QOpenGLContext::globalShareContext()` (the application sets
// Qt::AA_ShareOpenGLContexts), so the views that show its frames (the output window, the
// preview) read its textures in their own contexts. Made at the first visual shown and kept
// for the rest of the run, so the application starts on machines without OpenGL 4.3. Made and
// destroyed on the main thread (which owns the surface); the context may be moved to the thread
// that draws, which then makes it current.
class VisualsHost {
public:
    // The surface format of the host and of every view showing its frames: OpenGL 4.3 core,
    // 8-bit RGBA, no depth or stencil buffer (renderers make the targets they need).
    static QSurfaceFormat format();

    // Makes the context and makes it current. Throws `VisualsFailure` when no context of
    // OpenGL 4.3 core or later can be made in the shared group, or it cannot be made current.
    static std::unique_ptr<VisualsHost> make();

    ~VisualsHost();
    VisualsHost(const VisualsHost&) = delete;
    VisualsHost& operator=(const VisualsHost&) = delete;

    // Makes the context current on its surface; throws `VisualsFailure` when it cannot.
    void makeCurrent();

    QOpenGLContext& context() { return context_; }
    // The OpenGL 4.3 core functions of the context.
    QOpenGLFunctions_4_3_Core& gl() { return *gl_; }

private:
    VisualsHost() = default;

    QOffscreenSurface surface_;
    QOpenGLContext context_;
    QOpenGLFunctions_4_3_Core* gl_ = nullptr;
};
