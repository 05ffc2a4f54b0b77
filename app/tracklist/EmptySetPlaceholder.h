#pragma once

#include <QWidget>

#include <functional>

class QMimeData;

// What the track list shows for a set without tracks: "Drop tracks or folders here" under a
// drop symbol, filling the pane. It takes drops of `FileDrop::types()` and lightens while a
// drag of them hovers over it. Main thread only.
class EmptySetPlaceholder : public QWidget {
public:
    explicit EmptySetPlaceholder(QWidget* parent = nullptr);

    // Called with the drop's data as soon as it lands (the drop is accepted at once).
    std::function<void(const QMimeData&)> dropped;

    bool isDropTargeted() const { return targeted_; }
    static QString title();

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool targeted);

    bool targeted_ = false;
};
