/*
 * Sets up the offscreen context the visuals draw with. `make` checks for a global share context,
 * creates the surface and then the context, verifies what the driver really delivered, makes it
 * current and resolves the functions. Any step that fails throws a `VisualsFailure` with a
 * translated sentence, and the half-made host is destroyed on the way out.
 */
#include "app/visuals/VisualsHost.h"

#include "app/visuals/VisualsFailure.h"

#include <QCoreApplication>
#include <QOpenGLFunctions_4_3_Core>
#include <QOpenGLVersionFunctionsFactory>

namespace {

std::string text(const char* key) { return QCoreApplication::translate("VisualsHost", key).toStdString(); }

}  // namespace

QSurfaceFormat VisualsHost::format() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(4, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    return format;
}

// The constructor is private, so `std::make_unique` could not be used here.
std::unique_ptr<VisualsHost> VisualsHost::make() {
    std::unique_ptr<VisualsHost> host(new VisualsHost);
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (!shared || !shared->isValid())
        throw VisualsFailure(text("The visuals need OpenGL 4.3, but this system offers no OpenGL for the application."));
    host->surface_.setFormat(format());
    host->surface_.create();
    host->context_.setFormat(format());
    // Must come before `create()`, which is when sharing is set up.
    host->context_.setShareContext(shared);
    if (!host->context_.create() || !host->surface_.isValid())
        throw VisualsFailure(text("The visuals need OpenGL 4.3, but no OpenGL context could be made."));
    // `create()` may succeed with less than was asked for, so the context's actual format is
    // checked. Versions compare as pairs, major first: 4.1 is refused, 4.6 passes. Sharing is
    // checked too, since without it other contexts could not read the textures.
    const QSurfaceFormat made = host->context_.format();
    if (made.version() < qMakePair(4, 3) || made.profile() != QSurfaceFormat::CoreProfile ||
        !QOpenGLContext::areSharing(&host->context_, shared))
        throw VisualsFailure(QCoreApplication::translate("VisualsHost", "The visuals need OpenGL 4.3 core; this system offers OpenGL %1.%2.")
                                 .arg(made.majorVersion())
                                 .arg(made.minorVersion())
                                 .toStdString());
    // The functions are resolved for a context that is current, so this comes first.
    host->makeCurrent();
    host->gl_ = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_4_3_Core>(&host->context_);
    if (!host->gl_) throw VisualsFailure(text("The visuals need OpenGL 4.3, but its functions could not be resolved."));
    return host;
}

// Lets go of the context only if it is current on this thread; another context that is current
// here stays so. The members then go in reverse order, the context before its surface.
VisualsHost::~VisualsHost() {
    if (QOpenGLContext::currentContext() == &context_) context_.doneCurrent();
}

void VisualsHost::makeCurrent() {
    if (!context_.makeCurrent(&surface_)) throw VisualsFailure(text("The visuals could not use their OpenGL context."));
}
