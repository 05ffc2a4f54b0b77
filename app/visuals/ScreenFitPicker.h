#pragma once

#include "app/visuals/VisualsModel.h"

#include <QComboBox>

// The picker of how a framed visual meets the output's shape (the form labels it `title()`):
// "Stretch", "Fit", "Fill". The owner shows its record's fit with `setFit` whenever the
// record changes and stores the user's choice, reported by `chosen`. Main thread.
class ScreenFitPicker : public QComboBox {
    Q_OBJECT
public:
    explicit ScreenFitPicker(QWidget* parent = nullptr);

    // "Screen".
    static QString title();

    ScreenFit fit() const;
    // Shows `fit`; reports nothing.
    void setFit(ScreenFit fit);

Q_SIGNALS:
    void chosen(ScreenFit fit);
};
