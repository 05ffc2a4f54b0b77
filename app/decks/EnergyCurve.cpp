/*
 * Draws a row of energies as a bar chart in which the bars not yet played are dimmed. setEnergies
 * stores the values and asks for a repaint; painting has bars() compute the geometry afresh for
 * the present size, then fills each bar in its level's colour.
 */
#include "app/decks/EnergyCurve.h"

#include "app/decks/EnergyScale.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

EnergyCurve::EnergyCurve(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void EnergyCurve::setEnergies(std::vector<std::optional<std::int64_t>> energies, std::int64_t playedCount) {
    energies_ = std::move(energies);
    playedCount_ = playedCount;
    update();
}

std::vector<EnergyCurve::Bar> EnergyCurve::bars(const std::vector<std::optional<std::int64_t>>& energies,
                                                std::int64_t playedCount, const QSizeF& size) {
    std::vector<Bar> result;
    const std::size_t count = energies.size();
    if (count == 0) return result;
    const std::size_t columns = std::min(count, maximumColumns);
    const qreal columnWidth = size.width() / static_cast<qreal>(columns);
    for (std::size_t column = 0; column < columns; ++column) {
        // Integer division spreads the energies over the columns without gaps or overlaps: 10
        // energies in 4 columns give the ranges 0-2, 2-5, 5-7 and 7-10, upper end excluded. There
        // are never more columns than energies, so no range is empty.
        const std::size_t lower = column * count / columns;
        const std::size_t upper = (column + 1) * count / columns;
        double sum = 0;
        int present = 0;
        for (std::size_t i = lower; i < upper; ++i) {
            if (!energies[i]) continue;
            sum += static_cast<double>(*energies[i]);
            ++present;
        }
        // A column without any known energy leaves a gap; the others keep their places.
        if (present == 0) continue;
        const auto level = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::round(sum / present)), 1, 10);
        // The added 2 keeps low bars visible: level 1 fills 3/12 of the height, level 10 all of
        // it.
        const qreal height = size.height() * static_cast<qreal>(level + 2) / 12;
        // A column counts as played only once all its energies are.
        const bool played = playedCount >= static_cast<std::int64_t>(upper);
        result.push_back({QRectF(static_cast<qreal>(column) * columnWidth, size.height() - height, columnWidth - 1, height),
                          level, played ? 1.0 : 0.45});
    }
    return result;
}

void EnergyCurve::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Bar& bar : bars(energies_, playedCount_, QSizeF(size()))) {
        QPainterPath path;
        path.addRoundedRect(bar.rect, 1, 1);
        QColor color = energyColor(bar.level);
        color.setAlphaF(static_cast<float>(bar.opacity));
        painter.fillPath(path, color);
    }
}
