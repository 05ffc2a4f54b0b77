#pragma once

#include "app/visuals/FrameReadback.h"
#include "app/visuals/LanczosScaler.h"
#include "app/visuals/SharedTexture.h"
#include "feed/FrameSharing.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>

class MirrorView;
class VisualsDrawable;
class VisualsHost;

// Sends every drawn frame on to two more places: to the frame-sharing server's clients, and
// into the preview of the visuals panel, scaled to the preview's own pixel size. The visuals
// controller makes the one mirror and calls `copy` once a frame; the first output shown sets
// the sharing server and hiding the output clears it. Only the newest preview in a window
// receives frames.
// Main thread.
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

    // The sharing server while an output is shown, none otherwise; a new one stops the old.
    FrameSharing* sharingServer() const { return sharing_.get(); }
    void setSharingServer(std::unique_ptr<FrameSharing> server);

    // With the visuals' context current: builds the preview's scaler. Throws `VisualsFailure`.
    void prepare(VisualsHost& host);
    // With the visuals' context current, after a frame was drawn into `drawable`: starts reading
    // it back when the sharing server has clients (publishing the reads that finished), and
    // scales it into the preview when one is attached and not empty. No work without either.
    void copy(VisualsHost& host, VisualsDrawable& drawable);
    // With the visuals' context current: deletes the mirror's OpenGL objects.
    void release(VisualsHost& host);

    // Frames read back for sharing so far.
    std::uint64_t framesReadBack() const { return readback_.captured(); }

private:
    QPointer<MirrorView> preview_;
    std::unique_ptr<FrameSharing> sharing_;
    LanczosScaler scale_;
    FrameReadback readback_;
    SharedTexture previewFrame_;
    unsigned previewFramebuffer_ = 0;
};
