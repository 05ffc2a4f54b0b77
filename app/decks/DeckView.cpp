/*
 * Builds and refreshes one deck's widgets. New inputs arrive through setInputs, which stores them
 * and rebuilds the whole child tree only if something the children were built from has changed.
 * Between rebuilds the live views call lambdas that read the stored inputs afresh, so a replaced
 * time or jump producer takes effect without new widgets. A click on the overview travels the
 * other way, through seekTime to the seek function. Either the full deck or the placeholder hangs
 * under a single content widget, which is deleted and replaced as one.
 */
#include "app/decks/DeckView.h"

#include "app/decks/DeckBadge.h"
#include "app/decks/DeckMarks.h"
#include "app/decks/DeckOverview.h"
#include "app/decks/DeckTexts.h"
#include "app/decks/EnergyChip.h"
#include "app/decks/PhaseChip.h"
#include "app/live/LiveCanvas.h"
#include "app/live/LiveText.h"
#include "app/widgets/FirstFitLayout.h"
#include "app/widgets/KeyChip.h"
#include "app/widgets/Theme.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int overviewHeight = 26;

// One line of text in one colour, cut short with an ellipsis when narrower than the text.
class LineLabel : public QWidget {
public:
    // The Ignored policy makes the layout disregard the text's width, so a long title is cut short
    // instead of widening the deck. The accessible name is set by hand because the text is only
    // painted, where a screen reader can't find it.
    LineLabel(QString text, const QFont& font, QColor color, QWidget* parent)
        : QWidget(parent), text_(std::move(text)), color_(std::move(color)) {
        setFont(font);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setAccessibleName(text_);
    }
    const QString& text() const { return text_; }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text_), metrics.height()};
    }
    QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(color_);
        painter.setFont(font());
        const QFontMetrics metrics(font());
        // The text is shortened on each paint from the present width, so the stored text stays
        // whole and reappears when the deck grows.
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text_, Qt::ElideRight, width()));
    }

private:
    QString text_;
    QColor color_;
};

// A filled rounded shape standing for a part of a deck that has no clip to show.
class Blank : public QWidget {
public:
    // A width of 0 means "as wide as the layout allows": {160, 10} is fixed both ways, while {0,
    // 26} keeps only its height and expands sideways.
    Blank(QSize size, qreal radius, QColor color, QWidget* parent)
        : QWidget(parent), size_(size), radius_(radius), color_(std::move(color)) {
        setSizePolicy(size.width() > 0 ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(size.height());
        if (size.width() > 0) setFixedWidth(size.width());
    }
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius_, radius_);
        painter.fillPath(shape, color_);
    }

private:
    QSize size_;
    qreal radius_;
    QColor color_;
};

// Works on its own copy of the colour, so passing a shared theme colour leaves that colour
// unchanged.
QColor withAlpha(QColor color, float alpha) {
    color.setAlphaF(alpha);
    return color;
}

