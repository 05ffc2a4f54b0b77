#include "app/visuals/VisualsShaders.h"

#include "app/visuals/VisualsFailure.h"

#include <QCoreApplication>
#include <QFile>

namespace {

std::string failureText(const QString& file, const QString& log) {
    return QCoreApplication::translate("VisualsShaders", "The visuals shader “%1” did not build: %2")
        .arg(file, log.trimmed())
        .toStdString();
}

// The text of `file` without its version line.
QByteArray piece(const QString& file, const VisualsShaders::Sources& sources, const QString& named) {
    const std::optional<QByteArray> text = sources(file);
    if (!text) throw VisualsFailure(failureText(named, QStringLiteral("no such shader: %1").arg(file)));
    QByteArray body;
    for (const QByteArray& line : text->split('\n'))
        if (!line.trimmed().startsWith("#version")) body += line + '\n';
    return body;
}

}  // namespace

namespace VisualsShaders {

QByteArray text(const Stage& stage, const QByteArray& defines, const Sources& sources) {
    const QString named = stage.files.isEmpty() ? QString() : stage.files.back();
    QByteArray made = "#version 430 core\n" + defines;
    for (const QString& file : stage.files) made += piece(file, sources, named);
    return made;
}

Sources resources() {
    return [](const QString& file) -> std::optional<QByteArray> {
        QFile source(QStringLiteral(":/visuals/shaders/") + file);
        if (!source.open(QIODevice::ReadOnly)) return std::nullopt;
        return source.readAll();
    };
}

std::unique_ptr<QOpenGLShaderProgram> program(std::initializer_list<Stage> stages, const QByteArray& defines,
                                               const Sources& sources) {
    auto made = std::make_unique<QOpenGLShaderProgram>();
    QString last;
    for (const Stage& stage : stages) {
        if (!stage.files.isEmpty()) last = stage.files.back();
        if (!made->addShaderFromSourceCode(stage.type, text(stage, defines, sources)))
            throw VisualsFailure(failureText(last, made->log()));
    }
    if (!made->link()) throw VisualsFailure(failureText(last, made->log()));
    return made;
}

std::unique_ptr<QOpenGLShaderProgram> program(const QString& vertexFile, const QString& fragmentFile) {
    return program({{QOpenGLShader::Vertex, {vertexFile}}, {QOpenGLShader::Fragment, {fragmentFile}}});
}

}  // namespace VisualsShaders
