/*
 * Paints the application's controls in its own colours and leaves the rest to Fusion, the base of
 * this proxy style. Each of the three overrides picks out the elements it draws itself and
 * returns, and what it does not handle falls through to `QProxyStyle`. Some controls are shared:
 * Fusion draws a slider's ticks, a scroll bar without its handle or a whole spin box, and the
 * missing part is painted over it. Edges and marks take their colours from `colors()`, most fills
 * from the option's palette, and `edgeOf` decides how a control's state shows in its boundary.
 */
#include "app/widgets/DarkStyle.h"

#include "app/widgets/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// Rounds check boxes and the slider's handle; `fieldRadius` serves fields, buttons, tabs and
// progress bars.
constexpr qreal boxRadius = 2.5;
constexpr qreal fieldRadius = 3;
// A `qreal`, so that halving it for offsets and radii stays in floating point.
constexpr qreal grooveThickness = 4;

bool enabled(const QStyleOption* option) { return option->state & QStyle::State_Enabled; }
// A disabled control does not react to the mouse, so it does not count as hovered.
bool hovered(const QStyleOption* option) { return enabled(option) && (option->state & QStyle::State_MouseOver); }

// The boundary of a control in its state; `focused` says whether it shows the focus.
QColor edgeOf(const QStyleOption* option, bool focused) {
    const DarkStyle::Colors& colors = DarkStyle::colors();
    // The order sets the priority: disabled beats focus, and focus beats hover. A focused field
    // under the mouse therefore keeps its focus colour.
    if (!enabled(option)) return colors.edgeDisabled;
    if (focused) return colors.focus;
    if (option->state & QStyle::State_MouseOver) return colors.edgeHover;
    return colors.edge;
}

// Keyboard focus that came by keyboard: buttons and boxes show it only then, as Fusion does.
bool keyboardFocus(const QStyleOption* option) {
    // Both flags are needed: the first says that the control has the focus, the second that focus
    // is to be shown for keyboard use.
    return (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_KeyboardFocusChange);
}

// `rect` inset by half a pixel, so a one-pixel pen covers whole pixels.
QRectF inner(const QRect& rect) { return QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5); }

void drawBox(QPainter* painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& edge) {
    // Saved and restored so that the pen, brush and antialiasing set here do not leak into what
    // the caller paints next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(edge, 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(rect, radius, radius);
    painter->restore();
}

