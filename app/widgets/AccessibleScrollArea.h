#pragma once

#include <QAccessibleWidget>
#include <QWidgetList>

class QAbstractScrollArea;

// What screen readers are told of a scroll area that is neither a text nor an item view: its
// children are the area that scrolls (the viewport), the scroll bars that show and the corner
// widget, and a child asked for by an index outside them is none. Made by
// `Accessibility::install`'s factory. Main thread.
class AccessibleScrollArea : public QAccessibleWidget {
public:
    explicit AccessibleScrollArea(QAbstractScrollArea* area);

    bool isValid() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    QWidgetList children() const;
};
