/*
 * Builds the panel: a header with the output's name, a hairline, and a scrolling column with the
 * preview, the quick controls and a button for the full settings. `PreviewBox` creates and deletes
 * the live mirror as the effect changes, and takes a new height when the output size changes. The
 * panel and the preview keep the controller in a `QPointer` and refresh themselves from its
 * signals, each reading the current state once while being built because signals report only later
 * changes.
 */
#include "app/visuals/VisualsPanel.h"

#include "app/visuals/CameraInput.h"
#include "app/visuals/EffectPicker.h"
#include "app/visuals/IntensitySlider.h"
#include "app/visuals/MirrorView.h"
#include "app/visuals/VisualsController.h"
#include "app/widgets/Caption.h"
#include "app/widgets/Theme.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int headerHeight = 30;
// Shared by the black box and the corner overlay, so that both follow the same curve.
constexpr double previewRadius = 4;

// A plain child widget paints no background of its own; auto-fill makes it paint the palette's
// Window colour. Changing a copy of the palette leaves the other colours as they were.
void fill(QWidget& widget, const QColor& colour) {
    widget.setAutoFillBackground(true);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, colour);
    widget.setPalette(palette);
}

// The panel's background over the preview's corners, so the live preview shows rounded like
// the black box.
class RoundedCorners : public QWidget {
public:
    // The overlay covers the whole preview, so mouse events have to pass through it to what lies
    // beneath.
    explicit RoundedCorners(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        QPainterPath inside;
        inside.addRoundedRect(QRectF(rect()), previewRadius, previewRadius);
        // The full rectangle minus the rounded one leaves just the four corner pieces; the middle
        // stays unpainted and the mirror shows through.
        painter.fillPath(outside.subtracted(inside), Theme::panel);
    }
};

}  // namespace

// The output's shape filled with black and, while a visual is shown, the live preview; its
// height follows its width by the output's aspect.
class VisualsPanel::PreviewBox : public QWidget {
public:
    // The size policy carries the height-for-width flag that layouts look for, alongside
    // `hasHeightForWidth`. `follow()` runs once directly because a visual may already be shown
    // when the box is made.
    PreviewBox(VisualsController& controller, QWidget* parent) : QWidget(parent), controller_(&controller) {
        setObjectName(QStringLiteral("visualsPreview"));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        follow();
        connect(&controller, &VisualsController::effectChanged, this, [this] { follow(); });
        connect(&controller, &VisualsController::outputSizeChanged, this, [this] { updateGeometry(); });
    }

    // Width over height of the output; 16 : 9 for a size that has no shape.
    double aspect() const {
        const QSizeF size = controller_ ? controller_->outputSize() : QSizeF(16, 9);
        const double ratio = size.width() / size.height();
        // A 0 × 0 size gives NaN and a zero height gives infinity; both fail the test and fall
        // back to 16 : 9, as does a ratio of 0 or less. The result is thus a safe divisor for
        // `heightForWidth`.
        return std::isfinite(ratio) && ratio > 0 ? ratio : 16.0 / 9.0;
    }

    bool hasHeightForWidth() const override { return true; }
    // For a 1920 × 1080 output, a width of 320 gives 180, and 200 gives 112.5, rounded to 113.
    int heightForWidth(int width) const override { return int(std::lround(width / aspect())); }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

    MirrorView* mirror() const { return mirror_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), previewRadius, previewRadius);
        painter.fillPath(box, Qt::black);
    }

    // The mirror and the corners are in no layout, so their geometry has to be kept equal to the
    // box by hand.
    void resizeEvent(QResizeEvent*) override {
        if (mirror_) mirror_->setGeometry(rect());
        if (corners_) corners_->setGeometry(rect());
    }

private:
    // The live preview exists only while a visual is shown.
    void follow() {
        const bool shown = controller_ && controller_->effect() != VisualsEffect::off;
        // Switching from one visual to another keeps the existing mirror; only a change between
        // off and shown goes on.
        if (shown == bool(mirror_)) return;
        if (shown) {
            mirror_ = new MirrorView(controller_->mirror(), this);
            mirror_->setGeometry(rect());
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            mirror_->show();
            corners_ = new RoundedCorners(this);
            corners_->setGeometry(rect());
            corners_->show();
            // The corners must lie above the mirror, or its square edges would cover them.
            corners_->raise();
        } else {
            // Deleting the widgets clears both `QPointer`s, which is how the next call and
            // `resizeEvent` know that there is no mirror.
            delete corners_.data();
            delete mirror_.data();
        }
    }

    QPointer<VisualsController> controller_;
    QPointer<MirrorView> mirror_;
    QPointer<RoundedCorners> corners_;
};