void drawCheckBox(const QStyleOption* option, QPainter* painter) {
    const DarkStyle::Colors& colors = DarkStyle::colors();
    const bool on = option->state & QStyle::State_On;
    const bool partly = option->state & QStyle::State_NoChange;
    const QRectF box = inner(option->rect);
    // A marked, enabled box is filled and its edge matches the fill unless keyboard focus shows. A
    // disabled one takes the other branch even when marked, with the plain base fill and the
    // disabled edge.
    if ((on || partly) && enabled(option)) {
        drawBox(painter, box, boxRadius, colors.checked, keyboardFocus(option) ? colors.focus : colors.checked);
    } else {
        drawBox(painter, box, boxRadius, option->palette.base().color(), edgeOf(option, keyboardFocus(option)));
    }
    if (!on && !partly) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor mark = enabled(option) ? colors.mark : colors.edgeDisabled;
    // The stroke grows with the box but stays at least 1.5 wide. A rectangle 13 wide leaves a box
    // of 12 and a stroke of about 1.7; below a box width of 10.5 the minimum holds.
    painter->setPen(QPen(mark, qMax<qreal>(1.5, box.width() / 7), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal x = box.x(), y = box.y(), w = box.width(), h = box.height();
    if (partly) {
        // The partly checked state is a level dash across the middle, from 28% to 72% of the
        // width.
        painter->drawLine(QPointF(x + 0.28 * w, y + 0.5 * h), QPointF(x + 0.72 * w, y + 0.5 * h));
    } else {
        // Fractions of the box, so the tick scales with it. In a box of 12 by 12 it runs from
        // (2.9, 6.2) down to (5.0, 8.4) and up to (9.1, 3.6), y growing downwards.
        const QPointF tick[] = {{x + 0.24 * w, y + 0.52 * h}, {x + 0.42 * w, y + 0.7 * h}, {x + 0.76 * w, y + 0.3 * h}};
        painter->drawPolyline(tick, 3);
    }
    painter->restore();
}

void drawRadioButton(const QStyleOption* option, QPainter* painter) {
    const DarkStyle::Colors& colors = DarkStyle::colors();
    const bool on = option->state & QStyle::State_On;
    const QRectF circle = inner(option->rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // As with check boxes, a chosen but disabled button gets the unfilled circle; its dot is still
    // drawn below, in the disabled colour.
    if (on && enabled(option)) {
        painter->setPen(QPen(keyboardFocus(option) ? colors.focus : colors.checked, 1));
        painter->setBrush(colors.checked);
    } else {
        painter->setPen(QPen(edgeOf(option, keyboardFocus(option)), 1));
        painter->setBrush(option->palette.base());
    }
    painter->drawEllipse(circle);
    if (on) {
        // The dot is 40% as wide as the circle: a circle of 12 gives a radius of 2.4.
        const qreal radius = circle.width() * 0.2;
        painter->setPen(Qt::NoPen);
        painter->setBrush(enabled(option) ? colors.mark : colors.edgeDisabled);
        painter->drawEllipse(circle.center(), radius, radius);
    }
    painter->restore();
}

void drawButtonPanel(const QStyleOption* option, QPainter* painter) {
    // `State_On` makes a checkable button that is checked look the same as one held down.
    const bool pressed = option->state & (QStyle::State_Sunken | QStyle::State_On);
    // Null when the caller passes another kind of option; the panel is then drawn as that of a
    // button that is not the default.
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    const bool isDefault = button != nullptr && (button->features & QStyleOptionButton::DefaultButton);
    QColor fill = option->palette.button().color();
    // Pressed comes before hovered, since a button held down is usually under the mouse too. A
    // disabled button matches neither and keeps its plain fill.
    if (enabled(option) && pressed)
        fill = option->palette.midlight().color();
    else if (hovered(option))
        fill = option->palette.light().color();
    // An enabled default button wears the focus edge even without the focus, which marks it as the
    // one Enter presses.
    drawBox(painter, inner(option->rect), fieldRadius, fill, edgeOf(option, keyboardFocus(option) || (isDefault && enabled(option))));
}

void drawLineEditFrame(const QStyleOption* option, QPainter* painter, bool filled) {
    // A field being typed in shows its focus however it got it.
    const QColor edge = edgeOf(option, option->state & QStyle::State_HasFocus);
    // The frame alone is drawn with a transparent fill, so what is already painted inside it stays
    // visible.
    drawBox(painter, inner(option->rect), fieldRadius, filled ? option->palette.base().color() : QColor(Qt::transparent), edge);
}

// A tab of a bar along the top: the current one open towards its page.
void drawTopTab(const QStyleOptionTab* tab, QPainter* painter) {
    const bool selected = tab->state & QStyle::State_Selected;
    // The current tab starts 2 higher than the others and reaches 1 past its rectangle at the
    // bottom. In a rectangle from 0 to 30 it spans 0.5 to 31, and another tab 2.5 to 29.5.
    QRectF shape = QRectF(tab->rect).adjusted(0.5, selected ? 0.5 : 2.5, -0.5, selected ? 1 : -0.5);
    QPainterPath outline;
    const qreal r = fieldRadius;
    // The path starts at the bottom left, ends at the bottom right and is not closed. Filling
    // closes it by itself, but the stroke leaves the bottom side open.
    outline.moveTo(shape.bottomLeft());
    outline.lineTo(shape.left(), shape.top() + r);
    // The corner itself is the control point, which bends the line from the side into the top.
    outline.quadTo(shape.topLeft(), QPointF(shape.left() + r, shape.top()));
    outline.lineTo(shape.right() - r, shape.top());
    outline.quadTo(shape.topRight(), QPointF(shape.right(), shape.top() + r));
    outline.lineTo(shape.bottomRight());
    QColor fill = selected ? tab->palette.midlight().color() : tab->palette.button().color();
    // The current tab keeps its fill under the mouse; only the others light up.
    if (!selected && hovered(tab)) fill = tab->palette.light().color();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(outline, fill);
    painter->setPen(QPen(edgeOf(tab, false), 1));
    painter->drawPath(outline);
    // Closes the bottom of a tab that is not current, so that it looks shut off from the page.
    if (!selected) painter->drawLine(shape.bottomLeft(), shape.bottomRight());
    painter->restore();
}

}  // namespace

const DarkStyle::Colors& DarkStyle::colors() {
    // Built at the first call and shared from then on. The initialisers must stay in the order in
    // which `Colors` declares its fields, or the code does not compile.
    static const Colors made{
        .edge = Theme::controlEdge,
        .edgeHover = Theme::secondaryText,
        .edgeDisabled = Theme::controlHover,
        .focus = Theme::selection,
        .checked = Theme::selection,
        .mark = Theme::window,
        .groove = Theme::controlEdge,
        .grooveFilled = Theme::selection,
        .grooveDisabled = Theme::controlHover,
        .handle = Theme::text,
        .handleRing = Theme::window,
        .handleDisabled = Theme::tertiaryText,
        .scrollHandle = Theme::controlEdge,
        .scrollHandleHover = Theme::secondaryText,
    };
    return made;
}

// The proxy takes ownership of the Fusion style made here.
DarkStyle::DarkStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void DarkStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    // A `return` means the element is fully drawn; a `break` hands it to Fusion below.
    switch (element) {
    case PE_IndicatorCheckBox:
    case PE_IndicatorItemViewItemCheck:
        return drawCheckBox(option, painter);
    case PE_IndicatorRadioButton:
        return drawRadioButton(option, painter);
    case PE_PanelButtonCommand:
        return drawButtonPanel(option, painter);
    case PE_PanelLineEdit:
        // A field without a frame has a line width of 0 and goes to Fusion, so no box is drawn
        // round it.
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); frame && frame->lineWidth > 0)
            return drawLineEditFrame(option, painter, true);
        break;
    case PE_FrameLineEdit:
        return drawLineEditFrame(option, painter, false);
    case PE_FrameTabBarBase:
        // Only bars along the top are drawn here, the same shapes as in `drawControl`, so that
        // tabs and their base line match. Bars on the other sides are left to Fusion.
        if (const auto* base = qstyleoption_cast<const QStyleOptionTabBarBase*>(option);
            base && (base->shape == QTabBar::RoundedNorth || base->shape == QTabBar::TriangularNorth)) {
            painter->save();
            painter->setPen(QPen(colors().edge, 1));
            // `QRect::bottom()` is the last row inside, so adding 0.5 puts the line in the middle
            // of that row: a rectangle of height 30 from 0 gives 29.5. `right() + 1` is the true
            // right edge.
            painter->drawLine(QPointF(base->rect.left(), base->rect.bottom() + 0.5),
                              QPointF(base->rect.right() + 1, base->rect.bottom() + 0.5));
            painter->restore();
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void DarkStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
    switch (element) {
    case CE_TabBarTabShape:
        if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
            tab && (tab->shape == QTabBar::RoundedNorth || tab->shape == QTabBar::TriangularNorth))
            return drawTopTab(tab, painter);
        break;
    case CE_ProgressBarGroove:
        // Passes no focus, so the groove's edge shows only the disabled, hovered or plain state.
        return drawBox(painter, inner(option->rect), fieldRadius, option->palette.base().color(), edgeOf(option, false));
    case CE_FocusFrame: {
        // Around a button of the application's own drawing that has the focus (`FocusRing`),
        // just outside its edge.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(colors().focus, 2));
        painter->setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on the path, so an inset of 1 keeps the whole stroke
        // within the rectangle.
        painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 6, 6);
        painter->restore();
        return;
    }
    case CE_ProgressBarContents: {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
            // The option is const, so the bar's colour is changed in a copy; its progress, text
            // and other settings pass on as they came.
            QStyleOptionProgressBar copy = *bar;
            copy.palette.setColor(QPalette::Highlight, colors().grooveFilled);
            return QProxyStyle::drawControl(element, &copy, painter, widget);
        }
        break;
    }
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void DarkStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                   const QWidget* widget) const {
    const Colors& c = colors();
    if (control == CC_Slider) {
        if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            // Fusion draws the ticks alone, from a copy of the option cut down to that part. They
            // come first, so the groove and handle lie over them.
            if (slider->subControls & SC_SliderTickmarks) {
                QStyleOptionSlider ticks = *slider;
                ticks.subControls = SC_SliderTickmarks;
                QProxyStyle::drawComplexControl(control, &ticks, painter, widget);
            }
            const bool on = enabled(slider);
            // Both rectangles are asked of the style rather than worked out here, so the drawing
            // follows the geometry that mouse handling uses as well.
            const QRect groove = subControlRect(control, slider, SC_SliderGroove, widget);
            const QRect handle = subControlRect(control, slider, SC_SliderHandle, widget);
            const bool horizontal = slider->orientation == Qt::Horizontal;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            if (slider->subControls & SC_SliderGroove) {
                // `center()` is a whole pixel, and 0.5 more is its middle. A groove rectangle of
                // height 21 from 0 has its centre at 10, so the bar runs from 8.5 to 12.5.
                const QRectF bar = horizontal ? QRectF(groove.left(), groove.center().y() + 0.5 - grooveThickness / 2,
                                                       groove.width(), grooveThickness)
                                              : QRectF(groove.center().x() + 0.5 - grooveThickness / 2, groove.top(),
                                                       grooveThickness, groove.height());
                painter->setBrush(on ? c.groove : c.grooveDisabled);
                painter->drawRoundedRect(bar, grooveThickness / 2, grooveThickness / 2);
                // Filled from the minimum's end up to the handle.
                const QPointF middle = QRectF(handle).center();
                QRectF filled = bar;
                if (horizontal) {
                    // `upsideDown` tells which end holds the minimum: unset, a horizontal slider
                    // fills from the left. The fill stops at the handle's middle, where the handle
                    // covers its rounded end.
                    if (slider->upsideDown) filled.setLeft(middle.x()); else filled.setRight(middle.x());
                } else {
                    // Qt sets `upsideDown` for an ordinary vertical slider, whose minimum is at
                    // the bottom, so the fill then runs from the handle down.
                    if (slider->upsideDown) filled.setTop(middle.y()); else filled.setBottom(middle.y());
                }
                painter->setBrush(on ? c.grooveFilled : c.edgeDisabled);
                painter->drawRoundedRect(filled, grooveThickness / 2, grooveThickness / 2);
            }
            if (slider->subControls & SC_SliderHandle) {
                // With a pen 1 wide, an inset of 1.5 leaves one clear pixel between the ring and
                // the edge of the handle's rectangle.
                const QRectF knob = QRectF(handle).adjusted(1.5, 1.5, -1.5, -1.5);
                QColor ring = c.handleRing;
                // The ring normally has the window's colour, which sets the handle off from the
                // groove; keyboard focus replaces it.
                if (keyboardFocus(slider)) ring = c.focus;
                painter->setPen(QPen(ring, 1));
                painter->setBrush(on ? c.handle : c.handleDisabled);
                painter->drawRoundedRect(knob, boxRadius, boxRadius);
            }
            painter->restore();
            return;
        }
    }
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            QStyleOptionSlider rest = *bar;
            // Fusion draws all but the handle, which would otherwise show beneath the narrower one
            // painted here.
            rest.subControls &= ~SC_ScrollBarSlider;
            QProxyStyle::drawComplexControl(control, &rest, painter, widget);
            // The rest is already painted, so both early exits leave a complete bar without a
            // handle.
            if (!(bar->subControls & SC_ScrollBarSlider)) return;
            const QRect handle = subControlRect(control, bar, SC_ScrollBarSlider, widget);
            if (!handle.isValid()) return;
            // The mouse must be on the handle itself; over the groove or the arrows the bar is
            // hovered too, but the handle keeps its plain colour.
            const bool active = (bar->activeSubControls & SC_ScrollBarSlider) &&
                                (bar->state & (State_MouseOver | State_Sunken));
            const qreal inset = 2;
            // Slimmer across the bar than along it: a handle 14 thick is drawn 10 thick and loses
            // 1 at each end.
            const QRectF thumb = bar->orientation == Qt::Horizontal ? QRectF(handle).adjusted(1, inset, -1, -inset)
                                                                    : QRectF(handle).adjusted(inset, 1, -inset, -1);
            // Half the shorter side gives fully round ends, here 5 for a thickness of 10, even
            // when the handle is very short.
            const qreal radius = qMin(thumb.width(), thumb.height()) / 2;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            // Disabled is tested first, so a disabled bar's handle does not light up under the
            // mouse.
            painter->setBrush(!enabled(bar) ? c.edgeDisabled : active ? c.scrollHandleHover : c.scrollHandle);
            painter->drawRoundedRect(thumb, radius, radius);
            painter->restore();
            return;
        }
    }
    if (control == CC_SpinBox) {
        // Fusion's field and arrow buttons, then a boundary round both.
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        // A spin box without a frame, such as one set into another control, gets no boundary.
        if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option); spin && spin->frame) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            // Like a line edit, it shows its focus whether that came by mouse or by keyboard.
            painter->setPen(QPen(edgeOf(spin, spin->state & State_HasFocus), 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(inner(spin->rect), fieldRadius, fieldRadius);
            painter->restore();
        }
        // Fusion has already drawn this control, so falling through would paint it again over the
        // boundary.
        return;
    }
    // Reached by the other complex controls, and by a slider or scroll bar whose option is not of
    // the expected type.
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}
