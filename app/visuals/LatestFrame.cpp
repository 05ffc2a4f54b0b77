#include "app/visuals/LatestFrame.h"

std::shared_ptr<const CameraImage> LatestFrame::buffer() const {
    std::lock_guard lock(lock_);
    return buffer_;
}

void LatestFrame::setBuffer(std::shared_ptr<const CameraImage> image) {
    std::shared_ptr<const CameraImage> previous;
    {
        std::lock_guard lock(lock_);
        previous = std::exchange(buffer_, std::move(image));
    }
    // The previous image is let go outside the lock.
}
