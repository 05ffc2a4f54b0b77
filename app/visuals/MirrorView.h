#pragma once

#include "app/visuals/FrameView.h"

#include <QPointer>

class OutputMirror;

// The live preview of the visuals output: while it is shown it is the mirror's preview and
// shows every frame scaled to its own pixel size; when it is hidden and still the mirror's
// preview, the mirror stops sending to it. The newest preview shown receives the frames, so
// closing an older one does not stop a newer one. Black while it receives nothing. Main thread.
class MirrorView : public FrameView {
    Q_OBJECT
public:
    explicit MirrorView(OutputMirror& mirror, QWidget* parent = nullptr);
    ~MirrorView() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<OutputMirror> mirror_;
};
