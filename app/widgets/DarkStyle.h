#pragma once

#include <QColor>
#include <QProxyStyle>

// The application's widget style: Fusion, with the boundaries and states of the standard
// controls drawn in the theme's colours. Fusion derives its outlines from the window colour,
// which on the theme's near-black surfaces leaves an unchecked box, a field or a slider groove
// all but invisible; here every control has a boundary or fill of at least 3:1 against the
// surfaces it sits on (window, panel, field, control), and its states (hover, pressed, checked,
// focus, disabled) change that boundary or fill. Sizes and layout stay Fusion's.
class DarkStyle : public QProxyStyle {
public:
    // The colours the style draws controls with. Fills and text come from the palette, as in
    // Fusion: a button, combo box or tab at rest is `Button`, under the pointer `Light`,
    // pressed (and the current tab) `Midlight`; the inside of a box, field or progress groove
    // is `Base`.
    struct Colors {
        QColor edge;            // boundary of a control at rest
        QColor edgeHover;       // under the pointer
        QColor edgeDisabled;    // of a disabled control (dimmed, still seen)
        QColor focus;           // boundary with the keyboard focus, of a default button
        QColor checked;         // fill of a checked box or radio button
        QColor mark;            // the check mark and the radio dot, on `checked`
        QColor groove;          // a slider's groove
        QColor grooveFilled;    // its part up to the handle, and a progress bar's
        QColor grooveDisabled;
        QColor handle;          // a slider's handle
        QColor handleRing;      // around it, so it stands out on the filled part too
        QColor handleDisabled;
        QColor scrollHandle;    // a scroll bar's handle
        QColor scrollHandleHover;
    };

    // The colours, made once from `Theme` on first use.
    static const Colors& colors();

    DarkStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};
