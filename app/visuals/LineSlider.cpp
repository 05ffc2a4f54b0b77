/*
 * Ties a slider to a setting through callbacks: an edit goes out through write, refresh brings the
 * value in through read, and the live value is only painted, as a capsule over the slider. fields_
 * is the shared state; setFields replaces it whole and then brings the name, range, label and
 * value in line, and the constructor ends in the same call. The label is a separate widget so that
 * a form can place it in its own column.
 */
#include "app/visuals/LineSlider.h"

#include "app/widgets/Symbol.h"
#include "app/widgets/Theme.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

// The title and the routes' mark, side by side.
class LineSlider::Label : public QWidget {
public:
    static constexpr int symbolSize = 12;

    explicit Label(QWidget* parent) : QWidget(parent) {
        title = new QLabel(this);
        symbol = new QWidget(this);
        symbol->setFixedSize(symbolSize, symbolSize);
        // The mark is a plain QWidget, and eventFilter paints it in place of a subclass.
        symbol->installEventFilter(this);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(title, 0, Qt::AlignVCenter);
        row->addWidget(symbol, 0, Qt::AlignVCenter);
        row->addStretch(1);
    }

    void display(const QString& text, const QString& mark) {
        title->setText(text);
        shownMark = mark;
        symbol->setVisible(!mark.isEmpty());
        symbol->update();
    }

    QLabel* title;
    QWidget* symbol;
    QString shownMark;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == symbol && event->type() == QEvent::Paint) {
            QPainter painter(symbol);
            drawSymbol(painter, shownMark, QRectF(symbol->rect()), Theme::accent, symbol->devicePixelRatioF());
            // True ends the event here, so the symbol's own paint handler does not run.
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
};

LineSlider::LineSlider(Fields fields, QWidget* parent) : FloatSlider(fields.range, fields.step, parent, fields.anchor) {
    // Made before setFields, which writes the title into it. The parameter is moved from only in
    // that call, after the base has read its range.
    label_ = new Label(parent);
    connect(this, &FloatSlider::edited, this, [this](float value) {
        if (fields_.write) fields_.write(value);
    });
    setFields(std::move(fields));
}

// The label lives beside the slider in the form; it goes with the slider.
LineSlider::~LineSlider() { delete label_.data(); }

void LineSlider::setFields(Fields fields) {
    fields_ = std::move(fields);
    setObjectName(QStringLiteral("slot%1").arg(fields_.slot));
    setAccessibleName(fields_.title);
    // The range goes in before refresh, so the value is set against the new range and not the old
    // one.
    setFloatRange(fields_.range, fields_.step, fields_.anchor);
    label_->display(fields_.title, mark(fields_.motions));
    refresh();
    update();
}

QWidget* LineSlider::label() const { return label_; }

void LineSlider::refresh() {
    if (fields_.read) setFloatValue(fields_.read());
}

void LineSlider::setLive(std::optional<float> live) {
    // An unchanged value costs no repaint.
    if (live == fields_.live) return;
    fields_.live = live;
    update();
}

QString LineSlider::mark(const std::vector<RouteMotion>& motions) {
    // One walking route is enough for this mark, even among routes that push.
    if (std::any_of(motions.begin(), motions.end(), [](RouteMotion motion) { return motion.walks(); }))
        return QStringLiteral("arrow.triangle.2.circlepath");
    if (!motions.empty()) return QStringLiteral("waveform.path");
    return {};
}

// In a slider 200 wide, a share of 0.25 lies at 0.25 × (200 − 20) + 10 = 55.
std::optional<QPointF> LineSlider::markerCentre(std::optional<float> live, ClosedRange<float> range, QSizeF size) {
    if (!live) return std::nullopt;
    // Placed as the slider places its handle, so the two meet at the same value.
    return QPointF(share(*live, range) * (size.width() - 2 * markerInset) + markerInset, size.height() * 0.5);
}

std::vector<LineSlider*> LineSlider::addRows(QFormLayout& form, std::vector<Fields> sliders) {
    std::vector<LineSlider*> made;
    for (Fields& fields : sliders) {
        auto* slider = new LineSlider(std::move(fields), form.parentWidget());
        form.addRow(slider->label(), slider);
        made.push_back(slider);
    }
    return made;
}

void LineSlider::paintEvent(QPaintEvent* event) {
    // The base paints first so that the capsule lies on top of the slider.
    FloatSlider::paintEvent(event);
    std::optional<QPointF> centre = markerCentre(fields_.live, fields_.range, QSizeF(size()));
    if (!centre) return;
    // The centre is measured from the leading edge, here the right one: 55 in a width of 200
    // becomes 145.
    if (layoutDirection() == Qt::RightToLeft) centre->setX(width() - centre->x());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::accent);
    const QRectF capsule(centre->x() - markerWidth / 2, centre->y() - markerHeight / 2, markerWidth, markerHeight);
    // A radius of half the width rounds the ends fully.
    painter.drawRoundedRect(capsule, markerWidth / 2, markerWidth / 2);
}
