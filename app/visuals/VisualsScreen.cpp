/*
 * Turns a connector's name into the number that stands for its screen.
 */
#include "app/visuals/VisualsScreen.h"

#include <QByteArray>

std::uint32_t VisualsScreen::displayIDOf(const QString& name) {
    std::uint32_t hash = 0x811c9dc5u;
    // Going through `uint8_t` keeps bytes from 0x80 up from being sign-extended into the hash's
    // upper bits.
    for (const char byte : name.toUtf8()) hash = (hash ^ static_cast<std::uint8_t>(byte)) * 0x01000193u;
    return hash;
}
