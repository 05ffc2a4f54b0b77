#pragma once

#include "config/CamelotKey.h"

#include <QPixmap>
#include <QWidget>

#include <optional>

class QLabel;
class KeyChip;

// The picture of a dragged track: its key chip beside its title and artist on a dark rounded
// plate, 34 points high, the texts at most 220 points wide and cut to one line each. Always
// drawn dark, whatever the desktop's colours. Used for drags out of the track table and the
// search results. Main thread only.
class TrackDragPreview : public QWidget {
public:
    TrackDragPreview(std::optional<CamelotKey> key, const QString& title, std::optional<QString> artist,
                     QWidget* parent = nullptr);

    // The preview rendered into a pixmap at `scale` device pixels per point.
    static QPixmap render(std::optional<CamelotKey> key, const QString& title, std::optional<QString> artist,
                          qreal scale);

    QString shownTitle() const;
    QString shownArtist() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KeyChip* chip_;
    QLabel* title_;
    QLabel* artist_;
};
