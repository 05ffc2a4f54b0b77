#include "app/widgets/AtSpiRangeGuard.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

namespace {

// The names Qt's bridge gives its connection to the accessibility bus and the tree of its
// objects there (each object is a path below it, named by its accessible id, or "root").
const QString bridgeConnection = QStringLiteral("a11y");
const QString objectsPath = QStringLiteral("/org/a11y/atspi/accessible");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");

QAccessibleInterface* objectAt(const QString& path) {
    if (!path.startsWith(objectsPath + QLatin1Char('/'))) return nullptr;
    const QStringView name = QStringView(path).mid(objectsPath.size() + 1);
    if (name == u"root") return QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    bool isNumber = false;
    const uint id = name.toUInt(&isNumber);
    return isNumber ? QAccessible::accessibleInterface(QAccessible::Id(id)) : nullptr;
}

// The bridge registers its objects right after it turns accessibility on, within the same call.
class BridgeWatch final : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override {
        if (active) QMetaObject::invokeMethod(QCoreApplication::instance(), [] { AtSpiRangeGuard::standInFront(); }, Qt::QueuedConnection);
    }
};

}  // namespace

void AtSpiRangeGuard::install() {
    static BridgeWatch watch;
    static const bool installed = [] {
        QAccessible::installActivationObserver(&watch);
        // Turned off with the application, before the watch itself ends.
        QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] { QAccessible::removeActivationObserver(&watch); });
        return true;
    }();
    (void)installed;
}

QList<QVariant> AtSpiRangeGuard::bounded(const QList<QVariant>& arguments, int characterCount) {
    if (arguments.size() < 2) return arguments;
    bool startIsNumber = false, endIsNumber = false;
    const int start = arguments[0].toInt(&startIsNumber);
    const int end = arguments[1].toInt(&endIsNumber);
    if (!startIsNumber || !endIsNumber) return arguments;
    QList<QVariant> within = arguments;
    // Offsets outside the text have no extents, so leaving them out changes no answer.
    if (start < 0) within[0] = 0;
    if (end > characterCount) within[1] = characterCount;
    return within;
}

AtSpiRangeGuard::AtSpiRangeGuard(QDBusVirtualObject* bridge, QObject* parent) : QDBusVirtualObject(parent), bridge_(bridge) {}

QString AtSpiRangeGuard::introspect(const QString& path) const { return bridge_ ? bridge_->introspect(path) : QString(); }

bool AtSpiRangeGuard::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (bridge_.isNull()) return false;
    if (message.member() == u"GetRangeExtents" && (message.interface().isEmpty() || message.interface() == textInterface)) {
        QAccessibleInterface* object = objectAt(message.path());
        if (QAccessibleTextInterface* text = object != nullptr ? object->textInterface() : nullptr) {
            // The same message (the bridge answers its sender), its range within the text.
            QDBusMessage within = message;
            within.setArguments(bounded(message.arguments(), text->characterCount()));
            return bridge_->handleMessage(within, connection);
        }
    }
    return bridge_->handleMessage(message, connection);
}

bool AtSpiRangeGuard::standInFront() {
    QDBusConnection bus(bridgeConnection);
    if (!bus.isConnected()) return false;
    QObject* registered = bus.objectRegisteredAt(objectsPath);
    if (qobject_cast<AtSpiRangeGuard*>(registered) != nullptr) return true;
    auto* bridge = qobject_cast<QDBusVirtualObject*>(registered);
    if (bridge == nullptr) return false;
    bus.unregisterObject(objectsPath, QDBusConnection::UnregisterNode);
    // It goes with the bridge's object.
    auto* guard = new AtSpiRangeGuard(bridge, bridge);
    if (bus.registerVirtualObject(objectsPath, guard, QDBusConnection::SubPath)) return true;
    delete guard;
    bus.registerVirtualObject(objectsPath, bridge, QDBusConnection::SubPath);
    return false;
}
