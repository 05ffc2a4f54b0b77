#pragma once

#include <QOpenGLShaderProgram>
#include <QString>

#include <memory>

// The visuals' GLSL programs, built from the sources embedded as Qt resources under
// ":/visuals/shaders/". Each is built once per context that needs it.
namespace VisualsShaders {

// Links the vertex and fragment shaders of these file names (for example "present.vert",
// "present.frag") in the current context. Throws `VisualsFailure` naming the file with the
// driver's log when a shader does not compile or the program does not link.
std::unique_ptr<QOpenGLShaderProgram> program(const QString& vertexFile, const QString& fragmentFile);

}  // namespace VisualsShaders
