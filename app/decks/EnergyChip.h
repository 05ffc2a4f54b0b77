#pragma once

#include <QPainter>
#include <QWidget>

#include <cstdint>
#include <optional>

// One track's energy as a small rounded chip: the number in black at 80 % on the energy
// colour. Always 24 × 18 points, empty without an energy, so rows line up. Main thread only.
class EnergyChip : public QWidget {
public:
    explicit EnergyChip(std::optional<std::int64_t> energy = std::nullopt, QWidget* parent = nullptr);

    const std::optional<std::int64_t>& energy() const { return energy_; }
    void setEnergy(std::optional<std::int64_t> energy);
    QSize sizeHint() const override { return {24, 18}; }

    // Draws the chip of `energy` filling `rect` (nothing without an energy): for cells that
    // paint many chips without a widget each.
    static void paint(QPainter& painter, const QRectF& rect, std::optional<std::int64_t> energy);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::int64_t> energy_;
};
