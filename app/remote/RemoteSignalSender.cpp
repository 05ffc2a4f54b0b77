/*
 * Hands signals from callers to one worker: `post` appends to the queue under the lock, and `run`
 * takes the oldest out and sends it with the lock released, so queueing goes on during a slow
 * post.
 */
#include "app/remote/RemoteSignalSender.h"

#include <pthread.h>

RemoteSignalSender::RemoteSignalSender(RemoteSignaling client)
    : client_(std::move(client)), thread_([this](std::stop_token stop) { run(stop); }) {}

RemoteSignalSender::~RemoteSignalSender() { thread_.request_stop(); }

void RemoteSignalSender::post(RemoteSignal signal, Failed failed) {
    {
        std::lock_guard guard(lock_);
        queue_.push_back({std::move(signal), std::move(failed)});
    }
    changed_.notify_all();
}

void RemoteSignalSender::run(std::stop_token stop) {
    pthread_setname_np(pthread_self(), "Ravelmint post");
    while (true) {
        Queued queued;
        {
            std::unique_lock guard(lock_);
            // False once a stop finds the queue empty. With signals left it is true even then, and
            // `send`, given the stopped token, throws and the handler returns.
            if (!changed_.wait(guard, stop, [&] { return !queue_.empty(); })) return;
            queued = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            client_.send(queued.signal, stop);
        } catch (...) {
            if (stop.stop_requested()) return;
            if (queued.failed) queued.failed(std::current_exception());
        }
    }
}
