#include "app/visuals/OutputMirror.h"

#include "app/visuals/MirrorView.h"
#include "app/visuals/VisualsDrawable.h"
#include "app/visuals/VisualsHost.h"

#include <QOpenGLFunctions_4_3_Core>

OutputMirror::OutputMirror(QObject* parent) : QObject(parent) {}

OutputMirror::~OutputMirror() {
    if (preview_) preview_->setFrame(nullptr);
}

void OutputMirror::attach(MirrorView* view) {
    if (preview_ == view) return;
    if (preview_) preview_->setFrame(nullptr);
    preview_ = view;
    if (view) view->setFrame(&previewFrame_);
}

void OutputMirror::detach(MirrorView* view) {
    if (!view || preview_ != view) return;
    view->setFrame(nullptr);
    preview_ = nullptr;
}

MirrorView* OutputMirror::preview() const { return preview_; }

void OutputMirror::setSharingServer(std::unique_ptr<FrameSharing> server) { sharing_ = std::move(server); }

void OutputMirror::prepare(VisualsHost& host) { scale_.prepare(host.gl()); }

void OutputMirror::copy(VisualsHost& host, VisualsDrawable& drawable) {
    QOpenGLFunctions_4_3_Core& gl = host.gl();
    if (sharing_ && sharing_->hasClients()) {
        readback_.collect(gl, [this](const std::byte* pixels, QSize size) {
            const auto width = static_cast<std::uint32_t>(size.width());
            sharing_->publish({pixels, width, static_cast<std::uint32_t>(size.height()), std::size_t{width} * 4, true});
        });
        readback_.capture(gl, drawable.framebuffer(), drawable.size());
    } else {
        readback_.discard(gl);
    }

    if (!preview_) return;
    const QSize pixels = preview_->pixelSize();
    if (pixels.isEmpty()) return;
    previewFrame_.beginWrite(gl);
    if (!previewFramebuffer_) gl.glGenFramebuffers(1, &previewFramebuffer_);
    if (previewFrame_.resize(gl, pixels)) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, previewFramebuffer_);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, previewFrame_.texture(), 0);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    scale_.scale(gl, drawable.texture(), drawable.size(), previewFramebuffer_, pixels);
    previewFrame_.endWrite(gl);
    preview_->update();
}

void OutputMirror::release(VisualsHost& host) {
    QOpenGLFunctions_4_3_Core& gl = host.gl();
    if (preview_) preview_->setFrame(nullptr);
    scale_.release(gl);
    readback_.release(gl);
    previewFrame_.release(gl);
    if (previewFramebuffer_) gl.glDeleteFramebuffers(1, &previewFramebuffer_);
    previewFramebuffer_ = 0;
}
