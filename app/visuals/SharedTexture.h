#pragma once

#include <QSize>
#include <qopengl.h>

#include <array>
#include <mutex>

class QOpenGLFunctions_4_3_Core;

// Frames drawn in the visuals' context on the render thread and shown by one view on the main
// thread, in another context of the same share group. Three textures take turns: the drawing
// side draws into one that is neither the newest finished frame nor being shown, so neither
// side ever waits for the other on the main thread. The drawing side waits (on its own thread)
// for the view's last read of the texture it takes and for its own frame to finish before that
// frame becomes the newest.
//
// The drawing side's calls come from one thread with the visuals' context current; the showing
// side's from the main thread with the view's context current.
class SharedTexture {
public:
    SharedTexture() = default;
    SharedTexture(const SharedTexture&) = delete;
    SharedTexture& operator=(const SharedTexture&) = delete;

    // The texture the next frame is drawn into.
    struct Target {
        GLuint texture = 0;
        bool made = false;  // made anew (8-bit RGBA, undrawn) for its new size
    };

    // Drawing side. Takes a texture of `pixels` for the next frame, once the view's last read
    // of it is done.
    Target beginWrite(QOpenGLFunctions_4_3_Core& gl, QSize pixels);
    // After drawing into it: waits until the frame is finished; the view shows it from then on.
    void endWrite(QOpenGLFunctions_4_3_Core& gl);
    // The texture being drawn (between `beginWrite` and `endWrite`, and after it the last one
    // drawn) and its size.
    GLuint texture() const { return writeTexture_; }
    QSize size() const { return writeSize_; }
    // Deletes the textures and the fences; no view may show them any more.
    void release(QOpenGLFunctions_4_3_Core& gl);

    // Showing side: the newest finished frame's texture, which may then be sampled until
    // `endRead`; 0 while nothing was drawn.
    GLuint beginRead();
    void endRead(QOpenGLFunctions_4_3_Core& gl);

private:
    struct Slot {
        GLuint texture = 0;
        QSize size;
        GLsync read = nullptr;  // after the view's last read of it
    };

    std::mutex mutex_;
    std::array<Slot, 3> slots_{};  // guarded by mutex_
    int newest_ = -1;               // guarded by mutex_
    int reading_ = -1;              // guarded by mutex_
    int writing_ = -1;              // drawing side only
    GLuint writeTexture_ = 0;
    QSize writeSize_;
};
