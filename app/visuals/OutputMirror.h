#pragma once

#include "app/visuals/FrameReadback.h"
#include "app/visuals/LanczosScaler.h"
#include "feed/FrameSharing.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class MirrorView;
class VisualsDrawable;
class VisualsHost;

// Sends every drawn frame on to two more places: to the frame-sharing server's clients, and
// into the preview of the visuals panel, scaled to the preview's own pixel size on the GPU and
// read back as a small picture, so the main window draws it like any other widget and never
// has to wait for the visuals' OpenGL work (with a software renderer every OpenGL view in a
// window makes all of its repaints wait for it). The visuals controller makes the one mirror;
// its render thread calls `copy` once a frame; the first output shown sets the sharing server
// and hiding the output clears it. Only the newest preview in a window receives frames. The
// previews and the sharing server are set on the main thread; `prepare`, `copy` and `release`
// run on the thread that draws, with the visuals' context current.
class OutputMirror : public QObject {
    Q_OBJECT
public:
    explicit OutputMirror(QObject* parent = nullptr);
    // Leaves the preview black; the visuals' context must be gone already or `release` called.
    ~OutputMirror() override;

    // The preview that receives the frames from now on (the newest one shown).
    void attach(MirrorView* view);
    // Stops sending frames to `view`, when it is the one receiving them.
    void detach(MirrorView* view);
    MirrorView* preview() const;
    // The preview's size in device pixels; empty without a preview.
    QSize previewPixels() const;
    // The newest frame scaled for the preview, top row first; null until one was copied since
    // the preview was attached.
    QImage previewImage() const;
    // A frame was copied: the preview shows it.
    void copied();

    // The sharing server while an output is shown, none otherwise; a new one stops the old
    // once the frame being copied is published.
    FrameSharing* sharingServer() const;
    void setSharingServer(std::unique_ptr<FrameSharing> server);

    // Builds the preview's scaler. Throws `VisualsFailure`.
    void prepare(VisualsHost& host);
    // After a frame was drawn into `drawable`: starts reading it back when the sharing server
    // has clients (publishing the reads that finished), and scales it to `previewPixels` for
    // the preview unless that is empty. No work without either.
    void copy(VisualsHost& host, VisualsDrawable& drawable, QSize previewPixels);
    // Deletes the mirror's OpenGL objects; the preview must show nothing of them any more.
    void release(VisualsHost& host);

    // Frames read back for sharing so far.
    std::uint64_t framesReadBack() const { return readBack_; }

private:
    QPointer<MirrorView> preview_;
    mutable std::mutex sharingLock_;
    std::shared_ptr<FrameSharing> sharing_;  // guarded by sharingLock_
    std::atomic<std::uint64_t> readBack_{0};
    mutable std::mutex previewLock_;
    QImage previewImage_;  // guarded by previewLock_
    // The thread that draws:
    LanczosScaler scale_;
    FrameReadback readback_;
    unsigned previewTexture_ = 0;
    unsigned previewFramebuffer_ = 0;
    QSize previewSize_;
};
