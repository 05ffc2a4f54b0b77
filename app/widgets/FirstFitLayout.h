#pragma once

#include <QWidget>

#include <vector>

// Shows the first of its alternatives whose ideal width (`sizeHint().width()`) fits its own
// width, else the last one; the others are hidden. For rows that drop less important parts
// as they narrow. The alternatives become its children, filling it. Main thread only.
class FirstFitLayout : public QWidget {
public:
    explicit FirstFitLayout(QWidget* parent = nullptr);

    // Appends an alternative, tried after those already added.
    void addAlternative(QWidget* alternative);
    const std::vector<QWidget*>& alternatives() const { return alternatives_; }
    // The alternative shown now, null without any.
    QWidget* shown() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void choose();

    std::vector<QWidget*> alternatives_;
    int shown_ = -1;
};
