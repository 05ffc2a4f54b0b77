#pragma once

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QString>

#include <cstdio>

namespace AppTest {

// The pinned test font (fonts-dejavu-core), loaded from its files so no font configuration of
// the machine can substitute another.
inline constexpr const char* pinnedFontFiles[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                                  "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};

// Loads DejaVu Sans and makes it the application font; false (with a message) when the font
// files are missing.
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
    return true;
}

}  // namespace AppTest
