// The terrain's cameras without a real one: access, the list and the choice in the visuals
// controller, the capture following the shown effect, the newest image of the capture queue,
// and the brightness read from frames of each format.
#include "app/visuals/CameraImage.h"
#include "app/visuals/VideoInput.h"
#include "app/visuals/VisualsTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <cstring>

using namespace VisualsTest;

namespace {

const VisualsCamera builtIn{QStringLiteral("/dev/video0"), QStringLiteral("Built-in Camera")};
const VisualsCamera external{QStringLiteral("/dev/video2"), QStringLiteral("USB Camera")};
const VisualsCamera third{QStringLiteral("/dev/video4"), QStringLiteral("Desk Camera")};

class CameraChoice : public VisualsFixture {
protected:
    // Runs the answers handed to the main thread, then waits for the capture queue.
    static void settle(VisualsController& controller) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // The wait comes last because handling the events is what gives the capture queue its
        // work. Waiting first could return on an empty queue, and the checks would then run before
        // the capture had changed.
        controller.video().waitForQueue();
    }
};

// A frame of `format` whose every byte of plane 0 is `fill` (for 16-bit formats, every sample).
QVideoFrame frameOf(QVideoFrameFormat::PixelFormat format, QSize size, std::uint16_t fill,
                    QVideoFrameFormat::ColorRange range = QVideoFrameFormat::ColorRange_Video) {
    QVideoFrameFormat described(size, format);
    // The range goes into the format before the frame is built from it, since the frame carries
    // its own format from then on.
    described.setColorRange(range);
    QVideoFrame frame(described);
    // A frame that cannot be mapped is returned without being filled.
    if (!frame.map(QVideoFrame::WriteOnly)) return frame;
    // The planes are cleared first so that the bytes behind plane 0, the colour planes of the
    // planar formats, have a known value and do not depend on what the memory held.
    for (int plane = 0; plane < frame.planeCount(); ++plane)
        std::memset(frame.bits(plane), 0, std::size_t(frame.mappedBytes(plane)));
    // These formats store a sample in two bytes, so filling them byte by byte could not produce a
    // value such as 0x3ac.
    const bool wide = format == QVideoFrameFormat::Format_Y16 || format == QVideoFrameFormat::Format_P010 ||
                      format == QVideoFrameFormat::Format_P016 || format == QVideoFrameFormat::Format_YUV420P10;
    uchar* bits = frame.bits(0);
    if (wide) {
        // The index counts samples, hence half the mapped bytes and an offset of 2 × i.
        for (int i = 0; i < frame.mappedBytes(0) / 2; ++i) std::memcpy(bits + 2 * i, &fill, 2);
    } else {
        // memset uses just the low byte of the value, so the 8-bit formats take fills up to 255.
        std::memset(bits, fill, std::size_t(frame.mappedBytes(0)));
    }
    // The written bytes have to be released before a reader maps the frame again.
    frame.unmap();
    return frame;
}

// Reads the first brightness of the newest image. The frames made above have one value throughout,
// so a single sample tells which frame is shown. No image and an image without samples both come
// back as none. The shared pointer keeps the image alive while it is read, even if a newer one
// replaces it meanwhile.
std::optional<std::uint8_t> shownLevel(const LatestFrame& frames) {
    const std::shared_ptr<const CameraImage> image = frames.buffer();
    if (!image || image->luma.empty()) return std::nullopt;
    return image->luma.front();
}

}  // namespace

