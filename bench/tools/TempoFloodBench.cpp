// tempo-flood-bench: a tempo knob turned far faster than a hand, through a real JACK port, while
// a set plays.
//
//     scripts/with-midi scripts/with-audio --realtime build/bench/tempo-flood-bench
//         [--rate CCS_PER_SECOND] [--seconds S] [--low V] [--high V] [--busy N] [--stalls K] [--stall-ms MS]
//
// Synthesizes three tracks (kicks, a chord and a bass tone, so the set is never silent),
// analyses them into a set at 124 BPM and plays it into `ravelmint_main`. A control change of a
// JACK client of its own is bound to Set Tempo (absolute) in the mappings model, which listens
// on the real control input. After a second of play the client sends RATE control changes a
// second for S seconds (default 1000 for 10 s), each at its own frame, stepping by one between
// LOW and HIGH (default 32 and 96) and back, the way a hand sweeps a knob.
//
// The engine runs in this process on the link's sockets, as the engine program builds it, so
// the benchmark can read the tempo its producer renders at; everything between the JACK port
// and the sound server is the application's and the engine's own path.
//
// The set is shown in the application's main window (on the offscreen platform unless the
// environment names another), whose views follow every tempo change as they do for a user.
//
// The engine also sends its MIDI clock to an input port of a JACK client of its own, which
// records every clock with the host time of its frame: the spread of the intervals between
// clocks in the second before the flood (steady) and during the flood (a tempo glide) shows
// how smoothly the clock's tempo follows the sound's.
//
// Dropouts on a loaded machine: --busy N runs N busy processes beside it for the whole run
// (default none), and --stalls K stops the private sound server of scripts/with-audio K times
// during the flood (SIGSTOP, then SIGCONT after MS milliseconds, default 300), evenly spread,
// so the sound drops out and comes back late, as when a busy machine holds the server.
//
// Prints one JSON line: the dropouts of the recording (runs of 2 ms or more of exact silence
// after the set began sounding, until a second after the engine took the final tempo; target
// 0) with their total and longest length; the longest main-thread stall (the longest a job
// posted to the main thread waited, target under 50 ms) over the same time, with the
// processor time the main thread spent meanwhile (far below the wait: the machine was busy);
// how long after the last control change went out the main thread had handled it; the time
// from the last control change until the engine renders at the final tempo (target under
// 100 ms); the document's, the expected and the engine's final tempo; and the undo steps the
// flood made (one gesture: 1); and for the clock, steady and during the flood, the number of
// intervals, their standard deviation and their shortest and longest, in milliseconds; the
// Starts and Stops the clock sent from the play on (one Start and no Stop are asked for: a
// dropout or a tempo change is no stop), and its song positions that do not go on by one bar
// from the one before ("songPositionJumps"), of which "songPositionsBack" went back.
#include "app/document/DeviceSettings.h"
#include "app/document/EngineLink.h"
#include "app/document/MainThreadPoster.h"
#include "app/document/MixSettings.h"
#include "app/document/SetDocument.h"
#include "app/document/UserDefaults.h"
#include "app/midi/MIDIMappingsModel.h"
#include "app/midi/jack/KnobFlood.h"
#include "app/shell/MainWindow.h"
#include "app/shortcuts/ShortcutSettings.h"
#include "analysis/AnalysisPipeline.h"
#include "core/engine/midi/JackPeer.h"
#include "engine/EngineBuild.h"
#include "engine/MIDIClockSender.h"
#include "engine/OutputTap.h"
#include "engine/SetPlayer.h"
#include "engine/SourceCache.h"
#include "engine/SyncPulseOutput.h"
#include "feed/HostTime.h"
#include "platform/Decimal.h"
#include "platform/Files.h"
#include "platform/JackMidiClient.h"
#include "platform/RealtimeScheduling.h"
#include "service/EngineServer.h"
#include "service/PlaybackEngine.h"
#include "set/SetFile.h"

#include "fixtures/BusyLoad.h"
#include "fixtures/Fixtures.h"
#include "fixtures/TempHome.h"
#include "OffscreenApplication.h"
#include "SilenceWatch.h"

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QUndoStack>

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double startTempo = 124;
constexpr double tempoTravel = 12;  // BPM per full travel of an absolute control
constexpr std::uint8_t knobNumber = 7;
// Sent once after the flood on a control of its own: once it is recorded, so is the flood.
constexpr std::uint8_t markerNumber = 8;

