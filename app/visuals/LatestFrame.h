#pragma once

#include "app/visuals/CameraImage.h"

#include <memory>
#include <mutex>

// The newest camera image, kept for the terrain renderer: the capture queue replaces it with
// every frame it reads and empties it at every change of camera; the renderer takes it once a
// frame on the render thread. The lock is held only to swap or copy the pointer. Any thread.
class LatestFrame {
public:
    // The newest image; null at first, after a change of camera until its first frame, and
    // while no camera runs.
    std::shared_ptr<const CameraImage> buffer() const;
    void setBuffer(std::shared_ptr<const CameraImage> image);

private:
    mutable std::mutex lock_;
    std::shared_ptr<const CameraImage> buffer_;
};
