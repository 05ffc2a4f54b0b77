#pragma once

#include <QPointer>
#include <QWidget>

class OutputMirror;

// The live preview of the visuals output: while it is shown it is the mirror's preview and
// shows every frame, scaled to its own pixel size; when it is hidden and still the mirror's
// preview, the mirror stops sending to it. The newest preview shown receives the frames, so
// closing an older one does not stop a newer one. Black while it receives nothing. A plain
// widget: the frames come to it as pictures, so the window holding it draws without OpenGL.
// Main thread.
class MirrorView : public QWidget {
    Q_OBJECT
public:
    explicit MirrorView(OutputMirror& mirror, QWidget* parent = nullptr);
    ~MirrorView() override;

    // The view's size in device pixels.
    QSize pixelSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<OutputMirror> mirror_;
};
