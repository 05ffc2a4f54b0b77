#include "app/remote/RemoteSignalSender.h"

#include <pthread.h>

RemoteSignalSender::RemoteSignalSender(RemoteSignaling client, Failed failed)
    : client_(std::move(client)), failed_(std::move(failed)), thread_([this](std::stop_token stop) { run(stop); }) {}

RemoteSignalSender::~RemoteSignalSender() { thread_.request_stop(); }

void RemoteSignalSender::post(RemoteSignal signal) {
    {
        std::lock_guard guard(lock_);
        queue_.push_back(std::move(signal));
    }
    changed_.notify_all();
}

void RemoteSignalSender::run(std::stop_token stop) {
    pthread_setname_np(pthread_self(), "Ravelmint post");
    while (true) {
        RemoteSignal signal;
        {
            std::unique_lock guard(lock_);
            if (!changed_.wait(guard, stop, [&] { return !queue_.empty(); })) return;
            signal = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            client_.send(signal, stop);
        } catch (...) {
            if (stop.stop_requested()) return;
            if (failed_) failed_(signal, std::current_exception());
        }
    }
}
