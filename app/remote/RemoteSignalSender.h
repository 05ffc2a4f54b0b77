#pragma once

#include "app/remote/RemoteSignaling.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

// Posts the host's signals through a signalling client one at a time, in the order they were
// queued, from a thread of its own ("Ravelmint post"), so a WebRTC thread can hand them over
// without waiting for the network. A post that fails (the service's refusal or error status,
// or no answer: `RemoteSignaling::send`) is handed to its own `failed` on that thread and the
// next one goes on; nothing is posted again. Destroying the sender drops what still waits,
// cancels the post under way and waits for the thread; nothing dropped or cancelled so counts
// as failed.
class RemoteSignalSender {
public:
    using Failed = std::function<void(std::exception_ptr)>;

    explicit RemoteSignalSender(RemoteSignaling client);
    ~RemoteSignalSender();
    RemoteSignalSender(const RemoteSignalSender&) = delete;
    RemoteSignalSender& operator=(const RemoteSignalSender&) = delete;

    // Queues one signal; `failed` (if any) is called should it not reach the service. Any
    // thread, never waits.
    void post(RemoteSignal signal, Failed failed = {});

private:
    struct Queued {
        RemoteSignal signal;
        Failed failed;
    };
    void run(std::stop_token stop);

    const RemoteSignaling client_;
    std::mutex lock_;
    std::condition_variable_any changed_;
    std::deque<Queued> queue_;
    std::jthread thread_;  // last: it stops and is joined before the rest goes
};
