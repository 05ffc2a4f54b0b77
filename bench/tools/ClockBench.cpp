// clock-bench: the engine's MIDI clock as a drum machine following it hears it, on a loaded
// machine.
//
//     scripts/with-midi scripts/with-audio --realtime build/bench/clock-bench [--minutes M] [--busy N] [--pauses P]
//                                                                             [--engine PATH]
//
// Synthesizes a set of kick-and-chord tracks at 126 BPM, has the engine program send its MIDI
// clock to a JACK client of this program, plays the set from its start for M minutes (default
// 10) beside N busy processes (default 16), then pauses it: one Start and one Stop are asked
// for. Then, with the busy processes gone, it plays on and pauses P more times (default 5),
// finding where each pause's Stop lands against the moment the main sink's monitor falls
// silent. Each of these plays starts from a bar line, where its sound begins and its Start
// goes, so the Start's offset from the sound shows what the recording's own timing adds to
// every such measure. --engine runs another build of the engine program (to compare two
// builds). Prints one JSON line:
//   - "starts", "stops": Starts and Stops received during the long play, "unrequested" those
//     not asked for (target: 0);
//   - "clocks": clocks received, "missing": those a steady clock would have sent between its
//     Start and its Stop but that never came, "maxGapMs": the longest time between two clocks,
//     "lateOver5ms" and "maxLateMs": clocks that came that much after their beat's tick
//     (counted from the Start at the set tempo);
//   - "dropouts": runs of 2 ms or more of exact silence in the recording while the set plays;
//   - "stopMinusSoundMs": for each pause (the long play's first), the Stop's time minus the
//     moment the sound stopped (target: the same as the Start's, within a few milliseconds);
//   - "startMinusSoundMs": for each play from a bar line, the Start's time minus the moment the
//     sound began.
#include "LongRun.h"
#include "SilenceWatch.h"

#include "core/engine/midi/JackPeer.h"
#include "fixtures/BusyLoad.h"
#include "platform/Decimal.h"
#include "platform/JackMidiClient.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>

namespace {

constexpr double setBPM = 126;
constexpr double tickSeconds = 60.0 / setBPM / 24;

// Watches the main sink's monitor: when the sound last stopped and last began after 50 ms or
// more of silence, and the gaps while watching is on.
class MonitorWatch {
public:
    MonitorWatch()
        : recording_("clock-bench", [this](const float* block, std::size_t frames, double lastHeard) {
              std::lock_guard lock(mutex_);
              for (std::size_t i = 0; i < frames; ++i, ++frame_) {
                  const float left = block[2 * i], right = block[2 * i + 1];
                  if (std::abs(left) > 1e-4f || std::abs(right) > 1e-4f) {
                      const double heard = lastHeard - static_cast<double>(frames - 1 - i) / bench::MonitorRecording::rate;
                      if (heard - lastSound_ >= 0.05) lastSoundStart_ = heard;
                      lastSound_ = heard;
                  }
                  if (watching_ && gaps_.add(frame_, left == 0.0f && right == 0.0f)) ++dropouts_;
              }
          }) {}

    // The host time at which the last frame that was not silent was heard, and at which the
    // last sound that followed 50 ms or more of silence began.
    double lastSound() const {
        std::lock_guard lock(mutex_);
        return lastSound_;
    }
    double lastSoundStart() const {
        std::lock_guard lock(mutex_);
        return lastSoundStart_;
    }
    // Gaps count only between watchDropouts(true) and watchDropouts(false), once sound came.
    void watchDropouts(bool on) {
        std::lock_guard lock(mutex_);
        watching_ = on;
        gaps_.reset();
    }
    int dropouts() const {
        std::lock_guard lock(mutex_);
        return dropouts_;
    }

private:
    mutable std::mutex mutex_;
    std::int64_t frame_ = 0;
    double lastSound_ = 0, lastSoundStart_ = 0;
    bool watching_ = false;
    bench::GapFinder gaps_;
    int dropouts_ = 0;
    bench::MonitorRecording recording_;  // last: its thread starts once the rest is there
};

struct LongPlay {
    int starts = 0, stops = 0, unrequested = 0, positions = 0;
    std::size_t clocks = 0;
    long missing = 0;
    double maxGapMs = 0, maxLateMs = 0;
    int lateOver5ms = 0;
};

// What arrived between the play request and a little after the pause; one Start and one Stop
// were asked for.
LongPlay judge(const std::vector<midi_test::Received>& events) {
    LongPlay result;
    std::optional<double> start, previousClock;
    std::optional<double> stop;
    std::size_t clocksSinceStart = 0;
    for (const auto& event : events) {
        if (event.bytes.empty()) continue;
        switch (event.bytes[0]) {
        case 0xFA:
            ++result.starts;
            if (!start) start = event.time;
            break;
        case 0xFC:
            ++result.stops;
            if (!stop) stop = event.time;
            break;
        case 0xF2: ++result.positions; break;
        case 0xF8:
            ++result.clocks;
            if (previousClock) result.maxGapMs = std::max(result.maxGapMs, (event.time - *previousClock) * 1e3);
            previousClock = event.time;
            if (start && result.starts == 1 && result.stops == 0) {
                const double late = event.time - (*start + static_cast<double>(clocksSinceStart) * tickSeconds);
                result.maxLateMs = std::max(result.maxLateMs, late * 1e3);
                if (late > 0.005) ++result.lateOver5ms;
                ++clocksSinceStart;
            }
            break;
        default: break;
        }
    }
    result.unrequested = std::max(0, result.starts - 1) + std::max(0, result.stops - 1);
    if (start && stop) {
        const auto expected = static_cast<long>(std::floor((*stop - *start) / tickSeconds)) + 1;
        result.missing = std::max(0L, expected - static_cast<long>(clocksSinceStart));
    }
    return result;
}

// What `recorder` received from `from` to `to` (host seconds).
std::vector<midi_test::Received> between(const midi_test::JackPeer& recorder, double from, double to) {
    std::vector<midi_test::Received> result;
    for (auto& event : recorder.received())
        if (event.time >= from && event.time < to) result.push_back(std::move(event));
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // The report's numbers are JSON: "." whatever the language the program runs in.
    const Decimal::CLocaleScope numbers;
    double minutes = 10;
    int busy = 16, pauses = 5;
    std::string program = RAVELMINT_ENGINE_PATH;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--minutes") minutes = Decimal::parse(argv[i + 1]).value_or(0);
        else if (option == "--busy") busy = std::atoi(argv[i + 1]);
        else if (option == "--pauses") pauses = std::atoi(argv[i + 1]);
        else if (option == "--engine") program = argv[i + 1];
    }
    // 32 new bars a track; enough tracks for the long play and the plays after it.
    const double trackSeconds = 32 * 240 / setBPM;
    const int tracks = static_cast<int>(std::ceil((minutes * 60 + pauses * 5 + 30) / trackSeconds)) + 1;

