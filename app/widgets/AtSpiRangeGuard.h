#pragma once

#include <QDBusVirtualObject>
#include <QPointer>

class QAccessibleInterface;
class QDBusMessage;

// Qt 6.4's AT-SPI bridge answers a screen reader's `GetRangeExtents` (the box around a range of
// a text) by asking the extents of every offset from the range's start to its end, however far
// past the text the end lies: an end of INT_MAX never ends (its counter wraps round), and any
// end in the millions holds the window for seconds. The guard stands in front of the bridge on
// the accessibility bus and brings the range within the text before the bridge sees it, which
// leaves the answer as it was; every other message goes to the bridge as it came.
//
// `install` puts it in place once the bridge has registered its objects, which happens when
// accessibility turns on (`Accessibility::install` calls it). Main thread.
class AtSpiRangeGuard final : public QDBusVirtualObject {
    Q_OBJECT
public:
    // Watches for accessibility turning on, then stands in front of the bridge. Once.
    static void install();

    // `GetRangeExtents(start, end, coordinates)` arguments of a call on `text` within its
    // characters: a start before the text from 0, an end past it at the text's end (-1, which
    // the bridge takes for the end, stays). Any other arguments stay as they are.
    static QList<QVariant> bounded(const QList<QVariant>& arguments, int characterCount);

    explicit AtSpiRangeGuard(QDBusVirtualObject* bridge, QObject* parent = nullptr);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    // Stands in front of the bridge's objects on the accessibility bus when they are there and
    // nothing stands there yet; whether it does now.
    static bool standInFront();

private:
    QPointer<QDBusVirtualObject> bridge_;
};
