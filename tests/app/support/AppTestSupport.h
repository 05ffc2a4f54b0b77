#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace AppTest {

// The pinned test font (fonts-dejavu-core), loaded from its file so no font configuration of
// the machine can substitute another.
inline constexpr const char* pinnedFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* pinnedFontBoldFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Loads DejaVu Sans and makes it the application font; false (with a message) when the font
// files are missing.
inline bool pinFont() {
    for (const char* file : {pinnedFontFile, pinnedFontBoldFile}) {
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

// Runs the Qt event loop until `condition` holds or `seconds` have passed; the condition is
// asked once more at the end.
inline bool processUntil(const std::function<bool()>& condition, double seconds = 5) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the event loop for `seconds`.
inline void processFor(double seconds) {
    processUntil([] { return false; }, seconds);
}

}  // namespace AppTest
