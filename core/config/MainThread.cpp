#include "config/MainThread.h"

#include <deque>
#include <mutex>
#include <utility>

namespace MainThread {
namespace {

struct State {
    std::mutex mutex;
    std::function<void(Job)> poster;
    std::deque<Job> queue;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

void setPoster(std::function<void(Job)> poster) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.poster = std::move(poster);
}

void post(Job job) {
    State& s = state();
    std::function<void(Job)> poster;
    {
        std::lock_guard lock(s.mutex);
        if (!s.poster) {
            s.queue.push_back(std::move(job));
            return;
        }
        poster = s.poster;
    }
    poster(std::move(job));
}

std::size_t runPending() {
    State& s = state();
    std::size_t ran = 0;
    while (true) {
        Job job;
        {
            std::lock_guard lock(s.mutex);
            if (s.queue.empty()) return ran;
            job = std::move(s.queue.front());
            s.queue.pop_front();
        }
        job();
        ++ran;
    }
}

}  // namespace MainThread
