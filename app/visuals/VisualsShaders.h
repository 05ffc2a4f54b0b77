#pragma once

#include <QByteArray>
#include <QOpenGLShader>
#include <QOpenGLShaderProgram>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

// The visuals' GLSL programs, built from the sources embedded as Qt resources under
// ":/visuals/shaders/". Each is built once per context that needs it.
namespace VisualsShaders {

// Where the shader texts come from: the text of a file, or none when there is no such file.
using Sources = std::function<std::optional<QByteArray>(const QString& file)>;

// The embedded sources.
Sources resources();

// One stage of a program: its shader text is the files' texts in this order, each without its
// own "#version" line, after one "#version 430 core" line and the program's defines.
struct Stage {
    QOpenGLShader::ShaderType type;
    QStringList files;
};

// The shader text of `stage` with `defines`. Throws `VisualsFailure` when a file is missing.
QByteArray text(const Stage& stage, const QByteArray& defines = {}, const Sources& sources = resources());

// Links the stages in the current context. `defines` are lines such as
// "#define HISTOGRAM_STORAGE 1\n" that every stage gets after its version line. Throws
// `VisualsFailure` naming the stage's last file with the driver's log when a shader does not
// compile, a file is missing or the program does not link.
std::unique_ptr<QOpenGLShaderProgram> program(std::initializer_list<Stage> stages, const QByteArray& defines = {},
                                               const Sources& sources = resources());

// Links the vertex and fragment shaders of these file names (for example "screen.vert",
// "present.frag") in the current context. Throws `VisualsFailure` as above.
std::unique_ptr<QOpenGLShaderProgram> program(const QString& vertexFile, const QString& fragmentFile);

}  // namespace VisualsShaders
