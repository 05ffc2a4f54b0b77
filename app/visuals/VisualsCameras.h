#pragma once

#include "app/visuals/VisualsCamera.h"

#include <QCameraDevice>
#include <QObject>
#include <QVideoFrame>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QMediaDevices;

// A camera opened for the capture: it delivers its frames until it is destroyed.
class CameraStream {
public:
    virtual ~CameraStream() = default;
};

// The cameras the system has, the access to them and their capture, for the visuals controller
// and its camera input. The application's come from Qt Multimedia (`SystemCameras`); tests give
// their own.
class VisualsCameras : public QObject {
    Q_OBJECT
public:
    // Takes each captured frame, in the camera's own format, on any thread.
    using FrameSink = std::function<void(const QVideoFrame& frame)>;

    using QObject::QObject;

    // Main thread: the cameras attached now, in the order the system lists them.
    virtual std::vector<VisualsCamera> list() = 0;
    // Main thread: asks for access to the cameras; `answer` is called once, on any thread, with
    // whether access is granted.
    virtual void requestAccess(std::function<void(bool granted)> answer) = 0;
    // The capture queue: opens camera `id` and sends its frames to `sink` until the stream is
    // destroyed (also on the capture queue). Null when no such camera is known or it cannot be
    // opened. `refused` is called (any thread) when the system refuses the camera for want of
    // permission.
    virtual std::unique_ptr<CameraStream> open(const QString& id, FrameSink sink, std::function<void()> refused) = 0;

Q_SIGNALS:
    // Main thread: a camera was connected or disconnected.
    void changed();
};

// The cameras of Qt Multimedia (GStreamer): the video inputs of `QMediaDevices`, each opened
// as a `QCamera` in a capture session of its own with a video sink. Linux asks nobody for
// camera access beyond the device's file permissions, so access is granted at once; a camera
// whose device file may not be opened is reported as refused when it fails.
class SystemCameras : public VisualsCameras {
    Q_OBJECT
public:
    explicit SystemCameras(QObject* parent = nullptr);
    ~SystemCameras() override;

    std::vector<VisualsCamera> list() override;
    void requestAccess(std::function<void(bool granted)> answer) override;
    std::unique_ptr<CameraStream> open(const QString& id, FrameSink sink, std::function<void()> refused) override;

private:
    QMediaDevices* devices_;
    // The devices last listed on the main thread, for opening on the capture queue.
    std::mutex knownLock_;
    std::vector<QCameraDevice> known_;
};
