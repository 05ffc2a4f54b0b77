/*
 * Lists Qt's screens for the visuals and turns Qt's separate screen signals into the one `changed`
 * signal. The list is read afresh at each call, so nothing here has to be kept in step with Qt.
 */
#include "app/visuals/VisualsScreens.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

SystemScreens::SystemScreens(QObject* parent) : VisualsScreens(parent) {
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        emit changed();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &VisualsScreens::changed);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &VisualsScreens::changed);
    // Screens attached before this object was made send no `screenAdded`, so their geometry is
    // watched from here.
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
}

void SystemScreens::watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &VisualsScreens::changed);
}

// Picks a name for each monitor first, then tells equal ones apart: two "DELL U2720Q" on DP-1 and
// DP-2 become "DELL U2720Q (DP-1)" and "DELL U2720Q (DP-2)".
std::vector<QString> SystemScreens::shownNames(const std::vector<Monitor>& monitors) {
    std::vector<QString> names;
    for (const Monitor& monitor : monitors) {
        const QString model = monitor.model.trimmed();
        const QString maker = monitor.manufacturer.trimmed();
        if (!model.isEmpty()) names.push_back(model);
        else if (!maker.isEmpty()) names.push_back(QStringLiteral("%1 (%2)").arg(maker, monitor.connector));
        else names.push_back(monitor.connector);
    }
    // Equal names are counted in the untouched `names`. Changed in place, the first of two twins
    // would no longer match and the second would stay bare. A name that is just the connector is
    // left alone, or it would read "DP-1 (DP-1)".
    std::vector<QString> shown = names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (std::count(names.begin(), names.end(), names[i]) > 1 && names[i] != monitors[i].connector)
            shown[i] = QStringLiteral("%1 (%2)").arg(names[i], monitors[i].connector);
    return shown;
}

std::vector<VisualsScreen> SystemScreens::list() const {
    const QList<QScreen*> system = QGuiApplication::screens();
    std::vector<Monitor> monitors;
    for (const QScreen* screen : system) monitors.push_back({screen->name(), screen->manufacturer(), screen->model()});
    const std::vector<QString> names = shownNames(monitors);
    std::vector<VisualsScreen> screens;
    for (qsizetype i = 0; i < system.size(); ++i)
        screens.push_back({VisualsScreen::displayIDOf(system[i]->name()), names[std::size_t(i)], system[i]->geometry()});
    return screens;
}

std::optional<std::uint32_t> SystemScreens::mainDisplay() const {
    if (const QScreen* primary = QGuiApplication::primaryScreen()) return VisualsScreen::displayIDOf(primary->name());
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return std::nullopt;
    return VisualsScreen::displayIDOf(screens.front()->name());
}
