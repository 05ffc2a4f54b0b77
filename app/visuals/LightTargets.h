#pragma once

#include <QSize>
#include <qopengl.h>

class QOpenGLFunctions_4_3_Core;

// The half-float targets a renderer builds its picture in, at the output's pixel size: `light`
// keeps the light of the drawn points or lines from frame to frame (the trail), `glow` receives
// its blurred copy, and `scratch` holds the blur's first pass. Texels read beyond their edges
// are black. Made together and made anew together, black, when the size changes. The thread
// that draws, the visuals' context current.
class LightTargets {
public:
    LightTargets() = default;
    LightTargets(const LightTargets&) = delete;
    LightTargets& operator=(const LightTargets&) = delete;

    // Makes the targets anew when there are none or `pixels` differs from their size, and
    // clears them to opaque black; true when it did (the trail starts again). Throws
    // `VisualsFailure` when the driver refuses them.
    bool prepare(QOpenGLFunctions_4_3_Core& gl, QSize pixels);
    void release(QOpenGLFunctions_4_3_Core& gl);

    QSize size() const { return size_; }
    GLuint light() const { return textures_[0]; }
    GLuint lightFramebuffer() const { return framebuffers_[0]; }
    GLuint glow() const { return textures_[1]; }
    GLuint glowFramebuffer() const { return framebuffers_[1]; }
    GLuint scratch() const { return textures_[2]; }
    GLuint scratchFramebuffer() const { return framebuffers_[2]; }

private:
    GLuint textures_[3] = {};
    GLuint framebuffers_[3] = {};
    QSize size_;
};
