#pragma once

#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

// The energy of every track of a set along the set, as up to 48 bars standing on the bottom
// edge: tracks share columns as evenly as whole numbers allow, a column's bar shows the
// rounded mean of its tracks' energies, and columns not wholly played are dimmed. Main
// thread only.
class EnergyCurve : public QWidget {
public:
    static constexpr std::size_t maximumColumns = 48;

    // One drawn bar.
    struct Bar {
        QRectF rect;
        std::int64_t level = 0;  // 1 … 10
        qreal opacity = 1;
        bool operator==(const Bar&) const = default;
    };

    explicit EnergyCurve(QWidget* parent = nullptr);

    // One entry per track in set order (absent: no energy); `playedCount` tracks from the
    // start count as played.
    void setEnergies(std::vector<std::optional<std::int64_t>> energies, std::int64_t playedCount);
    const std::vector<std::optional<std::int64_t>>& energies() const { return energies_; }
    std::int64_t playedCount() const { return playedCount_; }
    QSize sizeHint() const override { return {240, 20}; }

    // The bars for a canvas of `size`; a column whose tracks all lack an energy has none.
    static std::vector<Bar> bars(const std::vector<std::optional<std::int64_t>>& energies, std::int64_t playedCount,
                                 const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::optional<std::int64_t>> energies_;
    std::int64_t playedCount_ = 0;
};
