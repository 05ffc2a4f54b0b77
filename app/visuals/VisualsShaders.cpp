/*
 * Builds a shader program from two embedded GLSL files, vertex before fragment, then links it.
 * Each step that fails throws with the file's name and a reason, so a caller never receives a
 * half-built program.
 */
#include "app/visuals/VisualsShaders.h"

#include "app/visuals/VisualsFailure.h"

#include <QCoreApplication>
#include <QFile>

namespace {

std::string failureText(const QString& file, const QString& log) {
    // The two-argument `arg` fills both places in one pass, so a "%1" inside the driver's log
    // stays as it is.
    return QCoreApplication::translate("VisualsShaders", "The visuals shader “%1” did not build: %2")
        .arg(file, log.trimmed())
        .toStdString();
}

void addShader(QOpenGLShaderProgram& program, QOpenGLShader::ShaderType type, const QString& file) {
    QFile source(QStringLiteral(":/visuals/shaders/") + file);
    if (!source.open(QIODevice::ReadOnly)) throw VisualsFailure(failureText(file, QStringLiteral("no such shader")));
    if (!program.addShaderFromSourceCode(type, source.readAll())) throw VisualsFailure(failureText(file, program.log()));
}

}  // namespace

namespace VisualsShaders {

std::unique_ptr<QOpenGLShaderProgram> program(const QString& vertexFile, const QString& fragmentFile) {
    auto program = std::make_unique<QOpenGLShaderProgram>();
    addShader(*program, QOpenGLShader::Vertex, vertexFile);
    addShader(*program, QOpenGLShader::Fragment, fragmentFile);
    // A link error concerns both shaders, but the message names the fragment file only.
    if (!program->link()) throw VisualsFailure(failureText(fragmentFile, program->log()));
    return program;
}

}  // namespace VisualsShaders
