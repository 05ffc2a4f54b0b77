#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <functional>

// A square icon button: the icon of `symbol` (an SVG drawn for the project, ":/icons/<symbol>.svg")
// in `tint`, or in `Theme::tertiaryText` while disabled, on a rounded field that lightens
// under the pointer. `title` is not shown; it names the button for accessibility. A click
// runs `action`. Main thread only.
class IconButton : public QAbstractButton {
public:
    IconButton(const QString& title, const QString& symbol, const QColor& tint, qreal size, std::function<void()> action,
               QWidget* parent = nullptr);

    QString title() const { return title_; }
    QString symbol() const { return symbol_; }
    QColor tint() const { return tint_; }
    // For buttons whose look follows a setting (a pane toggle's title and tint).
    void setTitle(const QString& title);
    void setTint(const QColor& tint);
    bool hovering() const { return hovering_; }

    // The colour the icon is drawn in now.
    QColor foreground() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QString title_;
    QString symbol_;
    QColor tint_;
    qreal size_;
    std::function<void()> action_;
    bool hovering_ = false;
};
