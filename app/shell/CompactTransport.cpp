/*
 * Shows a play/pause button and an elapsed/total readout for one document. refresh() asks the
 * document for its state and updates both, while the timer renews only the text, so a play state
 * changed elsewhere reaches the button at the next refresh(). The timer runs only between the show
 * and hide events. Both child widgets are local to this code, hence the casts where they are used.
 */
#include "app/shell/CompactTransport.h"

#include "app/document/SetDocument.h"
#include "app/widgets/FormatDuration.h"
#include "app/widgets/Symbol.h"
#include "app/widgets/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>

#include <utility>

namespace {

// The play/pause symbol alone, in the colour the transport gives it.
class PlayButton final : public QAbstractButton {
public:
    explicit PlayButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(28, 26);
        // Tab reaches it; a click leaves the keyboard where it was.
        setFocusPolicy(Qt::TabFocus);
    }

    // The symbol names what a click will do, so a playing document shows pause. The text set here
    // is not painted, as paintEvent() draws the symbol alone.
    void present(bool playing, bool monitoring) {
        symbol_ = playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
        color_ = monitoring ? Theme::monitor : Theme::text;
        const QString title = playing ? QObject::tr("Pause") : QObject::tr("Play");
        setText(title);
        setAccessibleName(title);
        setToolTip(playing ? QObject::tr("Pause (Space)") : QObject::tr("Play (Space)"));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        constexpr qreal side = 14;
        // Centres the 14 by 14 square: in the fixed 28 by 26 button its corner is at (7, 6).
        drawSymbol(painter, symbol_, QRectF((width() - side) / 2, (height() - side) / 2, side, side), color_,
                   devicePixelRatioF());
    }

private:
    QString symbol_ = QStringLiteral("play.fill");
    QColor color_ = Theme::text;
};

// The time readout, drawn in the secondary text colour whatever the style's palette says.
class Readout final : public QWidget {
public:
    explicit Readout(QWidget* parent) : QWidget(parent) {
        setFont(Theme::font(12));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }

    QString text() const { return text_; }
    void setText(const QString& text) {
        // The timer often brings the same text again, which then costs neither a layout nor a
        // repaint.
        if (text == text_) return;
        text_ = text;
        // The width is fixed to sizeHint(), which follows the text, so the layout has to ask for
        // it again.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // Counts the same margins that paintEvent() takes off, so the text has its full width.
        return {leading + metrics.horizontalAdvance(text_) + trailing, metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(Theme::secondaryText);
        painter.drawText(rect().adjusted(leading, 0, -trailing, 0), Qt::AlignVCenter | Qt::AlignLeft, text_);
    }

private:
    static constexpr int leading = 2;
    static constexpr int trailing = 12;
    QString text_;
};

}  // namespace

CompactTransport::CompactTransport(std::function<bool()> monitorMode, QWidget* parent)
    : QWidget(parent), monitorMode_(std::move(monitorMode)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    button_ = new PlayButton(this);
    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (document_) document_->togglePlayback();
        // Shows the new state at once, since the timer does not touch the button.
        refresh();
    });
    row->addWidget(button_);
    readout_ = new Readout(this);
    row->addWidget(readout_);
    timer_.setInterval(readoutInterval);
    connect(&timer_, &QTimer::timeout, this, &CompactTransport::updateReadout);
    refresh();
}

void CompactTransport::setDocument(SetDocument* document) {
    document_ = document;
    refresh();
}

void CompactTransport::setDuration(double seconds) {
    duration_ = seconds;
    updateReadout();
}

void CompactTransport::refresh() {
    const bool playing = document_ && document_->transportIsPlaying();
    // The callback is tested before the call because an empty std::function throws when called.
    static_cast<PlayButton*>(button_)->present(playing, document_ && monitorMode_ && monitorMode_());
    updateReadout();
}

QString CompactTransport::readout() const {
    // Without a document the time reads 0, but the total stays the last one set.
    const double time = document_ ? document_->transportTime() : 0;
    return formatDuration(time) + QStringLiteral(" / ") + formatDuration(duration_);
}

void CompactTransport::updateReadout() { static_cast<Readout*>(readout_)->setText(readout()); }

void CompactTransport::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The text may be stale from the time spent hidden, and the timer's first tick is a whole
    // interval away.
    updateReadout();
    timer_.start();
}

void CompactTransport::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}
