/*
 * Listens to the application's focus changes and moves one shared frame onto the newly focused
 * widget if it qualifies, else detaches it.
 */
#include "app/widgets/FocusRing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusFrame>
#include <QPointer>

namespace FocusRing {

bool drawsFor(const QWidget* widget) {
    if (qobject_cast<const QAbstractButton*>(widget) == nullptr) return false;
    // `inherits` matches subclasses too, so a button derived from QPushButton gets no ring.
    for (const char* drawsItsOwn : {"QPushButton", "QToolButton", "QCheckBox", "QRadioButton"})
        if (widget->inherits(drawsItsOwn)) return false;
    return true;
}

void install() {
    static const bool installed = [] {
        QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
            // Made again when the window it stood in has gone (it lives beside the control).
            static QPointer<QFocusFrame> frame;
            if (!drawsFor(now)) {
                // Also reached when no widget has the focus: `now` is then null and the cast in
                // `drawsFor` fails.
                if (frame) frame->setWidget(nullptr);
                return;
            }
            if (!frame) frame = new QFocusFrame(now);
            frame->setWidget(now);
        });
        return true;
    }();
    (void)installed;
}

}  // namespace FocusRing
