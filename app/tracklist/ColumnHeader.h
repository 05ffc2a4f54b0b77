#pragma once

#include <QWidget>

#include <functional>

// The strip of column titles above the track table, on the table's column grid: 18 points
// high, the titles upper-cased in bold 10-point text with 0.5 points of letter spacing, in
// the tertiary text colour; the "E" column explains itself as "Energy". Titles only: no click, sort or resize. Main thread only.
class ColumnHeader : public QWidget {
public:
    static constexpr int height = 18;

    explicit ColumnHeader(QWidget* parent = nullptr);

    // The width of the rows the titles stand over (the table's viewport); unset: the strip's own.
    std::function<int()> rowWidth;

    QSize sizeHint() const override { return {500, height}; }

    // The help text over a point of the strip ("Energy" over the "E" column), empty elsewhere.
    QString helpAt(const QPoint& point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};
