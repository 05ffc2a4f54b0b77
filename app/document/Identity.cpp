/*
 * Finds the deployment file from the running program's place and loads its text members into a
 * map. A file that cannot be used gives an empty map, so a lookup finds nothing instead of
 * failing.
 */
#include "app/document/Identity.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace Identity {

std::string version() { return RAVELMINT_VERSION; }

std::filesystem::path deploymentFile() {
    // Needs the QCoreApplication to exist. A program in /opt/x/bin gives
    // /opt/x/share/ravelmint/deployment.json.
    const std::filesystem::path programFolder = QCoreApplication::applicationDirPath().toStdString();
    return programFolder.parent_path() / "share" / "ravelmint" / "deployment.json";
}

}  // namespace Identity

Deployment Deployment::load(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return Deployment();
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Text that does not parse gives a null document, so this one test covers it too.
    if (!document.isObject()) return Deployment();
    std::map<std::string, std::string> values;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString()) values.emplace(it.key().toStdString(), it.value().toString().toStdString());
    return Deployment(std::move(values));
}

const Deployment& Deployment::installed() {
    // Never destroyed, so the reference stays valid while the process exits.
    static const Deployment* deployment = new Deployment(load(Identity::deploymentFile()));
    return *deployment;
}

std::optional<std::string> Deployment::string(const std::string& key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}
