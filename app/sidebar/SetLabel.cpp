/*
 * Turns a library entry or the loaded document into a plain label, and draws that label. The two
 * factories fill the fields; symbol, colour and tooltip derive from them, and paint places
 * everything through layout, so geometry is worked out in one place.
 */
#include "app/sidebar/SetLabel.h"

#include "app/document/SetDocument.h"
#include "app/widgets/Symbol.h"
#include "app/widgets/Theme.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>

namespace {

// A set's file name without its extension.
QString baseName(const FileUrl& url) {
    const std::string name = url.lastPathComponent();
    const std::string extension = url.pathExtension();
    // The extra 1 drops the dot: "a.b.txt" has 7 characters and the extension 3, so the first 3
    // remain, "a.b".
    return QString::fromStdString(extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1));
}

}  // namespace

SetLabel SetLabel::of(const SetLibrary::Item& item, const SetDocument* loaded) {
    SetLabel label;
    label.name = item.isGroup() ? QString::fromStdString(item.url.lastPathComponent()) : baseName(item.url);
    label.isGroup = item.isGroup();
    label.folder = item.folder;
    // The null test must come before the dereference; a group is not marked loaded whatever the
    // document.
    label.isLoaded = !item.isGroup() && loaded && loaded->fileURL().isSameFile(item.url);
    return label;
}

SetLabel SetLabel::ofLoaded(const SetDocument& loaded) {
    SetLabel label;
    label.name = baseName(loaded.fileURL());
    if (loaded.folder()) label.folder = loaded.folder()->url;
    label.isLoaded = true;
    return label;
}

QString SetLabel::symbol() const {
    if (folder) return QStringLiteral("folder.fill");
    if (isGroup) return QStringLiteral("folder");
    return QStringLiteral("music.note.list");
}

QColor SetLabel::symbolColor(const QColor& plain) const { return folder ? Theme::accent : plain; }

QString SetLabel::toolTip() const {
    if (!folder) return {};
    return QCoreApplication::translate("SetLabel", "Follows %1").arg(QString::fromStdString(folder->path()));
}

SetLabel::Layout SetLabel::layout(const QRectF& box) const {
    Layout made;
    const qreal middle = box.center().y();
    made.icon = QRectF(box.left(), middle - iconSize / 2, iconSize, iconSize);
    qreal right = box.right();
    if (isLoaded) {
        made.marker = QRectF(right - markerSize, middle - markerSize / 2, markerSize, markerSize);
        // In a box 200 wide and 24 high the icon spans x 0 to 16. Loaded, the marker takes 188 to
        // 200 and the name 20 to 184; otherwise the name runs to 200.
        right -= markerSize + spacing;
    }
    const qreal left = made.icon.right() + spacing;
    // A box too narrow for the icons gives the name zero width instead of a negative one.
    made.name = QRectF(left, box.top(), std::max<qreal>(0, right - left), box.height());
    return made;
}

void SetLabel::paint(QPainter& painter, const QRectF& box, const QColor& textColor, const QColor& iconColor, bool italic,
                     qreal devicePixelRatio) const {
    const Layout parts = layout(box);
    drawSymbol(painter, symbol(), parts.icon, symbolColor(iconColor), devicePixelRatio);
    QFont font = painter.font();
    font.setItalic(italic);
    painter.save();
    painter.setFont(font);
    painter.setPen(textColor);
    // Measured with the same font that draws, italic included, so the elided text fits its
    // rectangle.
    const QString shown = QFontMetricsF(font).elidedText(name, Qt::ElideRight, parts.name.width());
    painter.drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter.restore();
    if (parts.marker) drawSymbol(painter, QStringLiteral("speaker.wave.2.fill"), *parts.marker, Theme::accent, devicePixelRatio);
}