TEST_F(CameraChoice, FirstTerrainAsksOnceThenListsChoosesAndCaptures) {
    cameras->cameras = {builtIn, external};
    VisualsController controller(setup(false));
    // The spies are attached before the first settle, so the counts of 1 further down also cover
    // start-up.
    QSignalSpy allowed(&controller, &VisualsController::cameraAllowedChanged);
    QSignalSpy devices(&controller, &VisualsController::devicesChanged);
    QSignalSpy chosen(&controller, &VisualsController::deviceIDChanged);
    settle(controller);
    EXPECT_TRUE(controller.devices().empty()) << "start-up lists nothing";
    // The access has three states: none means there is no answer yet, which is different from a
    // refusal.
    EXPECT_EQ(controller.cameraAllowed(), std::nullopt);
    EXPECT_EQ(cameras->asked, 0) << "start-up asks nothing";

    controller.setEffect(VisualsEffect::terrain);
    settle(controller);
    EXPECT_EQ(cameras->asked, 1);
    EXPECT_EQ(controller.cameraAllowed(), true);
    EXPECT_EQ(controller.devices(), (std::vector<VisualsCamera>{builtIn, external}));
    // With nothing chosen before, the first camera of the list becomes the choice, and the capture
    // starts without a further call.
    EXPECT_EQ(controller.deviceID(), builtIn.id);
    EXPECT_EQ(cameras->capturing(), builtIn.id);
    EXPECT_EQ(allowed.count(), 1);
    EXPECT_EQ(devices.count(), 1);
    EXPECT_EQ(chosen.count(), 1);

    // Leaving the terrain stops the capture but keeps both the answer and the choice, so coming
    // back below can reopen the same camera without asking.
    controller.setEffect(VisualsEffect::lines);
    settle(controller);
    EXPECT_EQ(cameras->capturing(), std::nullopt) << "the camera runs only under the terrain";
    controller.setEffect(VisualsEffect::terrain);
    settle(controller);
    EXPECT_EQ(cameras->asked, 1) << "asked once a run";
    EXPECT_EQ(cameras->capturing(), builtIn.id);

    controller.setDeviceID(external.id);
    settle(controller);
    EXPECT_EQ(cameras->capturing(), external.id);
    // Clearing the choice while the terrain is shown closes the camera, although access is still
    // granted and the list is not empty.
    controller.setDeviceID(std::nullopt);
    settle(controller);
    EXPECT_EQ(cameras->capturing(), std::nullopt) << "no camera chosen";
}

TEST_F(CameraChoice, AnAnswerAfterLeavingTheTerrainChoosesButDoesNotCapture) {
    cameras->cameras = {builtIn};
    // Without a prepared answer the question stays open: its callback is kept in the waiting list
    // until the test calls it.
    cameras->answer = std::nullopt;
    VisualsController controller(setup(false));
    controller.setEffect(VisualsEffect::terrain);
    // The effect changes while the question is still open, so the answer meets a controller that
    // no longer shows the terrain.
    controller.setEffect(VisualsEffect::universe);
    // Stops the test if no question is waiting, since front() on an empty list is undefined.
    ASSERT_EQ(cameras->waiting.size(), 1u);
    cameras->waiting.front()(true);  // from the system's own thread, after the switch
    settle(controller);
    EXPECT_EQ(controller.cameraAllowed(), true);
    EXPECT_EQ(controller.deviceID(), builtIn.id);
    EXPECT_EQ(cameras->capturing(), std::nullopt);
    // Coming back uses the answer and the choice made in the meantime, so the question count stays
    // at 1.
    controller.setEffect(VisualsEffect::terrain);
    settle(controller);
    EXPECT_EQ(cameras->capturing(), builtIn.id);
    EXPECT_EQ(cameras->asked, 1);
}

TEST_F(CameraChoice, RefusedAccessListsNothingAndCapturesNothing) {
    // A camera does exist here, so the empty list below results from the refusal and not from a
    // lack of devices.
    cameras->cameras = {builtIn};
    cameras->answer = false;
    VisualsController controller(setup(false));
    controller.setEffect(VisualsEffect::terrain);
    settle(controller);
    EXPECT_EQ(controller.cameraAllowed(), false);
    EXPECT_TRUE(controller.devices().empty());
    EXPECT_EQ(controller.deviceID(), std::nullopt);
    EXPECT_EQ(cameras->capturing(), std::nullopt);
}

TEST_F(CameraChoice, ACameraTheSystemWillNotOpenTurnsAccessOff) {
    cameras->cameras = {builtIn};
    // Access is granted in this test and the failure comes later, when the capture tries to open
    // the camera.
    cameras->refuseOpening = true;
    VisualsController controller(setup(false));
    controller.setEffect(VisualsEffect::terrain);
    // settle would not be enough: it handles events first and waits for the queue last, so a
    // failure reported back from the queue could still be undelivered when it returns. The
    // comparison with false also keeps waiting while there is no answer yet, since an empty
    // optional does not equal false.
    ASSERT_TRUE(AppTest::processUntil([&] { return controller.cameraAllowed() == false; }));
    EXPECT_EQ(controller.deviceID(), builtIn.id) << "the choice stays";
    EXPECT_EQ(cameras->capturing(), std::nullopt);
}

