#include "app/visuals/VisualsScreens.h"

#include <QGuiApplication>
#include <QScreen>

SystemScreens::SystemScreens(QObject* parent) : VisualsScreens(parent) {
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        emit changed();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &VisualsScreens::changed);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &VisualsScreens::changed);
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
}

void SystemScreens::watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &VisualsScreens::changed);
}

std::vector<VisualsScreen> SystemScreens::list() const {
    std::vector<VisualsScreen> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back({VisualsScreen::displayIDOf(screen->name()), screen->name(), screen->geometry()});
    return screens;
}

std::optional<std::uint32_t> SystemScreens::mainDisplay() const {
    if (const QScreen* primary = QGuiApplication::primaryScreen()) return VisualsScreen::displayIDOf(primary->name());
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return std::nullopt;
    return VisualsScreen::displayIDOf(screens.front()->name());
}
