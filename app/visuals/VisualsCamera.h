#pragma once

#include <QString>

// One camera the terrain can use, as the camera picker lists it and `deviceID` names it.
struct VisualsCamera {
    QString id;    // the system's unique id of the camera, the same while it stays plugged in
    QString name;  // its description, for the picker

    bool operator==(const VisualsCamera&) const = default;
};
