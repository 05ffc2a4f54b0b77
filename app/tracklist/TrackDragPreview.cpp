/*
 * Builds a small widget from a key chip and two lines of text and paints it into a pixmap for a
 * drag. The constructor lays out the parts, `paintEvent` draws the plate behind them, and the
 * static `render` makes a temporary widget, sizes it and has Qt draw it with its children.
 */
#include "app/tracklist/TrackDragPreview.h"

#include "app/widgets/KeyChip.h"
#include "app/widgets/Theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int textWidth = 220;

QLabel* line(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    // Measured with the font the label gets below, so the cut fits the drawn width. The label
    // keeps the cut text, which `shownTitle` and `shownArtist` return.
    auto* label = new QLabel(QFontMetrics(font).elidedText(text, Qt::ElideRight, textWidth), parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setMaximumWidth(textWidth);
    return label;
}

}  // namespace

TrackDragPreview::TrackDragPreview(std::optional<CamelotKey> key, const QString& title, std::optional<QString> artist,
                                   QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    chip_ = new KeyChip(std::move(key), this);
    row->addWidget(chip_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->setContentsMargins(0, 0, 0, 0);
    title_ = line(title, Theme::font(12, QFont::Medium), Theme::text, this);
    artist_ = line(artist.value_or(QString()), Theme::font(11), Theme::secondaryText, this);
    // This stretch and the one after the texts centre the two lines in the fixed height.
    texts->addStretch();
    texts->addWidget(title_);
    texts->addWidget(artist_);
    texts->addStretch();
    row->addLayout(texts);
    setFixedHeight(34);
    adjustSize();
}

QString TrackDragPreview::shownTitle() const { return title_->text(); }

QString TrackDragPreview::shownArtist() const { return artist_->text(); }

void TrackDragPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(plate, Theme::controlHover);
}

QPixmap TrackDragPreview::render(std::optional<CamelotKey> key, const QString& title, std::optional<QString> artist,
                                 qreal scale) {
    TrackDragPreview preview(std::move(key), title, std::move(artist));
    preview.ensurePolished();
    preview.adjustSize();
    QPixmap pixmap(preview.size() * scale);
    // Set before drawing, so the widget still paints in points: at scale 2 the height of 34 fills
    // 68 pixels.
    pixmap.setDevicePixelRatio(scale);
    // The plate leaves the corners unpainted; a new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    // Qualified because the static `render` hides the base class's.
    preview.QWidget::render(&pixmap);
    return pixmap;
}
