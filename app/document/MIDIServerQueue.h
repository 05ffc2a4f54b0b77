#pragma once

#include "engine/SerialQueue.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// The application's one thread for its calls into the MIDI server (JACK): opening and closing
// its clients, listing ports and connecting them. A JACK server that stops answering (a
// stopped server, or one held by a stopped client under --sync) holds every call into it for
// as long as it does not answer, possibly for ever, and libjack lets no such call be given up.
// So the window never makes one: the device settings and the MIDI mappings hand theirs here
// and go on with what came of it on the main thread.
//
// Calls run one at a time, in the order they were handed in. While one has run for longer
// than `answerSeconds`, `answers()` is false and `answersChanged` says so; once it returns,
// true again (the calls handed in meanwhile then run in turn). What the owners show meanwhile
// is `notAnsweringText()`.
//
// The queue lives for the whole run: the process's end waits a bounded time for the calls
// under way (`finishCalls`); one still held inside the server then stays with it. Main thread, except where said.
class MIDIServerQueue : public QObject {
    Q_OBJECT
public:
    // How long a call may take before the server counts as not answering: far beyond what
    // listing ports or opening a client takes on a server that answers, even a busy one.
    static constexpr double answerSeconds = 2;

    // The application's queue, made on first use and never destroyed.
    static MIDIServerQueue& shared();
    // Waits, at most `seconds`, until every call handed in so far has returned; nothing when
    // the queue was never made. For the end of the process, once the queue's users have let
    // go of their clients (`release`): a process that ends while its thread is inside libjack
    // may leave JACK's per-user database (in /dev/shm) locked, and every later JACK client of
    // the user waiting for ever, and one that ends with a client open costs a JACK server
    // that waits for its clients (--sync) seconds of silence. The main thread's loop has
    // ended by then, so results that came back and were not yet handed over are handed over
    // first (their owners let go of what they hold), and what a call makes from then on is let
    // go on the queue's thread. A call held by a server that does not answer is given up on
    // after the bound. Main thread.
    static void finishCalls(double seconds);

    // Runs `work` on the queue's thread after what was handed in before; `done` then runs on
    // the main thread with its result.
    template <typename Result>
    void call(std::function<Result()> work, std::function<void(Result)> done) {
        auto result = std::make_shared<std::optional<Result>>();
        hand([work = std::move(work), result] { result->emplace(work()); },
             [done = std::move(done), result] { done(std::move(**result)); });
    }
    // Runs `work` there; nothing comes back.
    void run(std::function<void()> work);
    // Lets `held` go on the queue's thread, where its end may call the server (a JACK
    // client closes there); nothing at all for none.
    template <typename T>
    void release(std::shared_ptr<T> held) {
        if (held) run([held = std::move(held)]() mutable { held.reset(); });
    }

    // False while a call has run for longer than `answerSeconds`.
    bool answers() const { return answers_; }
    // Every call handed in has come back.
    bool isIdle() const { return outstanding_ == 0; }
    // "The JACK server does not answer." (translated)
    static QString notAnsweringText();

signals:
    void answersChanged();

private:
    MIDIServerQueue();

    // Queues `work`; `done` follows on the main thread once it ran.
    void hand(std::function<void()> work, std::function<void()> done);
    // Looks at the call under way: how long it has run.
    void check();

    // When the call under way began (steady-clock nanoseconds), 0 between calls; written on
    // the queue's thread.
    std::atomic<std::int64_t> busySince_{0};
    // Set by `finishCalls`: results are no longer handed to the main thread. Checked and set
    // under the mutex, so a result is either posted before the end's hand-over or kept back.
    std::mutex handing_;
    bool ending_ = false;
    int outstanding_ = 0;  // calls handed in whose end the main thread has not seen yet
    bool answers_ = true;
    QTimer watch_;
    SerialQueue calls_{"Ravelmint JACK"};
};
