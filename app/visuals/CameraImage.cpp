/*
 * Copies the brightness of a video frame into a tightly packed byte image. The pixel format is
 * first reduced to a small Layout description, then the frame is mapped, its plane 0 measured
 * against that layout, and each row read by one shared routine. Luma goes through a 256-entry
 * table that depends on the frame's colour range; RGB is weighted instead. The result holds its
 * own bytes, so it outlives the mapping.
 */
#include "app/visuals/CameraImage.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

using Format = QVideoFrameFormat::PixelFormat;

// How a format's brightness is read.
struct Layout {
    enum Kind { none, lumaPlane, packedLuma, rgb } kind = none;
    int step = 1;      // bytes from one pixel to the next
    int offset = 0;    // byte of the luma within a pixel (packed)
    int shift = 0;     // 16-bit luma: the right shift to its top 8 bits; 0 for 8-bit samples
    std::array<int, 3> rgbBytes{};  // bytes of red, green and blue within a pixel
};

// A format missing from this list gets kind none, which makes CameraImage::of return nullopt
// before it maps anything.
Layout layoutOf(Format format) {
    switch (format) {
    // These formats differ in their chroma, which is never read; plane 0 starts with one luma byte
    // a pixel in all of them.
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YUV422P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_IMC1:
    case QVideoFrameFormat::Format_IMC2:
    case QVideoFrameFormat::Format_IMC3:
    case QVideoFrameFormat::Format_IMC4:
    case QVideoFrameFormat::Format_Y8:
        return {Layout::lumaPlane, 1, 0, 0, {}};
    case QVideoFrameFormat::Format_Y16:
    case QVideoFrameFormat::Format_P010:  // 10 bits in the top of each 16
    case QVideoFrameFormat::Format_P016:
        return {Layout::lumaPlane, 2, 0, 8, {}};
    case QVideoFrameFormat::Format_YUV420P10:  // 10 bits in the bottom of each 16
        // A 10-bit sample of 940 shifted by 2 is 235, the same white as in 8 bits.
        return {Layout::lumaPlane, 2, 0, 2, {}};
    case QVideoFrameFormat::Format_YUYV:
        return {Layout::packedLuma, 2, 0, 0, {}};
    case QVideoFrameFormat::Format_UYVY:
        // The bytes run U Y V Y, so the luma sits at the odd ones.
        return {Layout::packedLuma, 2, 1, 0, {}};
    // Qt names these by their bytes in memory.
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
    case QVideoFrameFormat::Format_XRGB8888:
        return {Layout::rgb, 4, 0, 0, {1, 2, 3}};
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
    case QVideoFrameFormat::Format_BGRX8888:
        return {Layout::rgb, 4, 0, 0, {2, 1, 0}};
    case QVideoFrameFormat::Format_ABGR8888:
    case QVideoFrameFormat::Format_XBGR8888:
        return {Layout::rgb, 4, 0, 0, {3, 2, 1}};
    case QVideoFrameFormat::Format_RGBA8888:
    case QVideoFrameFormat::Format_RGBX8888:
        return {Layout::rgb, 4, 0, 0, {0, 1, 2}};
    default:
        return {};
    }
}

// Luma byte → brightness byte: the video range 16 … 235 stretched to 0 … 255.
const std::array<std::uint8_t, 256>& videoRange() {
    // Built at the first call and shared afterwards. Luma 16 gives 0, 126 gives 128 and 235 gives
    // 255; values outside the range, such as 10 or 250, are clamped.
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> made{};
        for (int y = 0; y < 256; ++y)
            made[std::size_t(y)] = std::uint8_t(std::clamp(std::lround((y - 16) * 255.0 / 219.0), 0L, 255L));
        return made;
    }();
    return table;
}

// The identity table, so readRow needs no second path for full-range luma.
const std::array<std::uint8_t, 256>& fullRange() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> made{};
        for (int y = 0; y < 256; ++y) made[std::size_t(y)] = std::uint8_t(y);
        return made;
    }();
    return table;
}

void readRow(const Layout& layout, const std::uint8_t* row, int width, const std::array<std::uint8_t, 256>& range,
             std::uint8_t* out) {
    switch (layout.kind) {
    case Layout::lumaPlane:
        if (layout.step == 1) {
            for (int x = 0; x < width; ++x) out[x] = range[row[x]];
        } else {
            for (int x = 0; x < width; ++x) {
                std::uint16_t sample;
                // memcpy because the row need not be aligned for 16-bit reads.
                std::memcpy(&sample, row + 2 * x, 2);  // little-endian, as the formats are
                // The cap keeps the index inside the table if bits above the tenth are set: 0xFFFF
                // shifted by 2 would be 16383.
                out[x] = range[std::min<unsigned>(unsigned(sample) >> layout.shift, 255u)];
            }
        }
        return;
    case Layout::packedLuma:
        for (int x = 0; x < width; ++x) out[x] = range[row[layout.step * x + layout.offset]];
        return;
    case Layout::rgb:
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* pixel = row + 4 * x;
            const double luminance = 0.2126 * pixel[layout.rgbBytes[0]] + 0.7152 * pixel[layout.rgbBytes[1]] +
                                     0.0722 * pixel[layout.rgbBytes[2]];
            // Adding 0.5 makes the cast round to nearest, so 99.7 becomes 100. The range table is
            // not used for RGB.
            out[x] = std::uint8_t(std::min(255.0, luminance + 0.5));
        }
        return;
    case Layout::none:
        return;
    }
}

}  // namespace

std::optional<CameraImage> CameraImage::of(const QVideoFrame& frame) {
    const Layout layout = layoutOf(frame.pixelFormat());
    if (layout.kind == Layout::none || frame.width() <= 0 || frame.height() <= 0) return std::nullopt;
    // Mapping needs a non-const frame; the copy shares the pixels with the original.
    QVideoFrame mapped = frame;
    if (!mapped.map(QVideoFrame::ReadOnly)) return std::nullopt;
    const int width = mapped.width();
    const int height = mapped.height();
    const int stride = mapped.bytesPerLine(0);
    const std::uint8_t* bits = mapped.bits(0);
    // Packed formats store pixels in pairs of four bytes, so an odd width is rounded up: 5 pixels
    // take 12 bytes.
    const int rowBytes = layout.kind == Layout::packedLuma ? layout.step * ((width + 1) / 2) * 2 : layout.step * width;
    // The last row may lack its padding. With stride 64, 60 bytes a row and 4 rows, 252 bytes are
    // enough, not 256. Passing this check is what keeps readRow inside the mapped plane.
    if (!bits || stride < rowBytes || mapped.mappedBytes(0) < stride * (height - 1) + rowBytes) {
        mapped.unmap();
        return std::nullopt;
    }
    const QVideoFrameFormat format = mapped.surfaceFormat();
    // A frame that does not state its range counts as video range.
    const bool full = layout.kind == Layout::rgb || format.colorRange() == QVideoFrameFormat::ColorRange_Full;
    const bool bottomUp = format.scanLineDirection() == QVideoFrameFormat::BottomToTop;
    CameraImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height))};
    for (int y = 0; y < height; ++y) {
        // For a bottom-up frame of 4 rows, output row 0 reads source row 3.
        const int source = bottomUp ? height - 1 - y : y;
        readRow(layout, bits + std::ptrdiff_t(source) * stride, width, full ? fullRange() : videoRange(),
                image.luma.data() + std::size_t(y) * std::size_t(width));
    }
    mapped.unmap();
    return image;
}