// With an owner the layout is installed on that widget; without one the caller must add it to
// another layout, which then owns it. Margins are zeroed because a widget's top layout would
// otherwise take the style's default ones.
QBoxLayout* row(QBoxLayout::Direction direction, int spacing, QWidget* owner = nullptr) {
    auto* layout = new QBoxLayout(direction, owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

// The overview with the played mark over it; a click seeks. Clipped to a rounded rectangle.
class DeckView::OverviewArea : public QWidget {
public:
    OverviewArea(DeckView& deck, QWidget* parent) : QWidget(parent), deck_(deck) {
        setFixedHeight(overviewHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    // Children stretched over the whole area, owned through the widget tree and not by this list.
    // The area has no layout of its own, so a child missing from the list would keep its initial
    // size.
    std::vector<QWidget*> layers;

protected:
    void resizeEvent(QResizeEvent*) override {
        for (QWidget* layer : layers) layer->setGeometry(rect());
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 5, 5);
        // A mask clips the child widgets as well, which a rounded path in this widget's own
        // painting could not do. It depends on the size and so has to be made again on each
        // resize.
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
    void mousePressEvent(QMouseEvent* event) override {
        const DeckView::Inputs& inputs = deck_.inputs_;
        // Inputs are read at the time of the click, so the latest clip and seek function apply.
        // The width check keeps the division in seekTime from dividing by zero.
        if (event->button() != Qt::LeftButton || !inputs.clip || !inputs.seek || width() <= 0) return;
        inputs.seek(DeckView::seekTime(*inputs.clip, event->position().x(), width()));
    }

private:
    DeckView& deck_;
};

DeckView::DeckView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = row(QBoxLayout::TopToBottom, 0, this);
    layout->setContentsMargins(16, 14, 16, 14);
}

DeckView::~DeckView() = default;

double DeckView::time() const {
    return inputs_.time ? inputs_.time() : 0;
}

double DeckView::seekTime(const TimelineClip& clip, qreal x, qreal width) {
    // Maps the click linearly onto the clip's length. For a clip starting at 60 s with 96 bars of
    // 2 s, x = 150 on a width of 600 gives 60 + 192 * 0.25 = 108 s; x = 0 gives the clip's start.
    return ClipSpan::start(clip) + clip.barDuration * static_cast<double>(ClipSpan::lengthBars(clip)) * (x / width);
}

// Tells whether the present children still fit the new inputs. The producers are left out, since
// std::function objects can't be compared with each other. Any clip field that a child takes over
// when it is built has to be compared here, or that child would go on showing the old value.
bool DeckView::sameShape(const Inputs& inputs) const {
    if (inputs.lane != inputs_.lane || !(inputs.face == inputs_.face) || inputs.phraseBars != inputs_.phraseBars) return false;
    if (inputs.clip.has_value() != inputs_.clip.has_value()) return false;
    // Both sides agree on having a clip by now, so checking one is enough before both are
    // dereferenced.
    if (!inputs.clip) return true;
    const TimelineClip& a = *inputs.clip;
    const TimelineClip& b = *inputs_.clip;
    return a.placed == b.placed && a.next == b.next && a.barDuration == b.barDuration && a.isFirst == b.isFirst &&
           a.lane == b.lane && a.title == b.title && a.artist == b.artist && a.key == b.key && a.bpm == b.bpm &&
           a.setBPM == b.setBPM && a.energy == b.energy && a.analysis == b.analysis;
}

void DeckView::setInputs(Inputs inputs) {
    // Has to be worked out before the move below overwrites the old inputs. The built_ flag forces
    // the first build even if the first inputs equal the defaults, when there are no children yet.
    const bool same = built_ && sameShape(inputs);
    inputs_ = std::move(inputs);
    if (same) return;
    rebuild();
}

// Replaces the child tree at once. The overview pointer is cleared first because its widget dies
// with the old content; buildDeck sets it again, and after buildPlaceholder it stays null, as
// overview() promises. On the first call there is no old content, and deleting null does nothing.
void DeckView::rebuild() {
    built_ = true;
    ++builds_;
    overview_ = nullptr;
    delete content_;
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    if (inputs_.clip)
        buildDeck(*inputs_.clip);
    else
        buildPlaceholder();
    // Shown and laid out now, not on the layout's next turn: a deck switches clips within one
    // refresh.
    content_->show();
    layout()->activate();
}

// Repeats the deck's column spacing, badge position and overview height, so the parts stay in
// place when a clip arrives. It creates no live views, as those need a clip.
void DeckView::buildPlaceholder() {
    auto* column = row(QBoxLayout::TopToBottom, 8, content_);
    auto* top = row(QBoxLayout::LeftToRight, 12);
    auto* badge = new DeckBadge(inputs_.lane, false, content_);
    auto* dim = new QGraphicsOpacityEffect(badge);
    dim->setOpacity(0.6);
    badge->setGraphicsEffect(dim);
    top->addWidget(badge, 0, Qt::AlignTop);
    auto* lines = row(QBoxLayout::TopToBottom, 8);
    lines->setContentsMargins(0, 5, 0, 0);
    const QColor line = QColor::fromRgbF(1, 1, 1, 0.05f);
    // Each radius is half the bar's height, 5 for 10 and 3.5 for 7, which gives fully round ends.
    lines->addWidget(new Blank({160, 10}, 5, line, content_));
    lines->addWidget(new Blank({100, 7}, 3.5, line, content_));
    top->addLayout(lines);
    top->addStretch(1);
    column->addLayout(top);
    column->addWidget(new Blank({0, overviewHeight}, 5, withAlpha(Theme::well, 0.5f), content_));
    column->addStretch(1);
}

// The only place that leads to live views. Their lambdas dereference inputs_.clip without a check,
// which holds because sameShape reports any change between clip and no clip, and setInputs then
// deletes these views before it returns. The stretch keeps the header and overview at the top and
// pushes the details to the bottom.
void DeckView::buildDeck(const TimelineClip& clip) {
    auto* column = row(QBoxLayout::TopToBottom, 8, content_);
    column->addWidget(header(clip));
    column->addWidget(overviewArea(clip));
    column->addStretch(1);
    column->addWidget(details(clip));
}

QWidget* DeckView::header(const TimelineClip& clip) {
    auto* header = new QWidget(content_);
    auto* layout = row(QBoxLayout::LeftToRight, 12, header);
    layout->addWidget(new DeckBadge(inputs_.lane, inputs_.face.onAir, header), 0, Qt::AlignTop);

    auto* names = row(QBoxLayout::TopToBottom, 3);
    names->addWidget(new LineLabel(clip.title, Theme::font(17, QFont::DemiBold), Theme::text, header));
    names->addWidget(new LineLabel(DeckTexts::subLine(clip), Theme::font(12), Theme::secondaryText, header));
    names->addStretch(1);
    // The names take all spare width and the readout keeps its own, so a narrow deck shortens the
    // title and not the clock.
    layout->addLayout(names, 1);

    auto* readout = row(QBoxLayout::TopToBottom, 3);
    // Captures only the deck and looks up clip, face and time on each call. Capturing the clip
    // parameter by reference instead would leave a dangling reference once setInputs replaces the
    // inputs.
    const LiveText clock{26, QFont::Medium, 0, false, [this] {
                             const TimelineClip& shown = *inputs_.clip;
                             const double now = time();
                             return LiveTextView::Content{DeckTexts::clock(shown, inputs_.face, now),
                                                          DeckTexts::clockColor(shown, inputs_.face, now, inputs_.phraseBars)};
                         }};
    const LiveText state{10, QFont::ExtraBold, 0.6, true, [this] {
                             const TimelineClip& shown = *inputs_.clip;
                             const double now = time();
                             return LiveTextView::Content{
                                 DeckTexts::state(shown, inputs_.face, now, inputs_.phraseBars),
                                 DeckTexts::stateColor(shown, inputs_.face, now, inputs_.phraseBars, inputs_.lane)};
                         }};
    // Walks over pointers so that the address tells the clock from the state line when the object
    // names are given.
    for (const LiveText* text : {&clock, &state}) {
        LiveTextView* view = text->make(header);
        text->update(*view, inputs_.moment);
        view->setObjectName(text == &clock ? QStringLiteral("clock") : QStringLiteral("state"));
        readout->addWidget(view, 0, Qt::AlignRight);
    }
    readout->addStretch(1);
    layout->addLayout(readout);
    return header;
}

QWidget* DeckView::overviewArea(const TimelineClip& clip) {
    auto* area = new OverviewArea(*this, content_);
    // Sibling widgets stack in order of creation, so the overview has to be made before the played
    // mark for the mark to lie on top.
    overview_ = new DeckOverview(area);
    overview_->setClip(clip);
    const LiveCanvas<PlayedMark> mark{
        [this](QSizeF size) {
            return PlayedMark::of(*inputs_.clip, inputs_.face, time(), inputs_.pending ? inputs_.pending() : std::nullopt,
                                  size.width());
        },
        [](const PlayedMark& model, QPainter& painter, QSizeF size) { model.draw(painter, size); }};
    auto* view = mark.make(area);
    mark.update(*view, inputs_.moment);
    view->setObjectName(QStringLiteral("playedMark"));
    area->layers = {overview_, view};
    return area;
}

QWidget* DeckView::details(const TimelineClip& clip) {
    auto* details = new QWidget(content_);
    details->setObjectName(QStringLiteral("details"));
    auto* layout = row(QBoxLayout::LeftToRight, 8, details);
    if (inputs_.face.phase) layout->addWidget(new PhaseChip(*inputs_.face.phase, details));
    layout->addWidget(new KeyChip(clip.key, details));
    layout->addWidget(new EnergyChip(clip.energy, details));
    // A clip without a usable tempo of its own gets no label at all. The text is fixed when built,
    // which suffices because both tempos it comes from are compared in sameShape.
    if (const std::optional<double> stretch = DeckTexts::stretch(clip)) {
        const QString text = DeckTexts::stretchText(*stretch);
        auto* label = new QLabel(text, details);
        label->setFont(Theme::font(11));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, DeckTexts::stretchColor(*stretch));
        label->setPalette(palette);
        label->setObjectName(QStringLiteral("stretch"));
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        label->setToolTip(QCoreApplication::translate("DeckView", "Stretched %1 to the set tempo").arg(text));
        layout->addWidget(label);
    }
    auto* fit = new FirstFitLayout(details);
    fit->setObjectName(QStringLiteral("counters"));
    // Offers the counters in falling width: labelled phrase counter with bar count, phrase counter
    // without its label, bar count alone. A widget can have only one parent, so each alternative
    // gets its own instances, and object names such as "barCount" occur more than once in a deck.
    for (int alternative = 0; alternative < 3; ++alternative) {
        auto* counters = new QWidget(fit);
        auto* counterRow = row(QBoxLayout::LeftToRight, 8, counters);
        counterRow->addStretch(1);
        if (alternative < 2) counterRow->addWidget(phraseCounter(alternative == 0));
        counterRow->addWidget(barCount());
        fit->addAlternative(counters);
    }
    layout->addWidget(fit, 1);
    return details;
}

QWidget* DeckView::barCount() {
    const LiveText text{11, QFont::DemiBold, 0, false, [this] {
                            return LiveTextView::Content{DeckTexts::barCount(*inputs_.clip, inputs_.face, time()),
                                                         Theme::secondaryText};
                        }};
    // Created without a parent; the caller must add the holder to a layout installed on a widget,
    // which then adopts it.
    auto* holder = new QWidget;
    auto* layout = row(QBoxLayout::LeftToRight, 0, holder);
    // Comes on top of the row's spacing of 8, so the bar count stands 12 points from the phrase
    // counter.
    layout->addSpacing(4);
    LiveTextView* view = text.make(holder);
    text.update(*view, inputs_.moment);
    view->setObjectName(QStringLiteral("barCount"));
    layout->addWidget(view);
    holder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return holder;
}

// Returns a widget without a parent, like barCount, for the caller's layout to adopt. The phrase
// number is added only when labelled; the pips are in both forms.
QWidget* DeckView::phraseCounter(bool labeled) {
    auto* counter = new QWidget;
    counter->setObjectName(labeled ? QStringLiteral("labeledPhraseCounter") : QStringLiteral("phraseCounter"));
    counter->setToolTip(QCoreApplication::translate("DeckView", "Bars of the phrase playing, and the beat of the bar"));
    counter->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = row(QBoxLayout::LeftToRight, 8, counter);
    if (labeled) {
        const LiveText label{10, QFont::Bold, 0.6, true, [this] {
                                 return LiveTextView::Content{
                                     DeckTexts::phraseLabel(*inputs_.clip, inputs_.face, time(), inputs_.phraseBars),
                                     Theme::tertiaryText};
                             }};
        LiveTextView* view = label.make(counter);
        label.update(*view, inputs_.moment);
        view->setObjectName(QStringLiteral("phrase"));
        layout->addWidget(view);
    }
    // Length and colour are copied into the drawing function and also set the fixed size below.
    // They can't go stale, since a new phrase length or lane makes setInputs rebuild the deck.
    const std::int64_t bars = inputs_.phraseBars;
    const QColor color = Theme::deckColors[inputs_.lane == 0 ? 0 : 1];
    const LiveCanvas<PhrasePips> pips{
        [this](QSizeF) { return PhrasePips::of(*inputs_.clip, inputs_.face, time(), inputs_.phraseBars); },
        [bars, color](const PhrasePips& model, QPainter& painter, QSizeF) { model.draw(painter, bars, color); }};
    auto* view = pips.make(counter);
    pips.update(*view, inputs_.moment);
    view->setObjectName(QStringLiteral("phrasePips"));
    view->setFixedSize(static_cast<int>(PhrasePips::width(bars)), static_cast<int>(PhrasePips::height));
    layout->addWidget(view);
    return counter;
}

void DeckView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::panel);
}
