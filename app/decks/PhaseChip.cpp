/*
 * Draws a phase as a rounded chip whose text colour is mixed in OKLab. For the mix, both colours
 * go from sRGB to linear light and on to OKLab, are interpolated there component by component, and
 * come back the same way. The widget's size is fixed once from the text widths, and painting
 * repeats the same font, inset and gap, so sizeHint() and paintEvent() have to change together.
 */
#include "app/decks/PhaseChip.h"

#include "app/widgets/Theme.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr qreal inset = 6;
constexpr qreal gap = 4;

using Vector = std::array<double, 3>;

// Undoes the sRGB transfer curve, which is a straight line near black and a power curve above;
// encoded() is its inverse.
double linear(double component) {
    return component <= 0.04045 ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
}

double encoded(double component) {
    // A mix can land slightly outside the sRGB range. Clamping first also keeps a negative number
    // away from the fractional power, which would give NaN.
    component = std::clamp(component, 0.0, 1.0);
    return component <= 0.0031308 ? component * 12.92 : 1.055 * std::pow(component, 1 / 2.4) - 0.055;
}

// The matrices expect linear components, so linear() has to come first. The cube root between the
// two matrices is what makes the steps perceptually even.
Vector oklab(const QColor& color) {
    const double r = linear(color.redF()), g = linear(color.greenF()), b = linear(color.blueF());
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s, 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// Runs oklab() backwards: inverse matrix, cube in place of the cube root, inverse matrix, then
// sRGB encoding. The constants of both functions belong together, and changing one set alone would
// shift even an unmixed colour.
QColor fromOklab(const Vector& lab, double alpha) {
    const double l = std::pow(lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2], 3);
    const double m = std::pow(lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2], 3);
    const double s = std::pow(lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2], 3);
    return QColor::fromRgbF(static_cast<float>(encoded(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s)),
                            static_cast<float>(encoded(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s)),
                            static_cast<float>(encoded(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)),
                            static_cast<float>(alpha));
}

}  // namespace

PhaseChip::PhaseChip(Phase phase, QWidget* parent) : QWidget(parent), phase_(phase) {
    setFixedSize(sizeHint());
}

// The number is the place in allPhases counted from one, so reordering that list renumbers the
// chips.
QString PhaseChip::number() const {
    const auto position = std::find(allPhases.begin(), allPhases.end(), phase_) - allPhases.begin();
    return QCoreApplication::translate("PhaseChip", "%1").arg(position + 1);
}

// Passes the length explicitly, so no terminating zero is needed. QString's toUpper ignores the
// locale, which keeps the name the same everywhere.
QString PhaseChip::name() const {
    return QString::fromUtf8(rawValue(phase_).data(), static_cast<qsizetype>(rawValue(phase_).size())).toUpper();
}

QColor PhaseChip::mixedInOklab(const QColor& from, const QColor& to, double fraction) {
    const Vector a = oklab(from), b = oklab(to);
    Vector mixed{};
    for (std::size_t i = 0; i < 3; ++i) mixed[i] = a[i] + (b[i] - a[i]) * fraction;
    // Alpha stays outside OKLab: from 1 to 0.6 at a fraction of 0.25 gives 0.9.
    return fromOklab(mixed, from.alphaF() + (to.alphaF() - from.alphaF()) * fraction);
}

QColor PhaseChip::textColor() const {
    return mixedInOklab(Qt::white, Theme::color(phase_), 0.25);
}

QFont PhaseChip::font() const {
    QFont font = Theme::font(10, QFont::ExtraBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return font;
}

QSize PhaseChip::sizeHint() const {
    const QFontMetricsF metrics(font());
    const qreal width = inset + metrics.horizontalAdvance(number()) + gap + metrics.horizontalAdvance(name()) + inset;
    // Rounded up, as a width of 61.2 cut to 61 could clip the last letter.
    return {static_cast<int>(std::ceil(width)), 18};
}

void PhaseChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    QColor fill = Theme::color(phase_);
    fill.setAlphaF(0.22f);
    painter.fillPath(path, fill);

    const QFont font = this->font();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    QColor text = textColor();
    const qreal numberWidth = metrics.horizontalAdvance(number());
    const QRectF row(inset, 0, width() - 2 * inset, height());
    // The number is drawn at 60 % of the text's alpha to recede behind the name; the full alpha is
    // restored below before the name is drawn.
    text.setAlphaF(text.alphaF() * 0.6f);
    painter.setPen(text);
    painter.drawText(QRectF(row.left(), row.top(), numberWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter, number());
    text.setAlphaF(textColor().alphaF());
    painter.setPen(text);
    painter.drawText(QRectF(row.left() + numberWidth + gap, row.top(), row.width() - numberWidth - gap, row.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, name());
}
