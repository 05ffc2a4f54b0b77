#pragma once

#include "app/visuals/FrameView.h"

// The view of the output window and the full-screen window: shows the visuals' drawable, and
// a drag on the picture moves its window. Made anew for each output window. Main thread.
class SceneView : public FrameView {
    Q_OBJECT
public:
    using FrameView::FrameView;

Q_SIGNALS:
    // The view took a new size (points).
    void resized();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