TEST_F(CameraChoice, PluggingInAndOutMovesTheChoiceOnlyWhenItsCameraWent) {
    cameras->cameras = {builtIn};
    VisualsController controller(setup(false));
    controller.setEffect(VisualsEffect::terrain);
    settle(controller);
    ASSERT_EQ(cameras->capturing(), builtIn.id);
    // The number of openings so far is the baseline. Comparing the capturing camera alone would
    // miss one that was closed and opened again.
    const int opened = cameras->opened();

    cameras->plug({builtIn, external});
    settle(controller);
    EXPECT_EQ(controller.devices().size(), 2u);
    EXPECT_EQ(controller.deviceID(), builtIn.id);
    EXPECT_EQ(cameras->opened(), opened) << "a second camera changes nothing";
    EXPECT_EQ(cameras->capturing(), builtIn.id);

    controller.setDeviceID(external.id);
    // The chosen camera disappears before the queue has been waited for, so the switch to it and
    // the move away from it can follow directly on one another. The list that is left starts with
    // the built-in camera, which becomes the choice ahead of the third.
    cameras->plug({builtIn, third});
    settle(controller);
    EXPECT_EQ(controller.deviceID(), builtIn.id) << "the used camera went: the first remaining one";
    EXPECT_EQ(cameras->capturing(), builtIn.id);

    cameras->plug({});
    settle(controller);
    EXPECT_TRUE(controller.devices().empty());
    EXPECT_EQ(controller.deviceID(), std::nullopt);
    EXPECT_EQ(cameras->capturing(), std::nullopt) << "the last camera went: the capture stops";
}

TEST_F(CameraChoice, TheNewestImageFollowsTheCameraInUse) {
    cameras->cameras = {builtIn, external};
    VisualsController controller(setup(false));
    controller.setEffect(VisualsEffect::terrain);
    settle(controller);
    // The reference is taken once and read through the camera changes and the switch-off below, so
    // the checks rely on this one object being updated in place.
    const LatestFrame& frames = *controller.video().frames();
    EXPECT_EQ(shownLevel(frames), std::nullopt) << "nothing before the first frame";

    // In the video range 235 is white, so the shown level is 255.
    ASSERT_TRUE(cameras->send(frameOf(QVideoFrameFormat::Format_NV12, {8, 4}, 235)));
    settle(controller);
    EXPECT_EQ(shownLevel(frames), 255);
    // A frame that gives no image must leave the previous one in place; clearing it would make the
    // terrain lose its picture over one bad frame.
    ASSERT_TRUE(cameras->send(frameOf(QVideoFrameFormat::Format_Jpeg, {8, 4}, 16)));
    settle(controller);
    EXPECT_EQ(shownLevel(frames), 255) << "a frame in an unexpected format is dropped";

    // The old camera's image must go at the switch, or the new choice would show the old picture
    // until its first frame came.
    controller.setDeviceID(external.id);
    settle(controller);
    EXPECT_EQ(shownLevel(frames), std::nullopt) << "another camera: nothing until its first frame";
    // The video range's black is 16, which becomes 0. The level therefore differs both from the
    // earlier 255 and from having no image.
    ASSERT_TRUE(cameras->send(frameOf(QVideoFrameFormat::Format_YUYV, {8, 4}, 16)));
    settle(controller);
    EXPECT_EQ(shownLevel(frames), 0);

    controller.setEffect(VisualsEffect::off);
    settle(controller);
    EXPECT_EQ(shownLevel(frames), std::nullopt) << "no capture, no image";
}

