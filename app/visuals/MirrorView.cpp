#include "app/visuals/MirrorView.h"

#include "app/visuals/OutputMirror.h"

MirrorView::MirrorView(OutputMirror& mirror, QWidget* parent) : FrameView(parent), mirror_(&mirror) {}

MirrorView::~MirrorView() {
    if (mirror_) mirror_->detach(this);
}

void MirrorView::showEvent(QShowEvent* event) {
    FrameView::showEvent(event);
    if (mirror_) mirror_->attach(this);
}

void MirrorView::hideEvent(QHideEvent* event) {
    FrameView::hideEvent(event);
    if (mirror_) mirror_->detach(this);
}
