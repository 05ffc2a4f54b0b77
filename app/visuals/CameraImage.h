#pragma once

#include <cstdint>
#include <optional>
#include <vector>

class QVideoFrame;

// The brightness of one camera frame, which is all the terrain takes of it: one byte a pixel,
// rows from the top, 0 black and 255 white. It is the camera's own luma (Y) where the frame
// has one, expanded from the video range 16 … 235 when the frame is not full range; frames in
// RGB give the Rec. 709 luminance of their (encoded) values.
struct CameraImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> luma;  // width × height bytes

    // The brightness of `frame`; nullopt for a frame without pixels in memory or in a format
    // that has no plain brightness (JPEG, GPU textures), or one that cannot be mapped.
    static std::optional<CameraImage> of(const QVideoFrame& frame);

    bool operator==(const CameraImage&) const = default;
};
