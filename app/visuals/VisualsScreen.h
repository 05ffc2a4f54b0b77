#pragma once

#include <QRect>
#include <QString>

#include <cstdint>

// One attached screen as the visuals see it: the output picker lists it, a `display` target
// names it by `displayID`, and the full-screen output covers `geometry`.
struct VisualsScreen {
    std::uint32_t displayID = 0;  // `displayIDOf` its connector's name (Qt's QScreen::name)
    QString name;                 // as shown: the monitor's own name where it tells one
    QRect geometry;               // in the desktop's coordinates

    // The number of the screen on connector `name`: the 32-bit FNV-1a hash of the name's UTF-8
    // bytes (start 0x811c9dc5, prime 0x01000193). It is the same in every run while the screen
    // stays on its connector; it is never stored.
    static std::uint32_t displayIDOf(const QString& name);

    bool operator==(const VisualsScreen&) const = default;
};
