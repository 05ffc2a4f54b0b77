#pragma once

#include "app/visuals/LatestFrame.h"
#include "app/visuals/VisualsCameras.h"
#include "config/MainThreadExecutor.h"
#include "engine/SerialQueue.h"

#include <QString>
#include <QVideoFrame>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The camera input of the terrain: runs the capture of one camera on a serial queue of its own
// ("Ravelmint Visuals capture") and keeps only the brightness of the newest frame in `frames`,
// which the terrain renderer reads once a frame. The visuals controller says which camera to
// use (none while the terrain is not shown); the main thread only queues work and never waits
// for the camera, except when the input is destroyed.
class VideoInput {
public:
    // `refused` runs on the main thread (through `mainThread`) when the system refuses a
    // camera for want of permission.
    VideoInput(std::shared_ptr<VisualsCameras> cameras, MainThreadExecutor mainThread, std::function<void()> refused);
    // Closes the camera once the work queued so far has run.
    ~VideoInput();
    VideoInput(const VideoInput&) = delete;
    VideoInput& operator=(const VideoInput&) = delete;

    // The newest image, for the terrain renderer.
    const std::shared_ptr<LatestFrame>& frames() const { return frames_; }

    // Returns at once; on the capture queue, closes the camera in use, empties `frames`, and
    // opens the camera `deviceID` when there is one. A camera that cannot be opened leaves
    // the capture stopped; nothing is reported but a refusal.
    void use(const std::optional<QString>& deviceID);

    // Returns once the work queued so far (camera changes, frames received) has run.
    void waitForQueue();

private:
    void deliver(std::uint64_t generation, const QVideoFrame& frame);
    void takePending();

    std::shared_ptr<VisualsCameras> cameras_;
    MainThreadExecutor mainThread_;
    std::function<void()> refused_;
    std::shared_ptr<LatestFrame> frames_ = std::make_shared<LatestFrame>();

    // Capture queue only
    std::unique_ptr<CameraStream> stream_;
    std::uint64_t generation_ = 0;  // counts the changes of camera

    // The newest frame not taken yet: a frame arriving before it was taken replaces it, so a
    // slow reader drops late frames instead of queueing them.
    std::mutex pendingLock_;
    QVideoFrame pending_;
    std::uint64_t pendingGeneration_ = 0;
    bool scheduled_ = false;

    SerialQueue queue_{"Ravelmint Visuals capture"};  // last: its remaining jobs run before the rest goes
};
