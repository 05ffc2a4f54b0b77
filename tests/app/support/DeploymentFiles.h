#pragma once

#include "app/document/Identity.h"

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

// Deployment files of the test's own, in a temporary folder: a case reads these rather than
// whatever an installation put beside the build.
class DeploymentFiles {
public:
    // A row of a case's table: a deployment file's text (nullptr: none) and whether what the
    // case checks is then available.
    struct Case {
        const char* file;
        bool available;
    };

    bool valid() const { return folder_.isValid(); }

    // `text` written as the deployment file (nullptr: no file at all), then read back as the
    // program reads its installed one.
    Deployment read(const char* text) {
        const std::filesystem::path path = folder_.filePath(QStringLiteral("deployment.json")).toStdString();
        std::filesystem::remove(path);
        if (text) std::ofstream(path) << text;
        return Deployment::load(path);
    }

private:
    QTemporaryDir folder_;
};
