/*
 * Defines the palette's constants, then the functions that pick a colour or font on request. The
 * constants are built from 0 to 1 components by two small helpers during static initialisation, in
 * the order they stand here, so one that copies another has to come after it. Phase colours are
 * built afresh on each call, while key colours are unpacked from two packed tables, one per mode.
 * Nothing here changes after start-up; the font is derived anew each time from the application's
 * current one.
 */
#include "app/widgets/Theme.h"

#include <QGuiApplication>

#include <cstdint>

namespace {

QColor rgb(float red, float green, float blue, float alpha = 1) {
    return QColor::fromRgbF(red, green, blue, alpha);
}

QColor grey(float white, float alpha = 1) {
    return QColor::fromRgbF(white, white, white, alpha);
}

// Unpacks 0xRRGGBB into opaque components by dividing each byte by 255: 0x56F1DA gives red 86/255
// ≈ 0.337, green 241/255 ≈ 0.945 and blue 218/255 ≈ 0.855.
QColor hex(std::uint32_t value) {
    return QColor::fromRgbF(static_cast<float>((value >> 16) & 0xFF) / 255.0f, static_cast<float>((value >> 8) & 0xFF) / 255.0f,
                            static_cast<float>(value & 0xFF) / 255.0f, 1.0f);
}

// Indexed by the key's number − 1.
constexpr std::array<std::uint32_t, 12> camelotMinor = {0x56F1DA, 0x7DF2AA, 0xAEF589, 0xE8DAA1, 0xFDBFA7, 0xFDAFB7,
                                                        0xFDAACC, 0xF2ABE4, 0xDDB4FD, 0xBECDFD, 0x8EE4F9, 0x55F0F0};
constexpr std::array<std::uint32_t, 12> camelotMajor = {0x01EDCA, 0x3CEE81, 0x86F24F, 0xDFCA73, 0xFFA07C, 0xFF8894,
                                                        0xFF81B4, 0xEE82D9, 0xCE8FFF, 0x9FB6FF, 0x56D9F9, 0x00EBEB};

}  // namespace

const QColor Theme::background = rgb(0.075f, 0.082f, 0.098f);
const QColor Theme::ruler = rgb(0.1f, 0.11f, 0.13f);
const QColor Theme::lane = rgb(0.095f, 0.105f, 0.125f);
const QColor Theme::clip = rgb(0.13f, 0.145f, 0.17f);
const QColor Theme::selection = rgb(0.35f, 0.62f, 1);
const QColor Theme::text = grey(0.92f);
const QColor Theme::secondaryText = grey(0.58f);
const QColor Theme::waveLow = rgb(0.4f, 0.32f, 0.96f);
const QColor Theme::waveMid = rgb(0.95f, 0.31f, 0.6f, 0.88f);
const QColor Theme::waveHigh = rgb(1, 0.84f, 0.91f, 0.85f);
const QColor Theme::kick = rgb(1, 0.26f, 0.42f, 0.9f);
const QColor Theme::playhead = rgb(1, 0.84f, 0.2f);
const QColor Theme::monitor = rgb(0.25f, 0.92f, 0.82f);
const QColor Theme::swapLow = rgb(0.64f, 0.58f, 1);
const QColor Theme::swapMid = rgb(1, 0.5f, 0.74f);
const QColor Theme::swapHigh = rgb(1, 0.94f, 0.97f);
// Black at 60 % opacity, so what lies under the outline still shows through.
const QColor Theme::swapOutline = grey(0, 0.6f);
const std::array<QColor, 2> Theme::deckColors = {rgb(0.2f, 0.56f, 1), rgb(1, 0.33f, 0.45f)};
const QColor Theme::error = rgb(1, 0.271f, 0.227f);

const QColor Theme::window = rgb(0.055f, 0.06f, 0.07f);
const QColor Theme::panel = rgb(0.09f, 0.097f, 0.113f);
const QColor Theme::mixer = rgb(0.071f, 0.077f, 0.09f);
const QColor Theme::control = rgb(0.15f, 0.16f, 0.185f);
const QColor Theme::controlHover = rgb(0.19f, 0.2f, 0.23f);
const QColor Theme::field = rgb(0.122f, 0.133f, 0.153f);
const QColor Theme::well = rgb(0.133f, 0.145f, 0.169f);
// An alpha of 0.05 only tints the row's background, so the result depends on the surface painted
// beneath.
const QColor Theme::stripe = rgb(0.29f, 0.373f, 0.463f, 0.05f);
const QColor Theme::hairline = grey(1, 0.08f);
const QColor Theme::accent = rgb(1, 0.6f, 0.12f);
const QColor Theme::tertiaryText = rgb(0.43f, 0.443f, 0.47f);
const QColor Theme::controlEdge = rgb(0.44f, 0.455f, 0.48f);
const QColor Theme::selectedFill = rgb(0.21f, 0.372f, 0.6f);
const QColor Theme::play = rgb(0.3f, 0.85f, 0.4f);
// A copy, not a reference: it must stay below `deckColors`, since an earlier definition would copy
// colours not yet constructed.
const std::array<QColor, 2> Theme::decks = Theme::deckColors;

QColor Theme::color(Phase phase) {
    switch (phase) {
        case Phase::intro: return rgb(0.36f, 0.49f, 0.69f);
        case Phase::groove: return rgb(0.17f, 0.70f, 0.64f);
        case Phase::buildup: return rgb(0.95f, 0.64f, 0.23f);
        case Phase::drop: return rgb(0.91f, 0.27f, 0.37f);
        case Phase::breakdown: return rgb(0.56f, 0.42f, 0.85f);
        case Phase::outro: return rgb(0.43f, 0.48f, 0.54f);
    }
    // Reached only by a value that is none of the enumerators; it gets the same grey as the outro.
    return rgb(0.43f, 0.48f, 0.54f);
}

QColor Theme::color(const CamelotKey& key) {
    // The remainder keeps the sign of its left side in C++, so 12 is added and the remainder taken
    // again. Number 13 gives index 0, like 1; number 0 gives −1, then 11, like 12.
    const std::int64_t index = ((key.number - 1) % 12 + 12) % 12;
    const auto& table = key.mode == CamelotKey::Mode::minor ? camelotMinor : camelotMajor;
    return hex(table[static_cast<std::size_t>(index)]);
}

QFont Theme::font(qreal points, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    // Set in pixels, so the size doesn't follow the screen's logical DPI as a point size would. Qt
    // rejects pixel sizes of 0 or less, hence the minimum of 1.
    font.setPixelSize(qMax(1, qRound(points)));
    font.setWeight(weight);
    return font;
}
