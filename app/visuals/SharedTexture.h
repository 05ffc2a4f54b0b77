#pragma once

#include <QSize>
#include <qopengl.h>

class QOpenGLFunctions_4_3_Core;

// A texture drawn in the visuals' context and shown by one view in another context of the same
// share group. The two sides meet through fences, so neither waits on the processor: the
// drawing side waits (on the GPU) until the view's last read is done before it draws again,
// and the view waits (on the GPU) for the last drawing before it reads. Main thread; each
// call with the named side's context current and its functions.
class SharedTexture {
public:
    SharedTexture() = default;
    SharedTexture(const SharedTexture&) = delete;
    SharedTexture& operator=(const SharedTexture&) = delete;

    // Drawing side. Makes the texture anew (8-bit RGBA, undrawn) when `pixels` differs from
    // its size; true when it did.
    bool resize(QOpenGLFunctions_4_3_Core& gl, QSize pixels);
    // Before drawing into the texture.
    void beginWrite(QOpenGLFunctions_4_3_Core& gl);
    // After drawing: the view may read it from now on.
    void endWrite(QOpenGLFunctions_4_3_Core& gl);
    // Deletes the texture and the fences.
    void release(QOpenGLFunctions_4_3_Core& gl);

    // Showing side: true when there is a drawn texture to show, which may then be sampled
    // until `endRead`.
    bool beginRead(QOpenGLFunctions_4_3_Core& gl);
    void endRead(QOpenGLFunctions_4_3_Core& gl);

    GLuint texture() const { return texture_; }
    QSize size() const { return size_; }

private:
    GLuint texture_ = 0;
    QSize size_;
    bool drawn_ = false;
    GLsync written_ = nullptr;  // made by the drawing side
    GLsync read_ = nullptr;     // made by the showing side
};