TEST(CameraImageTest, BrightnessOfEachFormat) {
    using F = QVideoFrameFormat;
    struct Case {
        const char* what;
        F::PixelFormat format;
        std::uint16_t fill;
        F::ColorRange range;
        std::optional<std::uint8_t> expected;  // none: the frame is dropped
    };
    // Video range stretches 16 to 235 over 0 to 255: 126 gives (126 − 16) × 255 / 219 ≈ 128, and a
    // value below 16 is held at 0. Full range passes through. Two-byte samples lose their low bits
    // without rounding, so 0x80ff gives 0x80. P010 has its ten bits at the top, 0xeb00 giving 235,
    // while the planar format has them at the bottom, where 0x3ac = 940 and 940 / 4 = 235. Equal
    // colour bytes keep their value because the brightness weights add up to 1.
    const Case cases[] = {
        {"I420 video range black", F::Format_YUV420P, 16, F::ColorRange_Video, 0},
        {"I420 video range white", F::Format_YUV420P, 235, F::ColorRange_Video, 255},
        {"I420 video range mid", F::Format_YUV420P, 126, F::ColorRange_Video, 128},
        {"unknown range is video range", F::Format_YUV420P, 16, F::ColorRange_Unknown, 0},
        {"NV12 full range", F::Format_NV12, 16, F::ColorRange_Full, 16},
        {"NV21 full range", F::Format_NV21, 200, F::ColorRange_Full, 200},
        {"YV12 below the video range", F::Format_YV12, 4, F::ColorRange_Video, 0},
        {"YUYV", F::Format_YUYV, 235, F::ColorRange_Video, 255},
        {"Y8", F::Format_Y8, 90, F::ColorRange_Full, 90},
        {"Y16 keeps its top byte", F::Format_Y16, 0x80ff, F::ColorRange_Full, 0x80},
        {"P010 keeps its top byte", F::Format_P010, 0xeb00, F::ColorRange_Video, 255},
        {"10-bit planar in the low bits", F::Format_YUV420P10, 0x3ac, F::ColorRange_Video, 255},
        {"BGRA grey", F::Format_BGRA8888, 100, F::ColorRange_Unknown, 100},
        {"JPEG", F::Format_Jpeg, 100, F::ColorRange_Full, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<CameraImage> image = CameraImage::of(frameOf(c.format, {6, 4}, c.fill, c.range));
        // A dropped frame has no image to look into, so the remaining checks are skipped for it.
        if (!c.expected) {
            EXPECT_FALSE(image) << c.what;
            continue;
        }
        ASSERT_TRUE(image) << c.what;
        EXPECT_EQ(image->width, 6) << c.what;
        EXPECT_EQ(image->height, 4) << c.what;
        // The size is exactly 6 × 4, which means padding at the end of the frame's rows is not
        // copied. It also has to hold before sample 13 is read.
        ASSERT_EQ(image->luma.size(), 24u) << c.what;
        // Sample 13 is the second one of the third row (2 × 6 + 1), so a mistake in stepping from
        // row to row could show here where the first sample would still be right.
        EXPECT_EQ(image->luma[13], *c.expected) << c.what;
    }
    EXPECT_FALSE(CameraImage::of(QVideoFrame())) << "an empty frame";
}

TEST(CameraImageTest, PackedLumaAndRowsComeOutTopFirst) {
    // UYVY: the luma is every second byte from the second; rows stored bottom first are turned.
    QVideoFrameFormat described({2, 2}, QVideoFrameFormat::Format_UYVY);
    described.setColorRange(QVideoFrameFormat::ColorRange_Full);
    // The direction says that the first row in memory is the bottom one of the picture.
    described.setScanLineDirection(QVideoFrameFormat::BottomToTop);
    QVideoFrame frame(described);
    ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
    uchar* bits = frame.bits(0);
    // A stored row may be longer than its four bytes of pixels, so the second row starts one
    // stride further on and not at byte 4.
    const int stride = frame.bytesPerLine(0);
    // The bytes are colour, luma, colour, luma, with 128 as neutral colour. This row holds the
    // lumas 10 and 20.
    const uchar bottom[4] = {128, 10, 128, 20};
    const uchar top[4] = {128, 30, 128, 40};
    std::memcpy(bits, bottom, 4);
    std::memcpy(bits + stride, top, 4);
    frame.unmap();
    const std::optional<CameraImage> image = CameraImage::of(frame);
    ASSERT_TRUE(image);
    // The row stored second comes out first, and none of the 128s is among the values.
    EXPECT_EQ(image->luma, (std::vector<std::uint8_t>{30, 40, 10, 20}));

    // RGB: Rec. 709 weights on the bytes Qt names.
    QVideoFrame rgb(QVideoFrameFormat({1, 1}, QVideoFrameFormat::Format_RGBA8888));
    ASSERT_TRUE(rgb.map(QVideoFrame::WriteOnly));
    const uchar red[4] = {255, 0, 0, 255};
    std::memcpy(rgb.bits(0), red, 4);
    rgb.unmap();
    const std::optional<CameraImage> redImage = CameraImage::of(rgb);
    ASSERT_TRUE(redImage);
    // The result also settles the byte order: the same bytes read with blue first would give
    // 0.0722 × 255 ≈ 18.
    EXPECT_EQ(redImage->luma, std::vector<std::uint8_t>{54});  // 0.2126 × 255
}
