#pragma once

#include "analysis/Phase.h"

#include <QColor>
#include <QWidget>

// The song-structure phase a deck plays: its number (intro 1 … outro 6) and its name in
// capitals, in a pale tint of the phase's colour on that colour at 22 %. 18 points high; the
// width follows the text. Main thread only.
class PhaseChip : public QWidget {
public:
    explicit PhaseChip(Phase phase, QWidget* parent = nullptr);

    Phase phase() const { return phase_; }
    QString number() const;
    QString name() const;
    // White mixed a quarter of the way to the phase's colour, in OKLab.
    QColor textColor() const;
    QSize sizeHint() const override;

    // `from` mixed `fraction` of the way to `to`, interpolated in OKLab (sRGB in and out,
    // alpha mixed linearly).
    static QColor mixedInOklab(const QColor& from, const QColor& to, double fraction);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font() const;

    Phase phase_;
};
