#pragma once

#include <QWidget>

class QLabel;

// The title row of a section of the visuals form: the title upper-cased in small semibold
// letters, then a hairline rule over the rest of the width, 14 points of margin above and 2
// below. Placed as a row spanning its form column, so title and rule start at the column's
// left edge whatever indentation the form gives its other rows. Main thread.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    // `title` is shown as given, upper-cased (pass it translated).
    explicit SectionHeader(const QString& title, QWidget* parent = nullptr);

    // The text shown, upper-cased.
    QString shownTitle() const;

private:
    QLabel* title_;
};
