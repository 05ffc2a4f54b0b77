#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

// One of the toolbar's icon toggles: the symbol alone (the title names the button for
// accessibility and is not drawn) on a 34 × 26 capsule that is filled while the toggle is on,
// with the tint at 16 % (the control colour without a tint) and transparent while off. The
// symbol is drawn in the tint (else the primary text colour) while on, in the secondary text
// colour while off. A click anywhere on the capsule runs the action. Main thread.
class ToolbarIconButton : public QAbstractButton {
public:
    static constexpr int buttonWidth = 34;
    static constexpr int buttonHeight = 26;

    ToolbarIconButton(const QString& title, const QString& symbol, std::optional<QColor> tint,
                      std::function<void()> action, QWidget* parent = nullptr);

    QString title() const { return title_; }
    void setTitle(const QString& title);
    QString symbol() const { return symbol_; }
    bool isOn() const { return isOn_; }
    void setOn(bool on);

    // The colours drawn now.
    QColor foreground() const;
    QColor fill() const;

    QSize sizeHint() const override { return {buttonWidth, buttonHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString symbol_;
    std::optional<QColor> tint_;
    bool isOn_ = false;
};
