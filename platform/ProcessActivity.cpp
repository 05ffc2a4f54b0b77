#include "platform/ProcessActivity.h"

#include <dbus/dbus.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// How long logind may take to answer; the activity goes on without the lock after that.
constexpr int answerMilliseconds = 10'000;
// How often the worker looks whether the activity has ended while it waits for the answer.
constexpr int checkMilliseconds = 10;

// The first failure of the process, on standard error.
void reportOnce(const std::string& why) {
    static std::atomic<bool> reported{false};
    if (reported.exchange(true)) return;
    std::fprintf(stderr, "Ravelmint: no logind inhibitor lock, so the computer may sleep while a set plays: %s\n", why.c_str());
    std::fflush(stderr);
}

std::string described(const DBusError& error, const char* otherwise) {
    return dbus_error_is_set(&error) && error.message ? std::string(error.message) : std::string(otherwise);
}

// A private connection to the system bus at `address`, or null.
DBusConnection* openSystemBus(const std::string& address, DBusError& error) {
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
    if (bus && !dbus_bus_register(bus, &error)) {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        return nullptr;
    }
    return bus;
}

// Asks logind on the bus at `address` for the lock; the descriptor that holds it, or -1. Gives
// up when `stop` is requested, without waiting for the answer.
int inhibit(const std::string& address, const std::string& reason, const std::stop_token& stop) {
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = openSystemBus(address, error);
    if (!bus) {
        if (!stop.stop_requested()) reportOnce(described(error, "no system bus"));
        dbus_error_free(&error);
        return -1;
    }
    dbus_connection_set_exit_on_disconnect(bus, false);
    int descriptor = -1;
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.login1", "/org/freedesktop/login1",
                                                     "org.freedesktop.login1.Manager", "Inhibit");
    const char* what = "sleep:idle";
    const char* who = ProcessActivity::holder;
    const char* why = reason.c_str();
    const char* mode = "block";
    DBusPendingCall* pending = nullptr;
    if (call &&
        dbus_message_append_args(call, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING, &why, DBUS_TYPE_STRING,
                                 &mode, DBUS_TYPE_INVALID) &&
        dbus_connection_send_with_reply(bus, call, &pending, answerMilliseconds) && pending) {
        while (!dbus_pending_call_get_completed(pending) && !stop.stop_requested() &&
               dbus_connection_read_write_dispatch(bus, checkMilliseconds)) {
        }
        if (dbus_pending_call_get_completed(pending)) {
            if (DBusMessage* reply = dbus_pending_call_steal_reply(pending)) {
                if (dbus_set_error_from_message(&error, reply) ||
                    !dbus_message_get_args(reply, &error, DBUS_TYPE_UNIX_FD, &descriptor, DBUS_TYPE_INVALID)) {
                    descriptor = -1;
                    reportOnce(described(error, "logind gave no lock"));
                }
                dbus_message_unref(reply);
            }
        } else {
            dbus_pending_call_cancel(pending);
            if (!stop.stop_requested()) reportOnce("the system bus went away");
        }
    } else {
        reportOnce("the request could not be made");
    }
    if (pending) dbus_pending_call_unref(pending);
    if (call) dbus_message_unref(call);
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return descriptor;
}

// The system bus where libdbus finds it, read afresh for each activity (libdbus's own lookup
// keeps the first address it read for the process's life).
std::string systemBusAddress() {
    const char* given = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return given && *given ? std::string(given) : std::string("unix:path=/var/run/dbus/system_bus_socket");
}

}  // namespace

ProcessActivity::ProcessActivity(std::string reason)
    : worker_([this, address = systemBusAddress(), reason = std::move(reason)](std::stop_token stop) {
          descriptor_ = inhibit(address, reason, stop);
      }) {}

ProcessActivity::~ProcessActivity() {
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
    if (descriptor_ >= 0) ::close(descriptor_);
}
