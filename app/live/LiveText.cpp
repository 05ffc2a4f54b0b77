/*
 * Turns produced content into one styled line, sizes it, paints it and exposes it to assistive
 * technology. LiveText::update fills the view's fields and then calls refresh, which stores the
 * built line and its size; painting, layout and the accessible text read those stored results
 * instead of calling the producer again. The line height cache is a plain static without a lock,
 * so these calls belong on the main thread.
 */
#include "app/live/LiveText.h"

#include "app/widgets/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QPainter>

#include <cmath>
#include <mutex>

namespace {

class LiveTextAccessible : public QAccessibleWidget {
public:
    explicit LiveTextAccessible(LiveTextView* view) : QAccessibleWidget(view, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value || kind == QAccessible::Name)
            return static_cast<const LiveTextView*>(widget())->shownString();
        return QAccessibleWidget::text(kind);
    }
};

// Returning null for other objects lets Qt go on to its other accessibility factories.
QAccessibleInterface* accessibleLiveText(const QString&, QObject* object) {
    if (auto* view = dynamic_cast<LiveTextView*>(object)) return new LiveTextAccessible(view);
    return nullptr;
}

// The fitting height of a label showing `string` in `font`.
int fittingHeight(const QString& string, const QFont& font) {
    QLabel label(string);
    label.setFont(font);
    return label.sizeHint().height();
}

}  // namespace

QFont LiveTextView::StyledText::trackedFont() const {
    QFont tracked = font;
    tracked.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return tracked;
}

LiveTextView::LiveTextView(QWidget* parent) : LiveView(parent), font(QApplication::font()) {
    // The factory applies to the whole process, so only the first view installs it.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(accessibleLiveText); });
    content = [] { return Content{QString(), QColor(Qt::transparent)}; };
}

int LiveTextView::lineHeight(const QFont& font) {
    static QHash<QString, int> lineHeights;
    const QString key = font.key();
    if (const auto found = lineHeights.constFind(key); found != lineHeights.constEnd()) return *found;
    const int height = fittingHeight(QStringLiteral("0"), font);
    lineHeights.insert(key, height);
    return height;
}

int LiveTextView::emptyLineHeight() {
    static const int height = fittingHeight(QString(), QApplication::font());
    return height;
}

qreal LiveTextView::measuredWidth(const StyledText& text) {
    return QFontMetricsF(text.trackedFont()).horizontalAdvance(text.string);
}

void LiveTextView::refresh() {
    if (!content) return;
    const Content now = content();
    StyledText built{uppercase ? QLocale().toUpper(now.string) : now.string, font, tracking, now.color};  // follows the locale: shown only
    // Font, tracking and colour are compared too, so a colour change alone still repaints.
    if (text && *text == built) return;
    text = std::move(built);
    // Whether a line is measured depends on the string as given, not as upper-cased.
    const QSize measured(int(std::ceil(measuredWidth(*text))), now.string.isEmpty() ? emptyLineHeight() : lineHeight(font));
    // Widths of 41.2 and 41.7 both round up to 42, so moving between them repaints without a new
    // layout pass.
    if (measured != size_) {
        size_ = measured;
        updateGeometry();
    }
    QWidget::update();
    // Reached only after the styled line changed, so idle ticks send no notification.
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void LiveTextView::paintEvent(QPaintEvent*) {
    if (!text) return;
    QPainter painter(this);
    const QFont tracked = text->trackedFont();
    const QFontMetricsF metrics(tracked);
    painter.setFont(tracked);
    painter.setPen(text->color);
    // Elides a copy against the current width; `text` stays whole, so the accessible text is
    // complete even when the view is squeezed.
    const QString shown = metrics.elidedText(text->string, Qt::ElideRight, width());
    // The point given to drawText is the baseline, hence the offset by the rounded ascent.
    painter.drawText(QPointF(0, std::round(metrics.ascent())), shown);
}

LiveTextView* LiveText::make(QWidget* parent) const {
    auto* view = new LiveTextView(parent);
    view->setGeometry(0, 0, 0, 0);
    view->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return view;
}

void LiveText::update(LiveTextView& view, const LiveMomentProducer& moment) const {
    view.moment = moment;
    view.updatedMoment.reset();
    view.font = Theme::font(size, weight);
    view.tracking = tracking;
    view.uppercase = uppercase;
    view.content = content;
    // Must come last, because refresh reads the fields set above.
    view.refresh();
}
