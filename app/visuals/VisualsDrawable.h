#pragma once

#include "app/visuals/SharedTexture.h"

#include <QSize>
#include <qopengl.h>

class QOpenGLFunctions_4_3_Core;

// The frame the shown visual's renderer draws into: a framebuffer whose colour is an 8-bit RGBA
// texture at the output's pixel size, made in the visuals' context; a frame's texture is one of
// the three the output window takes turns showing (`SharedTexture`). The mirror scales it into
// the preview and reads it back for frame sharing. Rows count from the bottom, as OpenGL's do.
// The thread that draws, with the visuals' context current.
class VisualsDrawable {
public:
    VisualsDrawable() = default;
    VisualsDrawable(const VisualsDrawable&) = delete;
    VisualsDrawable& operator=(const VisualsDrawable&) = delete;

    // Before a frame: takes a texture of `pixels` (at least 1 × 1; a new texture is black) that
    // the output window is done showing.
    void prepare(QOpenGLFunctions_4_3_Core& gl, QSize pixels);
    // After a frame, its copies included: waits until it is finished; the output window shows
    // it from then on.
    void finish(QOpenGLFunctions_4_3_Core& gl);
    void release(QOpenGLFunctions_4_3_Core& gl);

    GLuint framebuffer() const { return framebuffer_; }
    GLuint texture() const { return frame_.texture(); }
    QSize size() const { return frame_.size(); }
    // The textures as the output window shows them.
    SharedTexture& frame() { return frame_; }

private:
    GLuint framebuffer_ = 0;
    SharedTexture frame_;
};
