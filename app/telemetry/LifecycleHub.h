#pragma once

#include <QDBusConnection>
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

// The machine's and the application's life-cycle events in one place: the machine is about to
// sleep or has woken (logind's PrepareForSleep signal on the system bus), the application is
// about to quit (`QCoreApplication::aboutToQuit`). Handlers run on the main thread; they may
// be added and removed from any thread.
class LifecycleHub : public QObject {
    Q_OBJECT
public:
    enum class Event { willSleep, didWake, willTerminate };
    using Handler = std::function<void()>;
    using Token = std::uint64_t;

    // The application's hub on the system bus, made on first use (on the main thread, after
    // the QCoreApplication exists) and never destroyed.
    static LifecycleHub& shared();

    // Listens to logind on `bus` (no sleep events when it is not connected) and to the
    // application's quit.
    explicit LifecycleHub(const QDBusConnection& bus, QObject* parent = nullptr);

    // Registers `handler` for `event`; the token removes it.
    Token observe(Event event, Handler handler);
    // Removes a registration; an unknown token does nothing.
    void unobserve(Token token);

    // Delivers `event` to its handlers now (main thread).
    void deliver(Event event);

    // Whether the hub listens to logind's sleep signal.
    bool watchesSleep() const { return watchesSleep_; }

private slots:
    void prepareForSleep(bool start);

private:
    struct Registration {
        Event event;
        Handler handler;
    };
    mutable std::mutex lock_;
    std::map<Token, Registration> registrations_;
    Token next_ = 1;
    bool watchesSleep_ = false;
};
