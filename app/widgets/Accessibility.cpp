/*
 * Puts the application's own accessible interfaces between Qt and the screen reader. Qt asks
 * `interfaceFor` when a widget's interface is first needed, and sends accessibility events through
 * `passOn`, which corrects the cell numbers of item views before the platform sees them. `install`
 * sets up both, with the other helpers.
 */
#include "app/widgets/Accessibility.h"

#include "app/widgets/AccessibleComboBox.h"
#include "app/widgets/AccessibleItemView.h"
#include "app/widgets/AccessibleLineEdit.h"
#include "app/widgets/AccessibleScrollArea.h"
#include "app/widgets/AccessibleSpinBox.h"
#include "app/widgets/AccessibleTextView.h"
#include "app/widgets/AtSpiRangeGuard.h"
#include "app/widgets/ContextMenuKey.h"
#include "app/widgets/FocusRing.h"

#include <QAbstractSpinBox>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <mutex>

namespace Accessibility {

// The order of the tests matters: a header is also an item view, and text and item views are also
// scroll areas, so the narrower class has to be tested first.
QAccessibleInterface* interfaceFor(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    if (auto* line = qobject_cast<QLineEdit*>(object)) return new AccessibleLineEdit(line);
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(object)) return new AccessibleSpinBox(spin);
    if (auto* picker = qobject_cast<QComboBox*>(object)) return new AccessibleComboBox(picker);
    if (auto* text = qobject_cast<QTextEdit*>(object)) return new AccessibleTextView<QTextEdit>(text);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(object)) return new AccessibleTextView<QPlainTextEdit>(plain);
    // A header's titles are told by its view's cells; the header itself is only an area.
    if (auto* header = qobject_cast<QHeaderView*>(object)) return new AccessibleScrollArea(header);
    if (auto* items = qobject_cast<QAbstractItemView*>(object)) return new AccessibleItemView(items);
    // A window area lists its windows, which Qt's own interface does.
    if (object->inherits("QMdiArea")) return nullptr;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(object)) return new AccessibleScrollArea(area);
    return nullptr;
}

void passOn(QAccessibleEvent* event) {
    // A negative child means that the event concerns the widget itself, so there is no cell to
    // renumber. The cast below gives null for a view with another kind of interface, whose number
    // is then left alone.
    if (event->child() >= 0)
        if (auto* view = qobject_cast<QAbstractItemView*>(event->object()))
            if (auto* items = dynamic_cast<AccessibleItemView*>(QAccessible::queryAccessibleInterface(view)))
                event->setChild(items->childOfViewEntry(event->child()));
    // With no handler of its own, Qt hands the event to the platform's bridge.
    QAccessible::installUpdateHandler(nullptr);
    // If `passOn` were still installed, this call would come straight back to it and recurse
    // without end.
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(passOn);
}

void install() {
    // A second installation would register the factory again, so later calls do nothing.
    static std::once_flag installed;
    std::call_once(installed, [] {
        QAccessible::installFactory(interfaceFor);
        QAccessible::installUpdateHandler(passOn);
        AtSpiRangeGuard::install();
        ContextMenuKey::install();
        FocusRing::install();
    });
}

}  // namespace Accessibility
