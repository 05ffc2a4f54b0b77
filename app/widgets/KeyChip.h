#pragma once

#include "config/CamelotKey.h"

#include <QWidget>

#include <optional>

// A key shown as a coloured chip with its Camelot text ("8A") on the key's colour. Without a
// key a `KeyChip` keeps its 36 × 18 space empty, so rows stay aligned, while a `SmallKeyChip`
// (26 × 14, for dense rows) takes no space at all. Main thread only.
class KeyChip : public QWidget {
public:
    explicit KeyChip(std::optional<CamelotKey> key = std::nullopt, QWidget* parent = nullptr);

    const std::optional<CamelotKey>& key() const { return key_; }
    void setKey(std::optional<CamelotKey> key);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<CamelotKey> key_;
};

class SmallKeyChip : public QWidget {
public:
    explicit SmallKeyChip(std::optional<CamelotKey> key = std::nullopt, QWidget* parent = nullptr);

    const std::optional<CamelotKey>& key() const { return key_; }
    void setKey(std::optional<CamelotKey> key);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<CamelotKey> key_;
};