    Fixtures::TempDir folder;
    Fixtures::TempHome home;
    const SetLayout layout = bench::synthesizedSet(folder.path(), tracks, setBPM);
    // Before any thread of this program starts: a fork copies only the calling thread.
    Fixtures::BusyLoad load(busy);
    // The drum machine: enough room for every message of the long play.
    midi_test::JackPeer recorder("clock-bench", midi_test::JackPeer::inputOnly, "clock", "out", 1 << 19);
    if (!recorder.ok()) {
        std::fprintf(stderr, "clock-bench: no JACK server (run under scripts/with-midi)\n");
        return 1;
    }
    MonitorWatch monitor;
    bench::EngineProgram engine(folder.path(), "clock-bench", program);
    const Uuid main = engine.createMain(folder.path() / "set.rvm");
    engine.ask({EngineRequest::Sync{JackMidiClient::idOf(recorder.inName()), std::nullopt, 0, 0.0}});
    engine.tell(main, PlayerCommand::Load{layout});

    // Stops come at the latest a few hundred milliseconds after the sound.
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); };
    std::vector<double> stopMinusSound;
    auto pauseAndMeasure = [&] {
        const double asked = HostTime::now();
        engine.tell(main, PlayerCommand::Pause{});
        settle();
        const auto after = between(recorder, asked, HostTime::now());
        const auto stop = std::find_if(after.begin(), after.end(), [](const auto& e) { return !e.bytes.empty() && e.bytes[0] == 0xFC; });
        if (stop != after.end()) stopMinusSound.push_back((stop->time - monitor.lastSound()) * 1e3);
    };

    const double played = HostTime::now();
    engine.tell(main, PlayerCommand::PlayFrom{0});
    engine.waitUntilSounding();
    monitor.watchDropouts(true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(minutes * 60);
    while (std::chrono::steady_clock::now() < end) {
        engine.ask({EngineRequest::Hello{}});  // a connected application asks now and then
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    monitor.watchDropouts(false);
    pauseAndMeasure();
    const LongPlay play = judge(between(recorder, played, HostTime::now()));
    const int dropouts = monitor.dropouts();
    load.end();

    // Each play from a bar line: the sound begins on the bar line where the Start goes.
    std::vector<double> startMinusSound;
    const double barSeconds = 240 / setBPM;
    for (int i = 0; i < pauses; ++i) {
        engine.ask({EngineRequest::Hello{}});
        const std::optional<EngineState> state = engine.client().state();
        const double from = std::ceil((state && state->main ? state->main->currentTime : 0) / barSeconds + 1) * barSeconds;
        const double asked = HostTime::now();
        engine.tell(main, PlayerCommand::PlayFrom{from});
        engine.waitUntilSounding();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const auto after = between(recorder, asked, HostTime::now());
        const auto start = std::find_if(after.begin(), after.end(), [](const auto& e) { return !e.bytes.empty() && e.bytes[0] == 0xFA; });
        if (start != after.end()) startMinusSound.push_back((start->time - monitor.lastSoundStart()) * 1e3);
        pauseAndMeasure();
    }
    engine.quit();

    auto list = [](const std::vector<double>& values) {
        std::string text;
        for (double ms : values) text += (text.empty() ? "" : ", ") + Decimal::fixed(ms, 6);
        return text;
    };
    // follows the locale: the C locale, set at the start of main
    std::printf("{\"minutes\": %.1f, \"busy\": %d, \"starts\": %d, \"stops\": %d, \"unrequested\": %d, \"songPositions\": %d, "
                "\"clocks\": %zu, \"missing\": %ld, \"maxGapMs\": %.1f, \"lateOver5ms\": %d, \"maxLateMs\": %.1f, "
                "\"dropouts\": %d, \"stopMinusSoundMs\": [%s], \"startMinusSoundMs\": [%s]}\n",
                minutes, busy, play.starts, play.stops, play.unrequested, play.positions, play.clocks, play.missing,
                play.maxGapMs, play.lateOver5ms, play.maxLateMs, dropouts, list(stopMinusSound).c_str(),
                list(startMinusSound).c_str());
    return 0;
}
