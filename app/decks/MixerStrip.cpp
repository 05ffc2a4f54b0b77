/*
 * Builds the strip once in the constructor and afterwards only hands its parts new producers.
 * Document signals, setInputs() and setMonitorModeSource() all lead to rebuild(), which sets the
 * play button and badge directly and gives the clock, detail line, progress bar and crossfader
 * closures that read the time when called. Time and monitor mode both have a replaceable source
 * with the document as fallback. The document is held weakly, so reads and clicks test it first;
 * layout_ and clips_ are kept non-null because they are dereferenced without a test.
 */
#include "app/decks/MixerStrip.h"

#include "app/decks/Crossfader.h"
#include "app/decks/Mix.h"
#include "app/decks/SetProgress.h"
#include "app/document/SetDocument.h"
#include "app/inspector/TempoControl.h"
#include "app/live/LiveText.h"
#include "app/widgets/FormatDuration.h"
#include "app/widgets/Symbol.h"
#include "app/widgets/Theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shared by the local widgets and the strip, so that their texts fall under one translation
// context.
QString translated(const char* text) { return QCoreApplication::translate("MixerStrip", text); }

// Back to start: the symbol on a rounded control field.
class BackButton : public QAbstractButton {
public:
    explicit BackButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(36, 36);
        // Tab reaches it; a click leaves the keyboard where it was.
        setFocusPolicy(Qt::TabFocus);
        setToolTip(translated("Back to Start"));
        setAccessibleName(translated("Back to Start"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath field;
        field.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(field, Theme::control);
        drawSymbol(painter, QStringLiteral("backward.end.fill"), QRectF(11, 11, 14, 14), Theme::text, devicePixelRatioF());
    }
};

// The headphones shown over the transport column's top-right corner in monitor mode.
class MonitorBadge : public QWidget {
public:
    explicit MonitorBadge(QWidget* parent) : QWidget(parent) {
        setFixedSize(15, 15);
        setToolTip(translated("Monitor Mode"));
        setAccessibleName(translated("Monitor Mode"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawSymbol(painter, QStringLiteral("headphones"), QRectF(rect()), Theme::monitor, devicePixelRatioF());
    }
};

}  // namespace

MixerStrip::PlayButton::PlayButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(76, 40);
    // Tab reaches it; a click leaves the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
    setState(false, Theme::play);
}

// Tool tip and accessible name tell what a click will do, not the current state: while playing
// they say Pause. The caller chooses the accent, which is how monitor mode recolours the button.
void MixerStrip::PlayButton::setState(bool playing, const QColor& accent) {
    playing_ = playing;
    accent_ = accent;
    const QString help = playing ? translated("Pause (Space)") : translated("Play (Space)");
    setToolTip(help);
    setAccessibleName(playing ? translated("Pause") : translated("Play"));
    update();
}

QString MixerStrip::PlayButton::symbol() const {
    return playing_ ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

void MixerStrip::PlayButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath field;
    if (playing_) {
        field.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(field, accent_);
    } else {
        // A 2-point border inside the field.
        field.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
        // The stroke is centred on its path, so a 2-wide pen on a path inset by 1 covers the outer
        // 2 points without being cut at the widget's edge; radius 7 plus half the pen keeps the
        // outer corner at 8.
        painter.strokePath(field, QPen(accent_, 2));
    }
    const QPointF centre = QRectF(rect()).center();
    // On the filled field the symbol takes the window colour, since in the accent colour it would
    // vanish.
    drawSymbol(painter, symbol(), QRectF(centre.x() - 8, centre.y() - 8, 16, 16), playing_ ? Theme::window : accent_,
               devicePixelRatioF());
}

// Starts with an empty layout and an empty clip list, because the first rebuild() runs before
// setInputs() can have been called. The document must exist during construction; its later
// destruction is noticed through the QPointer.
MixerStrip::MixerStrip(SetDocument& document, LiveMomentProducer moment, QWidget* parent)
    : QWidget(parent),
      document_(&document),
      moment_(std::move(moment)),
      layout_(std::make_shared<const SetLayout>()),
      clips_(std::make_shared<const std::vector<TimelineClip>>()) {
    setFixedWidth(stripWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    // The row keeps its natural height, centred in the height the strip is given.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    outer->addStretch();
    outer->addLayout(row);
    outer->addStretch();

    column_ = new QWidget(this);
    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* transport = new QHBoxLayout;
    transport->setSpacing(10);
    back_ = new BackButton(column_);
    play_ = new PlayButton(column_);
    transport->addWidget(back_, 0, Qt::AlignVCenter);
    transport->addWidget(play_, 0, Qt::AlignVCenter);
    auto* clockColumn = new QVBoxLayout;
    clockColumn->setContentsMargins(4, 0, 0, 0);
    clockColumn->setSpacing(1);
    // Both texts are made with default styles here; rebuild() supplies the real font sizes and
    // contents.
    clock_ = LiveText{}.make(column_);
    detail_ = LiveText{}.make(column_);
    clockColumn->addWidget(clock_, 0, Qt::AlignLeft);
    clockColumn->addWidget(detail_, 0, Qt::AlignLeft);
    transport->addLayout(clockColumn);
    transport->addStretch();
    column->addLayout(transport);
    progress_ = new SetProgress(column_);
    column->addWidget(progress_);
    crossfader_ = new Crossfader(column_);
    column->addWidget(crossfader_);
    // The badge belongs to no layout, because it lies over the column's corner; eventFilter()
    // places it. It has to be created before the filter is installed, since the filter uses
    // badge_.
    badge_ = new MonitorBadge(column_);
    column_->installEventFilter(this);
    row->addWidget(column_, 1, Qt::AlignTop);

    auto* hairline = new QWidget(this);
    hairline->setFixedWidth(1);
    // A plain QWidget does not paint its palette's window colour unless it fills its background,
    // so without this the hairline would be invisible.
    hairline->setAutoFillBackground(true);
    QPalette palette = hairline->palette();
    palette.setColor(QPalette::Window, Theme::hairline);
    hairline->setPalette(palette);
    row->addWidget(hairline);

    tempo_ = new TempoControl(document, this);
    row->addWidget(tempo_, 0, Qt::AlignTop);

    // Passing this as the context object ends the connection with the strip; the test inside
    // covers the document going away first.
    connect(back_, &QAbstractButton::clicked, this, [this] {
        if (document_) document_->seek(0.0);
    });
    connect(play_, &QAbstractButton::clicked, this, [this] {
        if (document_) document_->togglePlayback();
    });
    connect(&document, &SetDocument::isPlayingChanged, this, &MixerStrip::rebuild);
    connect(&document, &SetDocument::isMonitoringChanged, this, &MixerStrip::rebuild);
    connect(&document, &SetDocument::monitorModeChanged, this, &MixerStrip::rebuild);
    connect(&document, &SetDocument::preparingChanged, this, &MixerStrip::rebuild);
    // Comes last because it touches the button, badge, texts, progress bar and crossfader created
    // above.
    rebuild();
}

MixerStrip::~MixerStrip() = default;

// Replaces all three inputs together: a field left empty returns to its default rather than
// keeping the earlier value. The live views still hold the previous layout and clips until
// rebuild() passes on the new ones.
void MixerStrip::setInputs(Inputs inputs) {
    layout_ = inputs.layout ? std::move(inputs.layout) : std::make_shared<const SetLayout>();
    clips_ = inputs.clips ? std::move(inputs.clips) : std::make_shared<const std::vector<TimelineClip>>();
    time_ = std::move(inputs.time);
    rebuild();
}

void MixerStrip::setMonitorModeSource(std::function<bool(const SetDocument&)> isOn) {
    monitorMode_ = std::move(isOn);
    rebuild();
}

// False once the document is gone, even with a replaced source. clockDetail() relies on this when
// it reads the document in its monitor branch.
bool MixerStrip::monitoring() const {
    if (!document_) return false;
    return monitorMode_ ? monitorMode_(*document_) : document_->monitorMode();
}

// An injected time source wins over the document, so the clock, detail line, progress bar and
// crossfader follow the same time.
double MixerStrip::time() const {
    if (time_) return time_();
    return document_ ? document_->transportTime() : 0;
}

// The first state that applies wins: waiting for the engine, then preparing, then monitor mode,
// then the time left. In monitor mode the clock shows the time from time(), while this line shows
// the document's current time.
QString MixerStrip::clockDetail(double time) const {
    // Play was pressed and the set waits, not moving, for the engine to answer or for the
    // track there to be ready.
    if (document_ && document_->transportWaitsForEngine()) return translated("Starting the audio engine…");
    if (document_ && document_->transportIsPreparing()) return translated("Preparing…");
    if (monitoring())
        return translated("Main %1").arg(formatDuration(document_->currentTime()));
    // Held at zero, so a time past the end does not turn into a negative remainder.
    const double remaining = std::max(layout_->duration() - time, 0.0);
    QString detail = QStringLiteral("-") + formatDuration(remaining);
    // During a transition the later of the two clips counts.
    const std::vector<TimelineClip>& clips = *clips_;
    // The test runs before the decrement, so the unsigned index goes from size - 1 down to 0 and
    // an empty list is skipped. With clips 2 and 3 of 10 both playing by index, index 3 is found
    // first and reads as track 4 of 10.
    for (std::size_t i = clips.size(); i-- > 0;) {
        if (!Mix::plays(clips[i], time)) continue;
        detail += QStringLiteral(" · ") + translated("track %1 of %2").arg(static_cast<long long>(i + 1)).arg(static_cast<long long>(clips.size()));
        break;
    }
    return detail;
}

void MixerStrip::rebuild() {
    const bool monitorMode = monitoring();
    play_->setState(document_ && document_->transportIsPlaying(), monitorMode ? Theme::monitor : Theme::play);
    badge_->setVisible(monitorMode);

    // Captures the strip rather than a time value, so a live view gets the current time at each
    // call.
    const auto time = [this] { return this->time(); };
    LiveText clock{26, QFont::Medium, 0, false, {}};
    // Monitor mode is asked again on each call, so the clock's colour does not depend on the state
    // at the time of the rebuild.
    clock.content = [this, time] {
        return LiveTextView::Content{formatDuration(time()), monitoring() ? Theme::monitor : Theme::text};
    };
    clock.update(*clock_, moment_);
    LiveText detail{11, QFont::Normal, 0, false, {}};
    detail.content = [this, time] { return LiveTextView::Content{clockDetail(time()), Theme::secondaryText}; };
    detail.update(*detail_, moment_);
    // Layout and clips are passed as shared pointers, unlike the time, so replacing them in the
    // strip reaches these views only through another rebuild().
    progress_->setInputs(layout_, time, moment_);
    crossfader_->setInputs(clips_, time, moment_);
}

void MixerStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::mixer);
}

// Keeps the badge's right edge on the column's right edge: in a column 250 wide, a badge 15 wide
// moves to x = 235. Raising it keeps it above its siblings. The event is passed on to the base
// class, not consumed, so the column still handles its own resize and show.
bool MixerStrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == column_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        badge_->move(column_->width() - badge_->width(), 0);
        badge_->raise();
    }
    return QWidget::eventFilter(watched, event);
}
