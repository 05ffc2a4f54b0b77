#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace AppTest {

// The pinned test fonts (all four in fonts-dejavu-core): DejaVu Sans for the application font,
// DejaVu Sans Mono for the system's fixed-width font.
inline constexpr const char* pinnedFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"};

// The font configuration the suites render with: the pinned files alone, the generic families
// mapped onto them, and fixed rendering settings (antialiased, unhinted, no subpixel order), so
// neither another installed font nor a rule of the system's or the user's configuration
// (hinting, a preferred monospace family) can change a glyph of a screenshot.
inline QByteArray pinnedFontConfiguration(const QString& fontFolder, const QString& cacheFolder) {
    const QByteArray rendering = R"(
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="hinting" mode="assign"><bool>false</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintnone</const></edit>
    <edit name="autohint" mode="assign"><bool>false</bool></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
    <edit name="lcdfilter" mode="assign"><const>lcdnone</const></edit>)";
    return QByteArray(R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>)") + fontFolder.toHtmlEscaped().toUtf8() + R"(</dir>
  <cachedir>)" + cacheFolder.toHtmlEscaped().toUtf8() + R"(</cachedir>
  <alias binding="same"><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>
  <match target="pattern">)" + rendering + R"(
  </match>
  <match target="font">)" + rendering + R"(
  </match>
</fontconfig>
)";
}

// Points fontconfig (FONTCONFIG_FILE) at a configuration of the pinned files alone, written to a
// private folder that lives as long as the program; programs the cases start inherit it. Must
// run before the QApplication is made, which reads the configuration. False (with a message)
// when the folder cannot be written or a font file is missing.
inline bool pinFontConfiguration() {
    static std::unique_ptr<QTemporaryDir> folder;
    folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid()) {
        std::fprintf(stderr, "Cannot make a folder for the tests' font configuration: %s\n",
                     qPrintable(folder->errorString()));
        return false;
    }
    const QString fonts = folder->filePath(QStringLiteral("fonts"));
    const QString cache = folder->filePath(QStringLiteral("cache"));
    if (!QDir().mkpath(fonts) || !QDir().mkpath(cache)) return false;
    for (const char* file : pinnedFontFiles) {
        const QString source = QString::fromUtf8(file);
        if (!QFileInfo::exists(source)) {
            std::fprintf(stderr, "The pinned test font %s is missing (scripts/install-deps installs it)\n", file);
            return false;
        }
        if (!QFile::link(source, fonts + "/" + QFileInfo(source).fileName())) return false;
    }
    const QString configuration = folder->filePath(QStringLiteral("fonts.conf"));
    QFile out(configuration);
    if (!out.open(QIODevice::WriteOnly) || out.write(pinnedFontConfiguration(fonts, cache)) < 0 || !out.flush())
        return false;
    ::setenv("FONTCONFIG_FILE", QFile::encodeName(configuration).constData(), 1);
    return true;
}

// Loads the pinned fonts, makes DejaVu Sans the application font and checks that the system's
// fixed-width font is DejaVu Sans Mono; false (with a message) otherwise.
inline bool pinFont() {
    for (const char* file : pinnedFontFiles) {
        if (QFontDatabase::addApplicationFont(QString::fromUtf8(file)) < 0) {
            std::fprintf(stderr, "The pinned test font %s is missing (scripts/install-deps installs it)\n", file);
            return false;
        }
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);
    const QString fixed = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    if (fixed != QStringLiteral("DejaVu Sans Mono")) {
        std::fprintf(stderr, "The fixed-width font is %s, not the pinned DejaVu Sans Mono\n", qPrintable(fixed));
        return false;
    }
    return true;
}

}  // namespace AppTest
