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

// Never destroyed: threads of objects that live for the whole run (the feed link, the
// remote's loops) may still post while the program's statics are torn down.
State& state() {
    static State* s = new State;
    return *s;
}

}  // namespace

void setPoster(std::function<void(Job)> poster) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.poster = std::move(poster);
}

void post(Job job) {
    State& s = state();
    // The poster is called under the lock, so once setPoster has replaced it no thread is
    // still inside the old one (whose event loop may be about to go away).
    std::lock_guard lock(s.mutex);
    if (!s.poster) {
        s.queue.push_back(std::move(job));
        return;
    }
    s.poster(std::move(job));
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
