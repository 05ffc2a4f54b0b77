#pragma once

#include "app/visuals/SharedTexture.h"

#include <QSize>
#include <qopengl.h>

class QOpenGLFunctions_4_3_Core;

// The frame the shown visual's renderer draws into: a framebuffer with one 8-bit RGBA colour
// texture at the output's pixel size, made in the visuals' context. The output window only
// shows it, the mirror scales it into the preview and reads it back for frame sharing. Rows
// count from the bottom, as OpenGL's do. Main thread, the visuals' context current.
class VisualsDrawable {
public:
    VisualsDrawable() = default;
    VisualsDrawable(const VisualsDrawable&) = delete;
    VisualsDrawable& operator=(const VisualsDrawable&) = delete;

    // Before a frame: sizes the texture to `pixels` (at least 1 × 1; a new texture is black)
    // and waits for the output window's last read of it.
    void prepare(QOpenGLFunctions_4_3_Core& gl, QSize pixels);
    // After a frame, its copies included.
    void finish(QOpenGLFunctions_4_3_Core& gl);
    void release(QOpenGLFunctions_4_3_Core& gl);

    GLuint framebuffer() const { return framebuffer_; }
    GLuint texture() const { return frame_.texture(); }
    QSize size() const { return frame_.size(); }
    // The texture as the output window shows it.
    SharedTexture& frame() { return frame_; }

private:
    GLuint framebuffer_ = 0;
    SharedTexture frame_;
};
