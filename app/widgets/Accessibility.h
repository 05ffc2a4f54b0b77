#pragma once

class QAccessibleEvent;
class QAccessibleInterface;
class QObject;
class QString;

// The application's own accessible interfaces where Qt's own would hang or crash a screen
// reader's questions, one rule for every object of a kind, whichever window holds it:
// - single-line fields (also those in spin boxes and editable pickers): `AccessibleLineEdit`;
// - spin boxes, whose text questions go to their field: `AccessibleSpinBox`;
// - pickers, named by their labels rather than by the item they show: `AccessibleComboBox`;
// - text views: `AccessibleTextView`;
// - table, tree and list views (also pickers' pop-up lists and the file dialogs' views):
//   `AccessibleItemView`, and their headers as plain scroll areas;
// - every other scroll area: `AccessibleScrollArea`.
// Views with an interface of their own (release notes, live texts) install their factories
// later, so theirs are asked first. The item views' own events (focus, selection) name their
// cells by the views' numbering; every event passes through `passOn`, which names them by the
// interfaces' numbering, on its way to the platform's bridge. Ranges of text that screen
// readers ask the bridge about are brought within the text first (`AtSpiRangeGuard`),
// Shift+F10 opens a context menu where the Menu key does (`ContextMenuKey`), and a button of the
// application's own drawing shows the keyboard focus (`FocusRing`). Main thread.
namespace Accessibility {

// Installs the factory, the events' way through `passOn`, the range guard, the context-menu
// key and the focus ring, once however often it is called; after the QApplication is made, so that the factory
// is asked before Qt's own.
void install();

// The interface the factory makes for `object`, or null to leave it to Qt.
QAccessibleInterface* interfaceFor(const QString& className, QObject* object);

// Hands `event` to the platform's bridge, a cell of an item view it names renumbered
// (`AccessibleItemView::childOfViewEntry`).
void passOn(QAccessibleEvent* event);

}  // namespace Accessibility
