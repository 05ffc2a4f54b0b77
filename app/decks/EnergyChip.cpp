/*
 * Draws an energy value as a coloured chip, either as a widget or straight into a caller's
 * painter. The widget paints through the same static function, so both look alike.
 */
#include "app/decks/EnergyChip.h"

#include "app/decks/EnergyScale.h"
#include "app/widgets/Theme.h"

#include <QPainter>
#include <QPainterPath>

EnergyChip::EnergyChip(std::optional<std::int64_t> energy, QWidget* parent) : QWidget(parent), energy_(energy) {
    setFixedSize(24, 18);
}

void EnergyChip::setEnergy(std::optional<std::int64_t> energy) {
    // An unchanged value causes no repaint.
    if (energy == energy_) return;
    energy_ = energy;
    update();
}

void EnergyChip::paintEvent(QPaintEvent*) {
    if (!energy_) return;
    QPainter painter(this);
    paint(painter, QRectF(rect()), energy_);
}

void EnergyChip::paint(QPainter& painter, const QRectF& rect, std::optional<std::int64_t> energy) {
    if (!energy) return;
    // The painter may belong to a cell that goes on drawing, so its font, pen and render hints are
    // restored afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, 4, 4);
    painter.fillPath(path, energyColor(*energy));
    painter.setFont(Theme::font(10, QFont::Bold));
    painter.setPen(QColor::fromRgbF(0, 0, 0, 0.8f));
    painter.drawText(rect, Qt::AlignCenter, QString::number(*energy));
    painter.restore();
}
