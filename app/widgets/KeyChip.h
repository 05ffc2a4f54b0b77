#pragma once

#include "config/CamelotKey.h"

#include <QPainter>
#include <QWidget>

#include <optional>

// A key shown as a coloured chip with its Camelot text ("8A") centred in black at 80 % on the
// key's colour, in a rounded rectangle filling the chip. The two sizes differ in what they do
// without a key: a `KeyChip` keeps its 36 × 18 space empty, so rows stay aligned, while a
// `SmallKeyChip` (26 × 14, for dense rows) takes no space at all. Main thread only.
class KeyChipView : public QWidget {
public:
    const std::optional<CamelotKey>& key() const { return key_; }

    // Draws the chip of `key` filling `rect` with corners of `cornerRadius` (nothing without a
    // key): for cells that paint many chips without a widget each.
    static void paint(QPainter& painter, const QRectF& rect, qreal cornerRadius, const std::optional<CamelotKey>& key);

protected:
    KeyChipView(QSize size, qreal cornerRadius, std::optional<CamelotKey> key, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;

    std::optional<CamelotKey> key_;
    QSize chipSize_;

private:
    qreal cornerRadius_;
};

class KeyChip : public KeyChipView {
public:
    explicit KeyChip(std::optional<CamelotKey> key = std::nullopt, QWidget* parent = nullptr);
    void setKey(std::optional<CamelotKey> key);
    QSize sizeHint() const override { return chipSize_; }
};

class SmallKeyChip : public KeyChipView {
public:
    explicit SmallKeyChip(std::optional<CamelotKey> key = std::nullopt, QWidget* parent = nullptr);
    // Without a key the chip hides, so a layout gives it neither room nor spacing.
    void setKey(std::optional<CamelotKey> key);
    QSize sizeHint() const override { return key_ ? chipSize_ : QSize(0, 0); }
};
