/*
 * Turns logind's sleep signal and Qt's aboutToQuit into one kind of event and calls the handlers
 * registered for it. Both sources end in deliver, which copies the matching handlers under the
 * lock and runs them after releasing it, in the order they were registered. The registrations and
 * the token counter share one mutex.
 */
#include "app/telemetry/LifecycleHub.h"

#include <QCoreApplication>

#include <vector>

LifecycleHub& LifecycleHub::shared() {
    static auto* hub = new LifecycleHub(QDBusConnection::systemBus());
    return *hub;
}

LifecycleHub::LifecycleHub(const QDBusConnection& bus, QObject* parent) : QObject(parent) {
    // Connecting is not a const operation, so it goes through a copy, which refers to the same bus
    // connection.
    QDBusConnection connection = bus;
    if (connection.isConnected())
        watchesSleep_ = connection.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                           QStringLiteral("org.freedesktop.login1.Manager"),
                                           QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    if (auto* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { deliver(Event::willTerminate); });
}

LifecycleHub::Token LifecycleHub::observe(Event event, Handler handler) {
    std::lock_guard guard(lock_);
    const Token token = next_++;
    registrations_.emplace(token, Registration{event, std::move(handler)});
    return token;
}

// A handler that a running deliver has already copied is still called that one time after its
// removal.
void LifecycleHub::unobserve(Token token) {
    std::lock_guard guard(lock_);
    registrations_.erase(token);
}

void LifecycleHub::deliver(Event event) {
    std::vector<Handler> handlers;
    {
        std::lock_guard guard(lock_);
        for (const auto& [token, registration] : registrations_)
            if (registration.event == event) handlers.push_back(registration.handler);
    }
    // Outside the lock: a handler may stop its client, which removes registrations.
    for (const Handler& handler : handlers) handler();
}

void LifecycleHub::prepareForSleep(bool start) { deliver(start ? Event::willSleep : Event::didWake); }
