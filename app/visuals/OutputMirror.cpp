/*
 * Passes a drawn frame on in two ways: read back for the sharing server, and scaled into a small
 * picture for the preview. `prepare` comes first, then `copy` once a frame, then `release`. `copy`
 * is handed the preview's size, so it never touches the view itself. Its results cross threads
 * through `previewImage_` and `sharing_`, which have a lock of their own, held just long enough to
 * swap or copy them.
 */
#include "app/visuals/OutputMirror.h"

#include "app/visuals/MirrorView.h"
#include "app/visuals/VisualsDrawable.h"
#include "app/visuals/VisualsHost.h"

#include <QOpenGLFunctions_4_3_Core>

#include <utility>

OutputMirror::OutputMirror(QObject* parent) : QObject(parent) {}

OutputMirror::~OutputMirror() = default;

void OutputMirror::attach(MirrorView* view) {
    if (preview_ == view) return;
    preview_ = view;
    // A new preview starts black, until the next frame.
    {
        std::lock_guard lock(previewLock_);
        previewImage_ = QImage();
    }
}

void OutputMirror::detach(MirrorView* view) {
    // A view that is no longer the receiver changes nothing here: if B was attached after A,
    // detaching A leaves B and its picture alone.
    if (!view || preview_ != view) return;
    preview_ = nullptr;
    std::lock_guard lock(previewLock_);
    previewImage_ = QImage();
}

MirrorView* OutputMirror::preview() const { return preview_; }

QSize OutputMirror::previewPixels() const { return preview_ ? preview_->pixelSize() : QSize(); }

QImage OutputMirror::previewImage() const {
    std::lock_guard lock(previewLock_);
    return previewImage_;
}

void OutputMirror::copied() {
    if (preview_) preview_->update();
}

FrameSharing* OutputMirror::sharingServer() const {
    std::lock_guard lock(sharingLock_);
    return sharing_.get();
}

void OutputMirror::setSharingServer(std::unique_ptr<FrameSharing> server) {
    // Declared before the lock, so it is destroyed after the lock is released: a server that goes
    // away here does so without holding `sharingLock_`.
    std::shared_ptr<FrameSharing> old;
    std::lock_guard lock(sharingLock_);
    old = std::exchange(sharing_, std::move(server));
}

void OutputMirror::prepare(VisualsHost& host) { scale_.prepare(host.gl()); }

void OutputMirror::copy(VisualsHost& host, VisualsDrawable& drawable, QSize previewPixels) {
    QOpenGLFunctions_4_3_Core& gl = host.gl();
    // This reference keeps the server alive until `copy` returns, even when `setSharingServer`
    // replaces it meanwhile, and lets publishing run without the lock.
    std::shared_ptr<FrameSharing> sharing;
    {
        std::lock_guard lock(sharingLock_);
        sharing = sharing_;
    }
    if (sharing && sharing->hasClients()) {
        readback_.collect(gl, [&sharing](const std::byte* pixels, QSize size) {
            const auto width = static_cast<std::uint32_t>(size.width());
            // Four bytes a pixel and no padding between rows: a width of 1280 gives 5120 bytes a
            // row.
            sharing->publish({pixels, width, static_cast<std::uint32_t>(size.height()), std::size_t{width} * 4, true});
        });
        if (readback_.capture(gl, drawable.framebuffer(), drawable.size())) ++readBack_;
    } else {
        readback_.discard(gl);
    }

    const QSize pixels = previewPixels;
    if (pixels.isEmpty()) return;
    if (!previewFramebuffer_) gl.glGenFramebuffers(1, &previewFramebuffer_);
    // Storage made by `glTexStorage2D` cannot change its size, so a new preview size needs a new
    // texture, which is then attached to the same framebuffer.
    if (!previewTexture_ || previewSize_ != pixels) {
        if (previewTexture_) gl.glDeleteTextures(1, &previewTexture_);
        gl.glGenTextures(1, &previewTexture_);
        gl.glBindTexture(GL_TEXTURE_2D, previewTexture_);
        gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, pixels.width(), pixels.height());
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, previewFramebuffer_);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, previewTexture_, 0);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        previewSize_ = pixels;
    }
    scale_.scale(gl, drawable.texture(), drawable.size(), previewFramebuffer_, pixels);
    // Read back at once: a few hundred kilobytes, and the frame is waited for anyway before the
    // output shows it.
    QImage image(pixels, QImage::Format_RGBA8888);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, previewFramebuffer_);
    // Rows of four-byte pixels always end on a multiple of 4, as QImage's rows do, so the pixels
    // land in `image` without a gap.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glReadPixels(0, 0, pixels.width(), pixels.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // OpenGL's rows count from the bottom.
    image = std::move(image).mirrored();
    std::lock_guard lock(previewLock_);
    previewImage_ = std::move(image);
}

void OutputMirror::release(VisualsHost& host) {
    QOpenGLFunctions_4_3_Core& gl = host.gl();
    scale_.release(gl);
    readback_.release(gl);
    if (previewTexture_) gl.glDeleteTextures(1, &previewTexture_);
    if (previewFramebuffer_) gl.glDeleteFramebuffers(1, &previewFramebuffer_);
    // Zero marks them as not made, so a later `copy` would create both again.
    previewTexture_ = previewFramebuffer_ = 0;
    previewSize_ = {};
}
