#include "app/visuals/VisualsCameras.h"

#include <QCamera>
#include <QCameraFormat>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unistd.h>

namespace {

// Whether the system keeps us from the camera's device file: the id of a camera on Linux is
// its device's path.
bool deniedDevice(const QByteArray& id) {
    if (!id.startsWith('/')) return false;
    return ::access(id.constData(), R_OK | W_OK) != 0 && errno == EACCES;
}

// The format to capture in: only the brightness of a small picture is used, so the smallest
// that is at least 640 pixels wide, in YUV rather than JPEG, which would need decoding first.
// Qt's own choice (a default format) when the camera lists none.
std::optional<QCameraFormat> captureFormat(const QCameraDevice& device) {
    const QList<QCameraFormat> formats = device.videoFormats();
    const auto rank = [](const QCameraFormat& format) {
        const QSize size = format.resolution();
        const bool jpeg = format.pixelFormat() == QVideoFrameFormat::Format_Jpeg;
        const bool small = size.width() < 640;
        return std::tuple(jpeg, small, small ? -size.width() * size.height() : size.width() * size.height(),
                          -format.maxFrameRate());
    };
    const auto best = std::min_element(formats.begin(), formats.end(),
                                       [&](const QCameraFormat& a, const QCameraFormat& b) { return rank(a) < rank(b); });
    if (best == formats.end()) return std::nullopt;
    return *best;
}

// One camera in a capture session of its own, whose video sink hands every frame on.
class SystemCameraStream : public CameraStream {
public:
    SystemCameraStream(const QCameraDevice& device, VisualsCameras::FrameSink sink, std::function<void()> refused)
        : camera_(device) {
        if (const std::optional<QCameraFormat> format = captureFormat(device)) camera_.setCameraFormat(*format);
        session_.setCamera(&camera_);
        session_.setVideoSink(&sink_);
        // Frames come on the camera's streaming thread and errors wherever the backend reports
        // them; this thread has no event loop, so both are taken where they arise.
        QObject::connect(
            &sink_, &QVideoSink::videoFrameChanged, &sink_,
            [sink = std::move(sink)](const QVideoFrame& frame) {
                if (frame.isValid()) sink(frame);
            },
            Qt::DirectConnection);
        QObject::connect(
            &camera_, &QCamera::errorOccurred, &camera_,
            [id = device.id(), refused = std::move(refused)](QCamera::Error error, const QString&) {
                if (error != QCamera::NoError && deniedDevice(id)) refused();
            },
            Qt::DirectConnection);
        camera_.start();
    }

    ~SystemCameraStream() override {
        QObject::disconnect(&sink_, nullptr, nullptr, nullptr);
        camera_.stop();
    }

private:
    QCamera camera_;
    QVideoSink sink_;
    QMediaCaptureSession session_;  // goes first, letting go of the camera and the sink
};

}  // namespace

SystemCameras::SystemCameras(QObject* parent) : VisualsCameras(parent), devices_(new QMediaDevices(this)) {
    connect(devices_, &QMediaDevices::videoInputsChanged, this, &VisualsCameras::changed);
}

SystemCameras::~SystemCameras() = default;

std::vector<VisualsCamera> SystemCameras::list() {
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    std::vector<VisualsCamera> cameras;
    for (const QCameraDevice& input : inputs) cameras.push_back({QString::fromUtf8(input.id()), input.description()});
    std::lock_guard lock(knownLock_);
    known_.assign(inputs.begin(), inputs.end());
    return cameras;
}

void SystemCameras::requestAccess(std::function<void(bool granted)> answer) {
    // No one to ask: a device file we may not open is refused when the camera is opened.
    answer(true);
}

std::unique_ptr<CameraStream> SystemCameras::open(const QString& id, FrameSink sink, std::function<void()> refused) {
    std::optional<QCameraDevice> device;
    {
        std::lock_guard lock(knownLock_);
        const auto found = std::find_if(known_.begin(), known_.end(),
                                        [&](const QCameraDevice& known) { return QString::fromUtf8(known.id()) == id; });
        if (found != known_.end()) device = *found;
    }
    if (!device) return nullptr;
    if (deniedDevice(device->id())) {
        refused();
        return nullptr;
    }
    return std::make_unique<SystemCameraStream>(*device, std::move(sink), std::move(refused));
}
