/*
 * Captures one camera on a serial queue and leaves its newest picture for the renderer. Changes of
 * camera and the conversion of frames run as jobs on that queue, so `stream_` and `generation_`
 * need no lock. Frames come in through `deliver`, wait in a single slot behind `pendingLock_`, and
 * `takePending` turns the one it finds there into an image.
 */
#include "app/visuals/VideoInput.h"

VideoInput::VideoInput(std::shared_ptr<VisualsCameras> cameras, MainThreadExecutor mainThread, std::function<void()> refused)
    : cameras_(std::move(cameras)), mainThread_(std::move(mainThread)), refused_(std::move(refused)) {}

VideoInput::~VideoInput() {
    queue_.sync([this] { stream_.reset(); });
}

void VideoInput::use(const std::optional<QString>& deviceID) {
    queue_.async([this, deviceID] {
        stream_.reset();
        // Frames still waiting from the old stream carry the lower number: after a change from 4
        // to 5, `takePending` drops a frame marked 4.
        const std::uint64_t generation = ++generation_;
        std::unique_ptr<CameraStream> opened;
        if (deviceID) {
            opened = cameras_->open(
                *deviceID, [this, generation](const QVideoFrame& frame) { deliver(generation, frame); },
                [mainThread = mainThread_, refused = refused_] {
                    if (mainThread && refused) mainThread(refused);
                });
        }
        // From here on the terrain shows nothing of the previous camera.
        frames_->setBuffer(nullptr);
        stream_ = std::move(opened);
    });
}

void VideoInput::waitForQueue() {
    queue_.sync([] {});
}

void VideoInput::deliver(std::uint64_t generation, const QVideoFrame& frame) {
    {
        std::lock_guard lock(pendingLock_);
        pending_ = frame;
        pendingGeneration_ = generation;
        // The job already queued takes whatever is newest: if frames 2 and 3 arrive before it
        // runs, it finds 3.
        if (scheduled_) return;
        scheduled_ = true;
    }
    queue_.async([this] { takePending(); });
}

void VideoInput::takePending() {
    QVideoFrame frame;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(pendingLock_);
        frame = std::exchange(pending_, QVideoFrame());
        generation = pendingGeneration_;
        scheduled_ = false;
    }
    if (generation != generation_) return;  // from a camera no longer in use
    // A frame that cannot be read leaves the previous image.
    if (std::optional<CameraImage> image = CameraImage::of(frame))
        frames_->setBuffer(std::make_shared<const CameraImage>(std::move(*image)));
}
