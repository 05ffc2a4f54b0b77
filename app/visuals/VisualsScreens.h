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
// geometry.
class SystemScreens : public VisualsScreens {
    Q_OBJECT
public:
    explicit SystemScreens(QObject* parent = nullptr);

    std::vector<VisualsScreen> list() const override;
    std::optional<std::uint32_t> mainDisplay() const override;

private:
    void watch(class QScreen* screen);
};