// A label that stays on one line and cuts its text with an ellipsis when it is too narrow.
class VisualsPanel::OneLineLabel : public QLabel {
public:
    using QLabel::QLabel;

    // A minimum width of 0 lets the layout squeeze the label below its text's width; the height
    // stays that of a `QLabel`.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        const QRect area = contentsRect();
        // The cut is made while painting, so `text()` keeps the whole name and a wider label shows
        // more of it again.
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// Child widgets belong to their Qt parents, so the plain pointers kept here need no deleting.
// `openVisualsSettings` may be empty.
VisualsPanel::VisualsPanel(VisualsController& controller, std::function<void()> openVisualsSettings, QWidget* parent)
    : QWidget(parent), controller_(&controller), openVisualsSettings_(std::move(openVisualsSettings)) {
    setObjectName(QStringLiteral("visualsPanelView"));
    fill(*this, Theme::panel);

    auto* header = new QWidget(this);
    header->setFixedHeight(headerHeight);
    QLabel* caption = makeCaption(QLocale().toUpper(tr("VFX")), 10, QFont::Black, 0.8, header);  // follows the locale: shown only
    outputName_ = new OneLineLabel(header);
    outputName_->setObjectName(QStringLiteral("outputName"));
    outputName_->setFont(Theme::font(11));
    QPalette secondary = outputName_->palette();
    secondary.setColor(QPalette::WindowText, Theme::secondaryText);
    outputName_->setPalette(secondary);
    outputName_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 12, 0);
    headerRow->setSpacing(6);
    headerRow->addWidget(caption, 0, Qt::AlignVCenter);
    headerRow->addWidget(outputName_, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    fill(*divider, Theme::hairline);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("visualsScroll"));
    scroll->setAccessibleName(tr("VFX"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width instead of its own size hint, so with no horizontal
    // bar the preview's width, and through it its height, follows the panel.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Made without a parent; `setWidget` below hands it to the scroll area, which then owns it.
    auto* content = new QWidget;
    fill(*content, Theme::panel);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(10);

    preview_ = new PreviewBox(controller, content);
    stack->addWidget(preview_);

    auto* controls = new QWidget(content);
    auto* form = new QFormLayout(controls);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(EffectPicker::title(), new EffectPicker(controller));
    new CameraInput(controller, *form);
    form->addRow(IntensitySlider::title(), new IntensitySlider(controller));
    stack->addWidget(controls);

    settingsButton_ = new QPushButton(tr("All VFX Settings…"), content);
    settingsButton_->setObjectName(QStringLiteral("allVisualsSettings"));
    connect(settingsButton_, &QPushButton::clicked, this, [this] {
        // Calling an empty `std::function` would throw, so without a callback the click does
        // nothing.
        if (openVisualsSettings_) openVisualsSettings_();
    });
    stack->addWidget(settingsButton_, 0, Qt::AlignLeft);
    // Takes up the spare height, keeping the preview and controls together at the top.
    stack->addStretch(1);
    scroll->setWidget(content);
    fill(*scroll->viewport(), Theme::panel);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(divider);
    column->addWidget(scroll, 1);

    showOutputName();
    connect(&controller, &VisualsController::targetChanged, this, &VisualsPanel::showOutputName);
    connect(&controller, &VisualsController::screensChanged, this, &VisualsPanel::showOutputName);
}

QWidget* VisualsPanel::preview() const { return preview_; }

// Null while the effect is off. The mirror is deleted when the visual is turned off, so callers
// should ask again and not hold on to the pointer.
MirrorView* VisualsPanel::mirrorView() const { return preview_->mirror(); }

// Runs once at the end of the constructor, then whenever the target or the screens change. If the
// controller is gone, the last name stays.
void VisualsPanel::showOutputName() {
    if (controller_) outputName_->setText(controller_->outputName());
}
