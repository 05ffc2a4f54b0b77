#pragma once

#include "app/visuals/VisualsScreen.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <vector>

// The attached screens and the main one, for the visuals controller; tells when they change.
// The application's list comes from Qt (`SystemScreens`); tests give their own. Main thread.
class VisualsScreens : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The attached screens, in the order the system lists them.
    virtual std::vector<VisualsScreen> list() const = 0;
    // The main screen's number: the primary screen's, else the first screen's; none without
    // screens.
    virtual std::optional<std::uint32_t> mainDisplay() const = 0;

Q_SIGNALS:
    // A screen came, went or changed, or another became the main one.
    void changed();
};

// The screens Qt knows (`QGuiApplication::screens()`, the primary screen as the main one),
// reporting every screen added or removed, a change of the primary screen and a screen's new
// geometry. A screen's number comes from its connector's name; it is shown by its monitor's own
// name where the monitor tells one.
class SystemScreens : public VisualsScreens {
    Q_OBJECT
public:
    // What the system tells of an attached screen: the connector's name ("DP-1", Qt's
    // `QScreen::name`) and the monitor's maker and model as its EDID gives them (Qt's
    // `manufacturer` and `model`), empty where it gives none.
    struct Monitor {
        QString connector;
        QString manufacturer;
        QString model;
    };

    // The names shown for `monitors`, in their order: the model ("DELL U2720Q"); without one
    // the maker with the connector ("Dell Inc. (DP-1)"), a maker alone naming no monitor; else
    // the connector. Monitors that would show alike get their connectors added
    // ("DELL U2720Q (DP-2)").
    static std::vector<QString> shownNames(const std::vector<Monitor>& monitors);

    explicit SystemScreens(QObject* parent = nullptr);

    std::vector<VisualsScreen> list() const override;
    std::optional<std::uint32_t> mainDisplay() const override;

private:
    void watch(class QScreen* screen);
};
