#pragma once

#include "config/FileUrl.h"
#include "set/SetLibrary.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;
class SetDocument;

// The content of one entry of the sets sidebar: an icon that tells a group, a plain set and a
// set that follows a folder apart, the entry's name, and the speaker marker of the loaded set
// at the trailing edge. Plain values; the sidebar's rows build one per entry and paint it.
struct SetLabel {
    QString name;                    // a group's folder name, a set's file name without extension
    bool isGroup = false;
    std::optional<FileUrl> folder;   // the folder the set follows
    bool isLoaded = false;

    bool operator==(const SetLabel&) const = default;

    // The label of a group or set of the library; `loaded` is the loaded set, if any.
    static SetLabel of(const SetLibrary::Item& item, const SetDocument* loaded);
    // The label of the row that stands for a loaded set lying outside the sets folder.
    static SetLabel ofLoaded(const SetDocument& loaded);

    // "folder.fill" for a set that follows a folder, else "folder" for a group, else
    // "music.note.list".
    QString symbol() const;
    // The accent colour for a followed folder, else `plain` (the list's icon colour).
    QColor symbolColor(const QColor& plain) const;
    // "Follows " and the followed folder's path; empty (no tooltip) otherwise.
    QString toolTip() const;

    // The row's layout in `box`, 4 points apart: icon, name (one line, elided), flexible space,
    // and the marker only when loaded.
    struct Layout {
        QRectF icon;
        QRectF name;
        std::optional<QRectF> marker;
    };
    Layout layout(const QRectF& box) const;
    // Paints the label into `box`: the name in `textColor`, italic when asked (the loaded-set
    // row), icons from the project's symbols.
    void paint(QPainter& painter, const QRectF& box, const QColor& textColor, const QColor& iconColor, bool italic,
               qreal devicePixelRatio) const;

    static constexpr qreal iconSize = 16;
    static constexpr qreal markerSize = 12;
    static constexpr qreal spacing = 4;
};
