#pragma once

#include <QWidget>

// A deck's letter ("A" for lane 0, "B" otherwise) in the deck's colour, 34 × 34 points:
// filled when the deck is on air, outlined when it is not. Only lanes 0 and 1 are valid.
// Main thread only.
class DeckBadge : public QWidget {
public:
    DeckBadge(int lane, bool onAir, QWidget* parent = nullptr);

    int lane() const { return lane_; }
    bool onAir() const { return onAir_; }
    QString label() const;
    QSize sizeHint() const override { return {34, 34}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int lane_;
    bool onAir_;
};