void fail(const std::string& why) {
    std::fprintf(stderr, "tempo-flood-bench: %s\n", why.c_str());
    std::exit(1);
}

// Runs the main thread's events until `done` or `seconds` passed.
bool processUntil(const std::function<bool()>& done, double seconds) {
    const double until = HostTime::now() + seconds;
    while (!done()) {
        if (HostTime::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Kicks on every beat, a chord and a bass tone of the track's own.
Fixtures::Audio track(double bpm, int bars, double root) {
    const double seconds = bars * 240.0 / bpm;
    Fixtures::Audio audio = Fixtures::kickPattern(bpm, bars);
    audio = Fixtures::mix(audio, Fixtures::chord({root, root * 1.26, root * 1.5}, seconds), 0.3f);
    audio = Fixtures::mix(audio, Fixtures::sine(root / 4, seconds, 44100, 2, 0.1f));
    for (auto& channel : audio.channels) channel.resize(static_cast<std::size_t>(audio.frames()));
    return audio;
}

// The engine as the engine program builds it, serving the link's sockets from this process,
// with a hold on the main player it makes.
struct InProcessEngine {
    std::shared_ptr<SourceCache> sources;
    std::shared_ptr<OutputTap> tap;
    std::shared_ptr<MIDIClockSender> clock;
    std::shared_ptr<PlaybackEngine> engine;
    std::unique_ptr<EngineServer> server;
    std::mutex mutex;
    std::weak_ptr<SetPlayer> main;

    InProcessEngine(const EngineLink& link, const std::string& build) {
        const AppConfig config = AppConfig::current();
        sources = std::make_shared<SourceCache>(config.playback.cachedSources, config.playback.sampleRate);
        tap = std::make_shared<OutputTap>(static_cast<std::int64_t>(config.engine.tapBufferSeconds * config.playback.sampleRate));
        const AppConfig::Playback playback = config.playback;
        PlaybackEngine::PlayerFactory makePlayer = [this, playback](const SetPlayer* following) {
            auto player = std::make_shared<SetPlayer>(playback, sources, false, following, following ? nullptr : tap);
            if (!following) {
                std::lock_guard lock(mutex);
                main = player;
            }
            return player;
        };
        try {
            clock = std::make_shared<MIDIClockSender>(config.sync);
        } catch (const std::exception& error) {
            fail(std::string("no MIDI clock: ") + error.what());
        }
        engine = std::make_shared<PlaybackEngine>(build, std::move(makePlayer), clock, nullptr,
                                                  std::make_shared<SyncPulseOutput>(), std::nullopt, sources);
        server = std::make_unique<EngineServer>(link.socketPath(), link.feedSocketPath(), engine, config.engine, [] {});
        server->start();
    }

    std::shared_ptr<SetPlayer> mainPlayer() {
        std::lock_guard lock(mutex);
        return main.lock();
    }
};

// How long jobs posted to the main thread wait: one job at a time, posted again a
// millisecond after the last one ran. Made on the main thread, whose processor time it also
// reads, so a wait can be told apart: the main thread at work, or waiting its turn on a busy
// machine.
class StallWatch {
public:
    StallWatch() {
        pthread_getcpuclockid(pthread_self(), &mainClock_);
        thread_ = std::thread([this] { run(); });
    }
    ~StallWatch() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // The longest wait so far, and the main thread's processor time during it, in seconds.
    double longest() const { return longest_.load(); }
    double longestBusy() const { return longestBusy_.load(); }

private:
    double mainThreadSeconds() const {
        timespec ts{};
        clock_gettime(mainClock_, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }

    void run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            const double posted = HostTime::now();
            const double busyAtPost = mainThreadSeconds();
            waiting_ = true;
            QMetaObject::invokeMethod(
                qApp,
                [this, posted, busyAtPost] {
                    const double waited = HostTime::now() - posted;
                    if (waited > longest_.load()) {
                        longest_.store(waited);
                        longestBusy_.store(mainThreadSeconds() - busyAtPost);
                    }
                    std::lock_guard done(mutex_);
                    waiting_ = false;
                    changed_.notify_all();
                },
                Qt::QueuedConnection);
            changed_.wait(lock, [&] { return !waiting_ || stop_; });
            changed_.wait_for(lock, std::chrono::milliseconds(1), [&] { return stop_; });
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool stop_ = false;
    std::atomic<double> longest_{0};
    std::atomic<double> longestBusy_{0};
    clockid_t mainClock_{};
    std::thread thread_;
};

// Every change of the tempo the engine's producer renders at, with its host time.
class TempoLog {
public:
    explicit TempoLog(std::shared_ptr<SetPlayer> player) : player_(std::move(player)), thread_([this] { run(); }) {}
    ~TempoLog() {
        stop_ = true;
        thread_.join();
    }
    struct Change {
        double time;
        double bpm;
    };
    std::vector<Change> changes() {
        std::lock_guard lock(mutex_);
        return changes_;
    }

private:
    void run() {
        double last = 0;
        while (!stop_) {
            const double bpm = player_->producedBPM().value_or(0);
            if (bpm != last) {
                std::lock_guard lock(mutex_);
                changes_.push_back({HostTime::now(), bpm});
                last = bpm;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    std::shared_ptr<SetPlayer> player_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Change> changes_;
    std::thread thread_;
};

// The intervals between the clocks `recorder` received from `from` to `to` (host seconds).
struct ClockSpread {
    std::size_t intervals = 0;
    double sigmaMs = NAN, shortestMs = NAN, longestMs = NAN;
};

ClockSpread clockSpread(const midi_test::JackPeer& recorder, double from, double to) {
    std::vector<double> times;
    for (const midi_test::Received& event : recorder.received())
        if (event.time >= from && event.time <= to && event.bytes.size() == 1 && event.bytes[0] == 0xF8) times.push_back(event.time);
    ClockSpread spread;
    if (times.size() < 3) return spread;
    std::vector<double> intervals;
    for (std::size_t i = 1; i < times.size(); ++i) intervals.push_back((times[i] - times[i - 1]) * 1000);
    double mean = 0;
    for (const double interval : intervals) mean += interval;
    mean /= double(intervals.size());
    double square = 0;
    for (const double interval : intervals) square += (interval - mean) * (interval - mean);
    spread.intervals = intervals.size();
    spread.sigmaMs = std::sqrt(square / double(intervals.size()));
    spread.shortestMs = *std::min_element(intervals.begin(), intervals.end());
    spread.longestMs = *std::max_element(intervals.begin(), intervals.end());
    return spread;
}

// Stops the private sound server `count` times, evenly over `seconds` from now, each time for
// `stallSeconds`: the sound drops out and the server plays on late, as on a machine too busy
// to run it.
class ServerStalls {
public:
    ServerStalls(pid_t server, int count, double seconds, double stallSeconds) {
        if (count <= 0) return;
        thread_ = std::thread([=, this] {
            const double from = HostTime::now(), every = seconds / count;
            for (int i = 0; i < count; ++i) {
                const double at = from + every * (i + 0.5);
                while (!stop_ && HostTime::now() < at) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (stop_) break;
                ::kill(server, SIGSTOP);
                std::this_thread::sleep_for(std::chrono::duration<double>(stallSeconds));
                ::kill(server, SIGCONT);
                ++done_;
            }
        });
    }
    ~ServerStalls() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int done() const { return done_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> done_{0};
    std::thread thread_;
};

// What the clock's recorder received of Starts, Stops and song positions from `from` on.
struct ClockMessages {
    int starts = 0, stops = 0, songPositions = 0, songPositionJumps = 0, songPositionsBack = 0;
};

ClockMessages clockMessages(const midi_test::JackPeer& recorder, double from) {
    ClockMessages result;
    int previous = -1;  // none since the last Start
    for (const midi_test::Received& event : recorder.received()) {
        if (event.time < from || event.bytes.empty()) continue;
        switch (event.bytes[0]) {
        case 0xFA:
            ++result.starts;
            previous = -1;
            break;
        case 0xFC: ++result.stops; break;
        case 0xF2:
            if (event.bytes.size() == 3) {
                const int position = event.bytes[1] | (event.bytes[2] << 7);
                ++result.songPositions;
                // The first after a Start is at 16 sixteenths; each later one a bar on (14 bits wrap).
                const int expected = previous < 0 ? 16 : (previous + 16) % 16384;
                if (position != expected) ++result.songPositionJumps;
                if (previous >= 0 && position < previous && previous - position < 8192) ++result.songPositionsBack;
                previous = position;
            }
            break;
        default: break;
        }
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // The report's numbers are JSON: "." whatever the language the program runs in.
    const Decimal::CLocaleScope numbers;
    double perSecond = 1000, seconds = 10, stallMs = 300;
    int low = 32, high = 96, busy = 0, stallCount = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rate") perSecond = Decimal::parse(argv[i + 1]).value_or(0);
        else if (option == "--seconds") seconds = Decimal::parse(argv[i + 1]).value_or(0);
        else if (option == "--low") low = std::atoi(argv[i + 1]);
        else if (option == "--high") high = std::atoi(argv[i + 1]);
        else if (option == "--busy") busy = std::atoi(argv[i + 1]);
        else if (option == "--stalls") stallCount = std::atoi(argv[i + 1]);
        else if (option == "--stall-ms") stallMs = Decimal::parse(argv[i + 1]).value_or(0);
    }
    if (!(perSecond > 0) || !(seconds > 0) || low < 0 || high > 127 || low >= high || busy < 0 || stallCount < 0 || !(stallMs > 0))
        fail("bad arguments");
    if (!std::getenv("JACK_DEFAULT_SERVER")) fail("run under scripts/with-midi scripts/with-audio --realtime");
    const char* serverPid = std::getenv("PULSE_RAVELMINT_PID");
    if (stallCount > 0 && !serverPid) fail("--stalls needs the sound server of scripts/with-audio");
    // Before any thread of this program starts: a fork copies only the calling thread.
    Fixtures::BusyLoad load(busy);

    // The engine program's threads ask for real-time scheduling; so do these.
    RealtimeScheduling::enable(!RealtimeScheduling::disabledByEnvironment(), "tempo-flood-bench");
    application();
    MainThreadPosting posting;
    Fixtures::TempHome home;

    // The set: three 48-bar tracks joined by the planner's transitions.
    SetFile file;
    const double trackTempos[] = {122, 125, 127};
    const double roots[] = {220, 247, 262};
    for (int t = 0; t < 3; ++t) {
        const auto path = Fixtures::write(track(trackTempos[t], 48, roots[t]), Fixtures::Format::wav, home.path(),
                                          "track" + std::to_string(t));
        SetEntry entry;
        entry.id = Uuid::random();
        entry.file = FileUrl::fromPath(path.string());
        file.entries.push_back(entry);
    }
    const auto url = FileUrl::fromPath((home.path() / "flood.rvm").string());
    Files::writeAtomically(url.path(), file.encoded());

    UserDefaults defaults(QStringLiteral("bench.ravelmint.tempoflood"));
    MixSettings mix(defaults);
    EngineLink::Setup linkSetup = EngineLink::Setup::standard();
    linkSetup.executable = RAVELMINT_ENGINE_PATH;
    const std::shared_ptr<EngineLink> link = EngineLink::make(linkSetup);
    InProcessEngine engine(*link, EngineBuild::identity(FileUrl::fromPath(RAVELMINT_ENGINE_PATH)));

    MIDIMappingsModel::Setup mappingsSetup;
    mappingsSetup.defaults = &defaults;
    mappingsSetup.link = link;
    mappingsSetup.destinations = [] { return std::vector<MIDIDestination>{}; };
    mappingsSetup.visuals = [] { return nullptr; };
    mappingsSetup.surroundings = [] { return MIDIAction::Surroundings{}; };
    mappingsSetup.monotonicNow = [] { return HostTime::now(); };
    auto installed = std::make_shared<MIDIMappingsModel>(mappingsSetup);
    MIDIMappingsModel& mappings = *installed;
    MIDIMappings::install(installed);

    DeviceSettings::Setup deviceSetup;
    deviceSetup.defaults = &defaults;
    deviceSetup.link = link;
    deviceSetup.applyForwarding = [&] { mappings.applyForwarding(); };
    DeviceSettings devices(deviceSetup);
    // The clock's recorder: room for every clock of the run.
    midi_test::JackPeer recorder("clock-" + std::to_string(getpid()), midi_test::JackPeer::inputOnly, "clock", "out", 1 << 17);
    if (!recorder.ok()) fail("cannot open the clock recorder's JACK client");
    devices.setClockDestination(JackMidiClient::idOf(recorder.inName()));

    SetDocument::Setup setup = SetDocument::Setup::standard();
    AnalysisPipeline pipeline{AppConfig::current().analysis, std::nullopt};
    setup.analyze = [pipeline](const FileUrl& file, bool needsKey) { return pipeline.analyze(file, needsKey).get(); };
    setup.mixSettings = &mix;
    setup.engineLink = [&] { return link; };
    setup.deviceSettings = [&]() -> DeviceSettings& { return devices; };
    auto document = std::make_unique<SetDocument>(url, setup);
    document->start();
    bool analysed = false;
    auto waiting = [&]() -> QCoro::Task<> {
        co_await document->idle();
        analysed = true;
    };
    auto analysis = waiting();
    if (!processUntil([&] { return analysed; }, 120)) fail("the tracks were not analysed");
    document->setTempo(std::optional<double>(startTempo));

    // The controller, and the main window, which hands its set, timeline and focus to the
    // mappings and starts them, as in the application; its views follow every tempo change.
    midi_test::KnobFlood knob("knob-" + std::to_string(getpid()));
    if (!knob.ok()) fail("cannot open the controller's JACK client");
    ShortcutSettings shortcuts(defaults);
    MainWindow window(document.get(), nullptr, defaults, shortcuts);
    window.resize(1500, 880);
    window.show();
    if (mappings.error()) fail(mappings.error()->toStdString());
    const std::int32_t source = JackMidiClient::idOf(knob.outName());
    if (!processUntil([&] { return mappings.sourceName(source).has_value(); }, 10)) fail("the controller is not listed");
    const MIDIControl control{source, 0, MIDIControlKind::controlChange, knobNumber};
    mappings.add(control);
    mappings.setAction(MIDIAction::tempo, control);
    mappings.setMode(MIDIControlMode::absolute, control);

    // Play, and let the set sound for a second.
    SilenceWatch watch("tempo-flood-bench");
    const double playAsked = HostTime::now();
    document->togglePlayback();
    if (document->playbackError()) fail(document->playbackError()->toStdString());
    if (!processUntil([&] { return document->player() && document->player()->isSounding(); }, 10)) fail("the set does not sound");
    // The recording lags the engine by the sound server's latency: a little margin.
    const std::int64_t soundingFrom = watch.frames() + static_cast<std::int64_t>(0.5 * SilenceWatch::rate);
    processUntil([] { return false; }, 1.0);
    const std::shared_ptr<SetPlayer> player = engine.mainPlayer();
    if (!player) fail("no main player in the engine");

    // The flood.
    const auto count = static_cast<std::size_t>(std::llround(perSecond * seconds));
    std::vector<midi_test::KnobFlood::Change> changes =
        midi_test::KnobFlood::sweep(knobNumber, count, std::uint8_t(low), std::uint8_t(high));
    const std::uint8_t firstValue = changes.front().value, lastValue = changes.back().value;
    changes.push_back({markerNumber, 1});
    const int undoBefore = document->undoStack() ? document->undoStack()->count() : 0;
    TempoLog tempoLog(player);
    StallWatch stalls;
    const double floodFrom = HostTime::now();
    knob.start(changes, perSecond);
    std::optional<ServerStalls> stalled;
    if (stallCount > 0) stalled.emplace(static_cast<pid_t>(std::atol(serverPid)), stallCount, seconds, stallMs / 1000);
    if (!processUntil([&] { return knob.done(); }, seconds + 600)) fail("the controller did not send everything");
    const int serverStalls = stalled ? stalled->done() : 0;
    stalled.reset();
    const double lastSent = knob.sentAt(count - 1);
    // One source's events arrive in order: the main thread has handled the flood once it has
    // recorded the marker.
    const MIDIControl marker{source, 0, MIDIControlKind::controlChange, markerNumber};
    if (!processUntil([&] { return mappings.values().count(marker) > 0; }, 3600)) fail("the last control change never arrived");
    const double handledAfter = HostTime::now() - lastSent;
    // The engine catches up, however long that takes, and the set plays on a little.
    processUntil([] { return false; }, 1.0);
    const double documentTempo = document->tempo().value_or(0);
    processUntil([&] { return player->producedBPM() == documentTempo; }, 600);
    processUntil([] { return false; }, 1.0);
    const double longestStall = stalls.longest(), longestStallBusy = stalls.longestBusy();
    const std::vector<TempoLog::Change> tempos = tempoLog.changes();
    std::vector<SilenceWatch::Gap> gaps = watch.gaps();
    if (const std::optional<SilenceWatch::Gap> now = watch.silenceNow()) gaps.push_back(*now);

    // The first value only says where the knob stands; the others move the tempo by their
    // difference.
    const double expected = std::clamp(startTempo + tempoTravel * (double(lastValue) - double(firstValue)) / 127, 60.0, 200.0);
    const double engineTempo = tempos.empty() ? 0 : tempos.back().bpm;
    // The first time the engine rendered at the final tempo for good.
    double reachedAfter = NAN;
    if (!tempos.empty() && std::abs(engineTempo - documentTempo) < 1e-9) reachedAfter = std::max(0.0, tempos.back().time - lastSent);
    const int undoSteps = (document->undoStack() ? document->undoStack()->count() : 0) - undoBefore;

    // Steady: the second before the flood; the glide: from a little after the flood's start
    // (the first values only move the knob into place) to its last control change.
    const ClockSpread steady = clockSpread(recorder, floodFrom - 1.0, floodFrom);
    const ClockSpread glide = clockSpread(recorder, floodFrom + 0.1, lastSent);
    const ClockMessages messages = clockMessages(recorder, playAsked);

    int dropouts = 0;
    double silent = 0, longestGap = 0;
    std::string at;
    for (const SilenceWatch::Gap& gap : gaps) {
        if (gap.start < soundingFrom) continue;
        ++dropouts;
        const double length = double(gap.end - gap.start) / SilenceWatch::rate;
        silent += length;
        longestGap = std::max(longestGap, length);
        // Seconds after the set began sounding.
        if (at.size() < 400) at += (at.empty() ? "" : ", ") + Decimal::fixed(double(gap.end - soundingFrom) / SilenceWatch::rate, 6);
    }
    // follows the locale: the C locale, set at the start of main
    std::printf("{\"ccsPerSecond\": %.0f, \"seconds\": %.1f, \"ccs\": %zu, \"dropouts\": %d, \"silentSeconds\": %.3f, "
                "\"longestDropoutMs\": %.1f, \"dropoutsEndAt\": [%s], \"longestStallMs\": %.1f, \"longestStallBusyMs\": %.1f, "
                "\"lastCCHandledAfterMs\": %.1f, "
                "\"lastCCToEngineTempoMs\": %.1f, \"documentTempo\": %.4f, \"expectedTempo\": %.4f, \"engineTempo\": %.4f, "
                "\"undoSteps\": %d, \"steadyClock\": {\"intervals\": %zu, \"sigmaMs\": %.4f, \"shortestMs\": %.3f, "
                "\"longestMs\": %.3f}, \"glideClock\": {\"intervals\": %zu, \"sigmaMs\": %.4f, \"shortestMs\": %.3f, "
                "\"longestMs\": %.3f}, \"busy\": %d, \"serverStalls\": %d, \"stallMs\": %.0f, \"clockStarts\": %d, "
                "\"clockStops\": %d, \"songPositions\": %d, \"songPositionJumps\": %d, \"songPositionsBack\": %d}\n",
                perSecond, seconds, count, dropouts, silent, longestGap * 1000, at.c_str(), longestStall * 1000,
                longestStallBusy * 1000, handledAfter * 1000, reachedAfter * 1000, documentTempo, expected, engineTempo, undoSteps,
                steady.intervals, steady.sigmaMs, steady.shortestMs, steady.longestMs, glide.intervals, glide.sigmaMs,
                glide.shortestMs, glide.longestMs, busy, serverStalls, stallMs, messages.starts, messages.stops,
                messages.songPositions, messages.songPositionJumps, messages.songPositionsBack);
    std::fflush(stdout);
    _exit(0);
}
