// window-import-bench: the built window importing a folder of tracks, measured from outside.
//
//     taskset -c 0,1 scripts/with-audio --realtime scripts/with-display build/bench/window-import-bench
//         [--tracks N] [--minutes M] [--folder DIR] [--runs R] [--play] [--play-after S] [--listen S]
//         [--marker K] [--next-tracks T] [--busy N] [--unprivileged] [--app build/engine/Ravelmint]
//         [--keep-stderr FILE] [--close-after S] [--watch W] [--moves M]
//
// The window runs as built (its engine beside it, started by the window as a user's is), in a
// session of its own as a desktop's launcher starts it, in a private home with an empty Music
// folder, so it opens a new, empty set. N tracks (default 30) of M minutes (default 4) of kicks
// over a chord, each at a tempo of its own, synthesized as FLAC into DIR (default
// /tmp/ravelmint-import-bench-Nx<seconds>s; kept, so later runs skip the synthesis), are put on
// the clipboard as that folder and pasted into the window (Ctrl+V), as a DJ imports a folder.
// The tracks are in the set once the window has read every file's tags and header (each file
// closed twice, as inotify tells). With --play, Space follows S seconds after that (default
// 0.5) and the main sink's monitor is recorded: the first sound's delay after Space and the
// silent gaps (runs of 2 ms or more of exact silence, which a playing set never holds) in the L
// seconds after it (default 15) are counted. The import ends when the analysis cache holds an
// entry for every track; the analysis time runs from the paste to that moment.
//
// --marker K makes track K (from 1) a marker whose pitch tells the position heard: a sine of
// 1000 + 10·t Hz at its second t, over its kicks and without a chord (the others' chords lie
// below 600 Hz). With --next-tracks T the playhead is put T tracks on (Alt+Right T times) before
// Space, once the set holds the tracks (its file, saved a second after the insert, lists them),
// so that Play starts in the middle of a set whose tracks are not analysed yet; the run then
// reports the marker's second when it is first heard, and how long after the first sound.
//
// Throughout the import the window's main loop is pinged through the X server every 20 ms
// (bench/tools/MainLoopPings.h): a stall is a run of answers 0.1 s late or later, as long as the
// latest of them. The main thread's time on a processor and in the run queue (its schedstat)
// over the import show where a stall came from.
//
// --close-after S closes the set mid-import, as a DJ who changes their mind: S seconds after the
// tracks are in the set (and after Space, with --play), Space again (Pause) with --play, then
// another set, empty, is opened the way a file manager opens one (the program started with its
// path, which hands it to the running window), so the window loads it and closes the importing
// set; the close is checked in the user defaults ("lastSet"). The run then watches W seconds
// (default 60) instead of waiting for the analyses, and reports the analysis worker's processor
// time in the first 10 s after the close and in the rest, its threads and resident memory at
// the close and at the end, the analysis cache's entries added after the close (at 10 s and at
// the end), and the engine's resident memory at the close and at the end. With --play and
// --moves M, Alt+Right is pressed M times 2 s apart before the close, so the engine decodes
// track after track as a DJ looking through the set makes it (its resident memory is reported
// before the first move too).
//
// Two cores: run it under `taskset -c 0,1` (the window and the engine inherit the affinity),
// with the machine's other work beside it, or with --busy N: N processes spinning at the
// normal priority in a session of their own, as a build beside the window would be.
//
// --unprivileged runs the window (and so its engine) as a user without real-time rights when
// this program runs as root: user nobody, RLIMIT_RTPRIO and RLIMIT_NICE 0, no RealtimeKit
// (there is no system bus in its environment), so the engine's audio threads take the nice
// fallback. The home, the X authority and the sound server's socket are made reachable for it;
// DIR and the built programs must be readable by every user.
//
// Prints one line per run and, after the last, each figure's median and range.
#include "BuiltWindow.h"
#include "MainLoopPings.h"
#include "SilenceWatch.h"
#include "config/AppConfig.h"
#include "config/JsonCoding.h"
#include "analysis/AnalysisWorker.h"
#include "feed/HostTime.h"
#include "platform/Decimal.h"
#include "platform/Files.h"

#include "fixtures/ChildProcess.h"
#include "fixtures/Fixtures.h"
#include "fixtures/Unprivileged.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Failed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void fail(const std::string& why) { throw Failed(why); }

struct Options {
    int tracks = 30;
    double minutes = 4;
    std::string folder;
    int runs = 1;
    bool play = false;
    double playAfter = 0.5;
    double listen = 15;
    int busy = 0;
    bool unprivileged = false;
    int marker = 0;      // the marker track, from 1; 0: none
    int nextTracks = 0;  // Alt+Right presses before Space
    std::string app = RAVELMINT_APP_PATH;
    std::string keptError;
    double patience = 1800;  // seconds an import may take
    std::optional<double> closeAfter;  // seconds after the insert (or Space) to close the set
    double watch = 60;                 // seconds watched after the close
    int moves = 0;                     // Alt+Right presses before the close, with --play
};

double number(const std::string& text) {
    const std::optional<double> value = Decimal::parse(text);
    if (!value) fail("\"" + text + "\" is not a number");
    return *value;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(option + " needs a value");
            return argv[++i];
        };
        if (option == "--tracks") options.tracks = std::atoi(value().c_str());
        else if (option == "--minutes") options.minutes = number(value());
        else if (option == "--folder") options.folder = value();
        else if (option == "--runs") options.runs = std::atoi(value().c_str());
        else if (option == "--play") options.play = true;
        else if (option == "--play-after") options.playAfter = number(value());
        else if (option == "--listen") options.listen = number(value());
        else if (option == "--busy") options.busy = std::atoi(value().c_str());
        else if (option == "--unprivileged") options.unprivileged = true;
        else if (option == "--marker") options.marker = std::atoi(value().c_str());
        else if (option == "--next-tracks") options.nextTracks = std::atoi(value().c_str());
        else if (option == "--app") options.app = value();
        else if (option == "--keep-stderr") options.keptError = value();
        else if (option == "--close-after") options.closeAfter = number(value());
        else if (option == "--watch") options.watch = number(value());
        else if (option == "--moves") options.moves = std::atoi(value().c_str());
        else fail("unknown option " + option);
    }
    if (options.tracks < 1 || !(options.minutes > 0) || options.runs < 1 || options.busy < 0 || options.marker < 0 ||
        options.marker > options.tracks || options.nextTracks < 0 || (options.closeAfter && *options.closeAfter < 0) ||
        !(options.watch > 10) || options.moves < 0)
        fail("bad option value");
    if (options.folder.empty())
        options.folder = "/tmp/ravelmint-import-bench-" + std::to_string(options.tracks) + "x" + std::to_string(int(options.minutes * 60)) + "s" +
                         (options.marker > 0 ? "-marker" + std::to_string(options.marker) : "");
    return options;
}

// ---- The tracks ----

std::string trackName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "track%03d", index + 1);
    return name;
}

// The marker's pitch at its second t.
double markerFrequency(double t) { return 1000 + 10 * t; }

// A sine gliding from markerFrequency(0) at the marker's pitch, peak 0.3.
Fixtures::Audio markerSweep(double seconds) {
    Fixtures::Audio audio = Fixtures::silence(seconds);
    double phase = 0;
    for (std::size_t i = 0; i < audio.channels[0].size(); ++i) {
        phase += 2 * M_PI * markerFrequency(double(i) / 44100) / 44100;
        const float x = 0.3f * float(std::sin(phase));
        for (auto& channel : audio.channels) channel[i] = x;
    }
    return audio;
}

// Kicks on every beat over a chord of the track's own (the marker: over its sweep), at a tempo
// of its own (118 to 130 BPM).
void synthesize(const fs::path& folder, int index, double seconds, bool marker) {
    const double bpm = 118 + (index * 7 % 25) * 0.5;
    const double root = 196.0 * (1 + (index % 12) / 12.0);
    Fixtures::Audio audio = Fixtures::kickPattern(bpm, int(seconds * bpm / 240), 44100, 2, 0.5);
    audio = Fixtures::mix(audio, marker ? markerSweep(seconds) : Fixtures::chord({root, root * 1.26, root * 1.5}, seconds),
                          marker ? 0.5f : 0.25f);
    Fixtures::write(audio, Fixtures::Format::flac, folder, trackName(index));
}

// The marker's second heard in `mono`: the first window of 0.1 s in which a sine on the
// marker's pitch stands out, with its middle frame; none when it is never heard.
struct MarkerHeard {
    std::int64_t frame = 0;
    double second = 0;
};
std::optional<MarkerHeard> markerHeard(const std::vector<float>& mono, double trackSeconds) {
    const std::int64_t window = 4410, hop = 2205;
    const auto power = [&](std::int64_t start, double frequency) {
        const double w = 2 * M_PI * frequency / 44100, c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (std::int64_t i = start; i < start + window; ++i) {
            const double s0 = mono[std::size_t(i)] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return (s1 * s1 + s2 * s2 - c * s1 * s2) / double(window * window);
    };
    for (std::int64_t start = 0; start + window <= std::int64_t(mono.size()); start += hop) {
        // One candidate a second of the marker (10 Hz apart, the window's resolution).
        std::vector<double> powers;
        for (double t = 0; t <= trackSeconds; t += 1) powers.push_back(power(start, markerFrequency(t)));
        const auto best = std::max_element(powers.begin(), powers.end());
        std::vector<double> sorted = powers;
        std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
        // A sine of amplitude a gives a²/4; heard when above 0.02 and far above the rest.
        if (*best < 1e-4 || *best < 100 * sorted[sorted.size() / 2]) continue;
        const auto k = std::size_t(best - powers.begin());
        double second = double(k);
        if (k > 0 && k + 1 < powers.size()) {
            const double a = powers[k - 1], b = powers[k], c = powers[k + 1];
            if (const double d = a - 2 * b + c; d < 0) second += 0.5 * (a - c) / d;
        }
        // The window's middle heard the marker at that second.
        return MarkerHeard{start + window / 2, second};
    }
    return std::nullopt;
}

// The folder's tracks, synthesized where missing, on every processor this program may use.
void prepareTracks(const Options& options) {
    const fs::path folder = options.folder;
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    std::vector<int> missing;
    for (int i = 0; i < options.tracks; ++i)
        if (!fs::exists(folder / (trackName(i) + ".flac"))) missing.push_back(i);
    if (missing.empty()) return;
    std::printf("synthesizing %zu tracks into %s\n", missing.size(), folder.c_str());
    std::fflush(stdout);
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int workers = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? std::max(1, CPU_COUNT(&cpus)) : 2;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            for (std::size_t at = next++; at < missing.size(); at = next++)
                synthesize(folder, missing[at], options.minutes * 60, missing[at] + 1 == options.marker);
        });
    for (std::thread& thread : threads) thread.join();
}

// ---- Beside the window ----

// `count` processes spinning at the normal priority in a session of their own (one program's
// worth of busy work, as a build beside the window), until the object goes.
class BusySession {
    [[noreturn]] static void spin() {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::atomic<unsigned long> spins{0};
        for (;;) spins.fetch_add(1, std::memory_order_relaxed);
    }

public:
    explicit BusySession(int count) {
        if (count == 0) return;
        leader_ = Fixtures::forkChild([count] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setsid();
            for (int i = 1; i < count; ++i)
                if (Fixtures::forkChild([] { spin(); }) < 0) break;
            spin();
        });
    }
    ~BusySession() {
        if (leader_ <= 0) return;
        ::kill(-leader_, SIGKILL);  // the session's process group, which the leader heads
        ::waitpid(leader_, nullptr, 0);
    }
    BusySession(const BusySession&) = delete;
    BusySession& operator=(const BusySession&) = delete;

private:
    pid_t leader_ = -1;
};

// A thread's time on a processor and in the run queue, in seconds, from its schedstat.
struct SchedulerTimes {
    double running = 0, waiting = 0;
};
SchedulerTimes schedulerTimes(pid_t process, pid_t thread) {
    const std::string text =
        Files::readAll("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/schedstat");
    unsigned long long running = 0, waiting = 0;
    std::sscanf(text.c_str(), "%llu %llu", &running, &waiting);
    return {double(running) / 1e9, double(waiting) / 1e9};
}

// A process's time on processors so far, all its threads (those that ended too), in seconds.
double processorSeconds(pid_t process) {
    const std::string text = Files::readAll("/proc/" + std::to_string(process) + "/stat");
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) return 0;
    unsigned long long user = 0, system = 0;
    // After the name: state, then 10 fields before utime and stime.
    std::sscanf(text.c_str() + end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system);
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

// Processor time per thread of one or more processes, sampled from /proc: each thread's last
// sample counts, so a thread that ends loses at most what it ran since the sample before (the
// threads measured here live as long as their process). Times are what each thread ran from its
// start; `since` takes them relative to an earlier sampling.
class ThreadTimes {
public:
    // Seconds on a processor of every thread of `process` now, by thread id, with its name.
    void sample(pid_t process) {
        std::error_code error;
        const fs::path tasks = "/proc/" + std::to_string(process) + "/task";
        for (fs::directory_iterator it(tasks, error), end; !error && it != end; it.increment(error)) {
            const pid_t thread = pid_t(std::atoi(it->path().filename().c_str()));
            std::string text;
            try {
                text = Files::readAll(it->path() / "stat");
            } catch (const std::exception&) {
                continue;  // ended meanwhile
            }
            const std::size_t open = text.find('('), close = text.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            unsigned long long user = 0, system = 0;
            long nice = 0;
            std::sscanf(text.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %*d %*d %*d %ld", &user,
                        &system, &nice);
            Thread& known = threads_[{process, thread}];
            // Background work (nice 19) apart from the threads of the same name that the
            // interface waits for.
            known.name = text.substr(open + 1, close - open - 1) + (nice != 0 ? " (nice " + std::to_string(nice) + ")" : "");
            known.main = thread == process;
            known.seconds = double(user + system) / double(::sysconf(_SC_CLK_TCK));
        }
    }
    // Seconds per thread name of `process` (the main thread as "main"), less what `before`
    // held of the same threads.
    std::map<std::string, double> byName(pid_t process, const ThreadTimes& before) const {
        std::map<std::string, double> sums;
        for (const auto& [key, thread] : threads_) {
            if (key.first != process) continue;
            const auto earlier = before.threads_.find(key);
            sums[thread.main ? "main" : thread.name] += thread.seconds - (earlier == before.threads_.end() ? 0 : earlier->second.seconds);
        }
        return sums;
    }

private:
    struct Thread {
        std::string name;
        bool main = false;
        double seconds = 0;
    };
    std::map<std::pair<pid_t, pid_t>, Thread> threads_;
};

// A process's resident memory in bytes and its threads, from its status; zeros once it ended.
struct ProcessSize {
    double residentBytes = 0;
    int threads = 0;
};
ProcessSize sizeOf(pid_t process) {
    std::string text;
    try {
        text = Files::readAll("/proc/" + std::to_string(process) + "/status");
    } catch (const std::exception&) {
        return {};
    }
    ProcessSize size;
    const auto field = [&](const char* name) -> const char* {
        const std::size_t at = text.find(name);
        return at == std::string::npos ? nullptr : text.c_str() + at + std::strlen(name);
    };
    if (const char* kilobytes = field("VmRSS:")) size.residentBytes = double(std::atoll(kilobytes)) * 1024;
    if (const char* threads = field("Threads:")) size.threads = std::atoi(threads);
    return size;
}

// The analysis cache's finished entries (a store in progress is a hidden temporary file).
std::size_t cachedAnalyses(const fs::path& folder) {
    std::error_code error;
    std::size_t count = 0;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string()[0] != '.') ++count;
    return count;
}

// The processes whose command line names `text` (the run's own folder: the engine it started).
std::vector<pid_t> processesNaming(const std::string& text) {
    std::vector<pid_t> found;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string line;
        try {
            line = Files::readAll(it->path() / "cmdline");
        } catch (const std::exception&) {
            continue;
        }
        if (line.find(text) != std::string::npos) found.push_back(pid_t(std::atoi(name.c_str())));
    }
    return found;
}

// The parent of process `process`; 0 when it cannot be read.
pid_t parentOf(pid_t process) {
    std::string stat;
    try {
        stat = Files::readAll("/proc/" + std::to_string(process) + "/stat");
    } catch (const std::exception&) {
        return 0;
    }
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, the last ")" ends it.
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos || end + 4 >= stat.size()) return 0;
    return pid_t(std::atoi(stat.c_str() + end + 4));
}

// The files of a folder that were read and closed, and how often: the import reads each
// track's tags and then its header, and inserts the tracks once every one of them is read.
class ClosedFiles {
public:
    explicit ClosedFiles(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // Opens too: inotify joins an event to an identical one still unread before it, and a
        // file's two closes would be one.
        if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE_NOWRITE) < 0)
            fail("inotify on " + folder.string());
    }
    ~ClosedFiles() { ::close(fd_); }
    ClosedFiles(const ClosedFiles&) = delete;
    ClosedFiles& operator=(const ClosedFiles&) = delete;

    // Whether each of `count` files was closed at least `times` times.
    bool each(std::size_t count, int times) {
        alignas(inotify_event) char buffer[16384];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && (event->mask & IN_CLOSE_NOWRITE)) ++closes_[event->name];
                at += sizeof(inotify_event) + event->len;
            }
        if (closes_.size() < count) return false;
        return std::all_of(closes_.begin(), closes_.end(), [&](const auto& file) { return file.second >= times; });
    }

private:
    int fd_;
    std::map<std::string, int> closes_;
};

// The most entries a set file in `folder` lists (the window's new set, once saved).
std::size_t savedEntries(const fs::path& folder) {
    std::size_t most = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != ".rvm") continue;
        try {
            most = std::max(most, JsonCoding::parse(Files::readAll(it->path())).at("entries").size());
        } catch (const std::exception&) {
            // Not written whole yet, or not a set.
        }
    }
    return most;
}

void giveTo(const fs::path& path, id_t user) {
    if (::chown(path.c_str(), user, user) != 0) fail("chown " + path.string());
}

// ---- One run ----

struct Figures {
    double pasted = 0;    // host time of the paste
    double imported = 0;  // seconds from the paste until every track's tags and header were read
    double analysis = 0;  // seconds from the paste until every track is in the cache
    std::size_t analysed = 0;
    bench::MainLoopPings::Stalls stalls;
    SchedulerTimes mainThread;
    double window = 0;  // the window's time on processors over the import, every thread
    // Processor seconds over the import per thread name (the main thread as "main") of the
    // window, of its engine and of its analysis worker.
    std::map<std::string, double> windowThreads, engineThreads, workerThreads;
    std::optional<double> firstSound;  // seconds after Space
    int gaps = 0, earlyGaps = 0;       // in the listening time; in its first 4.5 s
    double gapTotal = 0, gapLongest = 0;
    // The marker's second first heard, and how long after the first sound.
    std::optional<double> markerSecond, markerAfter;
    // With --close-after: what the set's close left running.
    struct AfterClose {
        double workerEarly = 0, workerLate = 0;  // processor seconds: the first 10 s, then the rest
        ProcessSize workerAtClose, workerAtEnd, engineBeforeMoves, engineAtClose, engineAtEnd;
        std::size_t cachedAtClose = 0, cachedEarly = 0, cachedAtEnd = 0;
    };
    std::optional<AfterClose> afterClose;
};

Figures measure(const Options& options, int number) {
    QTemporaryDir folder(QDir::tempPath() + "/ravelmint-import-bench.XXXXXX");
    if (!folder.isValid()) fail("no temporary folder");
    const QString root = folder.path();
    const bench::PrivateHome home{root};
    home.make();
    QProcessEnvironment environment = home.environment();
    const std::string errors = options.keptError.empty() ? (root + "/window.stderr").toStdString()
                                                         : options.keptError + "." + std::to_string(number);

    bench::BuiltWindow window;
    if (options.unprivileged && ::geteuid() == 0) {
        // The home is the user's; the X server's cookie goes in with it, and the private sound
        // server's folder lets it through to the socket.
        const id_t user = Fixtures::unprivilegedId;
        fs::permissions(root.toStdString(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
        const char* authority = std::getenv("XAUTHORITY");
        if (authority) {
            fs::copy_file(authority, (root + "/Xauthority").toStdString(), fs::copy_options::overwrite_existing);
            environment.insert("XAUTHORITY", root + "/Xauthority");
        }
        for (const auto& entry : fs::recursive_directory_iterator(root.toStdString())) giveTo(entry.path(), user);
        giveTo(root.toStdString(), user);
        if (const char* sound = std::getenv("PULSE_RAVELMINT_DIR")) {
            fs::permissions(sound, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
            fs::permissions(fs::path(sound) / "native", fs::perms::all, fs::perm_options::add);
        }
    }
    // A session of its own, as a desktop's launcher starts a program: its scheduling group then
    // holds the window and its engine alone, whatever else runs in the session of this program.
    const bool withoutRights = options.unprivileged, becomeNobody = options.unprivileged && ::geteuid() == 0;
    window.process.setChildProcessModifier([withoutRights, becomeNobody] {
        ::setsid();
        if (withoutRights) {
            const rlimit none{0, 0};
            ::setrlimit(RLIMIT_RTPRIO, &none);
            ::setrlimit(RLIMIT_NICE, &none);
        }
        if (becomeNobody && !Fixtures::becomeUnprivileged()) ::_exit(125);
    });

    std::optional<SilenceWatch> watch;
    if (options.play) watch.emplace("window-import-bench", options.marker > 0 ? options.listen : 0.0);
    if (!window.start(options.app, environment, errors)) fail("the window did not start: " + options.app);
    if (!window.shown(60)) fail("no window shown (see " + errors + ")");
    bench::pumpFor(2);
    bench::MainLoopPings pings(window.id.toStdString());
    if (!pings.ready()) fail("cannot ping the window through the X server");
    bench::pumpFor(1);

    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(options.folder))});
    QGuiApplication::clipboard()->setMimeData(data);
    bench::pumpFor(0.2);

    const fs::path cache = fs::path(home.cache().toStdString()) / AppConfig::current().cache.folderName;
    const pid_t pid = window.pid();
    const SchedulerTimes before = schedulerTimes(pid, pid);
    const double windowBefore = processorSeconds(pid);
    ThreadTimes threadsBefore, threads;
    threadsBefore.sample(pid);
    const std::string runFolder = root.toStdString();
    std::optional<pid_t> engine, worker;
    double sampled = 0;
    // Every quarter second: the window's threads, and its engine's and analysis worker's once
    // they run.
    const auto sampleThreads = [&] {
        if (HostTime::now() - sampled < 0.25) return;
        sampled = HostTime::now();
        threads.sample(pid);
        if (!engine)
            for (pid_t found : processesNaming(runFolder))
                if (found != pid) engine = found;
        if (engine) threads.sample(*engine);
        if (!worker)
            for (pid_t found : processesNaming(std::string(AnalysisWorker::workerArgument)))
                if (parentOf(found) == pid) worker = found;
        if (worker) threads.sample(*worker);
    };
    ClosedFiles closed(options.folder);
    const double pasted = HostTime::now();
    window.press("ctrl+v");
    Figures figures;
    figures.pasted = pasted;
    if (!bench::pumpUntil(
            [&] {
                sampleThreads();
                return closed.each(std::size_t(options.tracks), 2);
            },
            options.patience))
        fail("the tracks' tags were never read (see " + errors + ")");
    figures.imported = HostTime::now() - pasted;
    // Moves need the tracks in the set, which the window inserts once their tags are read.
    const fs::path sets = fs::path(home.music().toStdString()) / "Ravelmint";
    if (options.nextTracks > 0 && !bench::pumpUntil([&] { return savedEntries(sets) >= std::size_t(options.tracks); }, 60))
        fail("the set never held the tracks (see " + errors + ")");
    double space = 0;
    if (options.play) {
        const double at = std::max(pasted + figures.imported, HostTime::now()) + options.playAfter;
        bench::pumpUntil([&] { return HostTime::now() >= at; }, options.playAfter + 1);
        for (int press = 0; press < options.nextTracks; ++press) window.press("alt+Right");
        space = HostTime::now();
        window.press("space");
    }

    if (options.closeAfter) {
        // The set in the window, its tags read and its tracks inserted (saved a second later).
        if (!bench::pumpUntil([&] { return savedEntries(sets) >= std::size_t(options.tracks); }, 60))
            fail("the set never held the tracks (see " + errors + ")");
        bench::pumpUntil(
            [&] {
                sampleThreads();
                return false;
            },
            *options.closeAfter);
        Figures::AfterClose after;
        if (options.play) {
            sampled = 0;
            sampleThreads();
            if (engine) after.engineBeforeMoves = sizeOf(*engine);
            for (int move = 0; move < options.moves; ++move) {
                window.press("alt+Right");
                const double pressed = HostTime::now();
                bench::pumpUntil(
                    [&] {
                        sampleThreads();
                        return HostTime::now() >= pressed + 2;
                    },
                    3);
            }
        }
        sampled = 0;
        sampleThreads();
        if (!worker) fail("no analysis worker ran before the close");
        after.cachedAtClose = cachedAnalyses(cache);
        after.workerAtClose = sizeOf(*worker);
        if (engine) after.engineAtClose = sizeOf(*engine);
        const double workerAtClose = processorSeconds(*worker);
        // Loading another set while one plays asks first.
        if (options.play) window.press("space");
        const fs::path other = sets / "other.rvm";
        Files::writeAtomically(other, "{\n  \"entries\" : [\n\n  ],\n  \"version\" : 1\n}");
        if (!bench::run(QString::fromStdString(options.app), {QString::fromStdString(other.string())}, nullptr, 30, environment))
            fail("the window was not handed the other set (see " + errors + ")");
        const double closed = HostTime::now();
        const fs::path defaults = home.config().toStdString();
        const auto loadedOther = [&] {
            std::error_code error;
            for (fs::directory_iterator it(defaults, error), end; !error && it != end; it.increment(error)) {
                if (it->path().extension() != ".json") continue;
                try {
                    if (Files::readAll(it->path()).find("other.rvm") != std::string::npos) return true;
                } catch (const std::exception&) {
                    // Being written: looked at again.
                }
            }
            return false;
        };
        if (!bench::pumpUntil(loadedOther, 10)) fail("the window never loaded the other set (see " + errors + ")");
        bench::pumpUntil([&] { return HostTime::now() >= closed + 10; }, 11);
        const double workerEarly = processorSeconds(*worker);
        after.workerEarly = workerEarly - workerAtClose;
        after.cachedEarly = cachedAnalyses(cache) - after.cachedAtClose;
        bench::pumpUntil([&] { return HostTime::now() >= closed + options.watch; }, options.watch + 1);
        after.workerLate = processorSeconds(*worker) - workerEarly;
        after.cachedAtEnd = cachedAnalyses(cache) - after.cachedAtClose;
        after.workerAtEnd = sizeOf(*worker);
        if (engine) after.engineAtEnd = sizeOf(*engine);
        figures.afterClose = after;
    }

    const auto listened = [&] {
        if (options.closeAfter || !watch) return true;
        const auto first = watch->firstSound();
        if (!first) return HostTime::now() > space + 120;  // no sound at all: given up
        return double(watch->frames() - first->frame) / SilenceWatch::rate >= options.listen;
    };
    std::optional<double> done;
    bench::pumpUntil(
        [&] {
            sampleThreads();
            if (!done && (figures.analysed = cachedAnalyses(cache)) >= std::size_t(options.tracks)) done = HostTime::now();
            return (done || options.closeAfter) && listened();
        },
        options.patience);
    const SchedulerTimes after = schedulerTimes(pid, pid);
    figures.window = processorSeconds(pid) - windowBefore;
    sampled = 0;
    sampleThreads();
    figures.windowThreads = threads.byName(pid, threadsBefore);
    if (engine) figures.engineThreads = threads.byName(*engine, threadsBefore);
    if (worker) figures.workerThreads = threads.byName(*worker, threadsBefore);
    pings.stop();
    figures.analysis = (done ? *done : HostTime::now()) - pasted;
    figures.stalls = pings.stalls(pasted);
    figures.mainThread = {after.running - before.running, after.waiting - before.waiting};
    if (watch) {
        if (const auto first = watch->firstSound()) {
            figures.firstSound = first->heard - space;
            if (options.marker > 0)
                if (const auto marker = markerHeard(watch->kept(), options.minutes * 60)) {
                    figures.markerSecond = marker->second;
                    figures.markerAfter = double(marker->frame) / SilenceWatch::rate;
                }
            const auto limit = first->frame + std::int64_t(options.listen * SilenceWatch::rate);
            for (const SilenceWatch::Gap& gap : watch->gaps()) {
                if (gap.start >= limit) continue;
                const double seconds = double(gap.end - gap.start) / SilenceWatch::rate;
                ++figures.gaps;
                figures.earlyGaps += gap.start < first->frame + std::int64_t(4.5 * SilenceWatch::rate) ? 1 : 0;
                figures.gapTotal += seconds;
                figures.gapLongest = std::max(figures.gapLongest, seconds);
            }
        }
    }

    // The window ends through its quit path (it tells its engine to quit); what outlives it
    // is ended by its process id.
    window.process.terminate();
    if (!window.process.waitForFinished(30000)) {
        window.process.kill();
        window.process.waitForFinished(5000);
    }
    if (!bench::pumpUntil([&] { return processesNaming(runFolder).empty(); }, 15))
        for (pid_t left : processesNaming(runFolder)) ::kill(left, SIGKILL);
    return figures;
}

void print(int number, const Options& options, const Figures& f) {
    std::printf("run %d: ", number);
    if (options.play) {
        // follows the locale: the C locale, set at the start of main
        if (f.firstSound) std::printf("first sound %.2f s after Space, ", *f.firstSound);
        else std::printf("no sound, ");
        // follows the locale: the C locale, set at the start of main
        std::printf("%d gaps in %.0f s (%d in the first 4.5 s; %.0f ms in all, longest %.0f ms), ", f.gaps, options.listen,
                    f.earlyGaps, f.gapTotal * 1000, f.gapLongest * 1000);
        // follows the locale: the C locale, set at the start of main
        if (f.markerSecond) std::printf("marker heard at its %.1f s, %.2f s after the first sound, ", *f.markerSecond, *f.markerAfter);
        else if (options.marker > 0) std::printf("marker never heard, ");
    }
    // follows the locale: the C locale, set at the start of main
    std::printf("imported %.2f s, analysis %.1f s (%zu of %d), longest stall %.2f s (%d of 0.5 s or more, %d of 1 s or more; %zu pings), "
                "main thread %.1f s on a processor, %.1f s in the run queue, the window %.1f s on processors\n",
                f.imported, f.analysis, f.analysed, options.tracks, f.stalls.longest, f.stalls.overHalfSecond, f.stalls.overOneSecond,
                f.stalls.pings, f.mainThread.running, f.mainThread.waiting, f.window);
    const auto threads = [](const char* who, const std::map<std::string, double>& seconds) {
        std::printf("  %s threads, seconds on a processor:", who);
        for (const auto& [name, value] : seconds)
            // follows the locale: the C locale, set at the start of main
            if (value >= 0.05) std::printf(" %s %.1f;", name.c_str(), value);
        std::printf("\n");
    };
    threads("window", f.windowThreads);
    if (!f.engineThreads.empty()) threads("engine", f.engineThreads);
    if (!f.workerThreads.empty()) threads("analysis worker", f.workerThreads);
    if (const auto& a = f.afterClose) {
        const double late = options.watch - 10;
        const auto mib = [](double bytes) { return bytes / (1 << 20); };
        // follows the locale: the C locale, set at the start of main
        std::printf("  after the close: analysis worker %.1f s on processors in the first 10 s, %.1f s in the %.0f s after "
                    "(%.2f of a processor); %d threads and %.0f MiB resident at the close, %d threads and %.0f MiB at the end; "
                    "cache %zu entries at the close, %zu more in 10 s, %zu more in all",
                    a->workerEarly, a->workerLate, late, a->workerLate / late, a->workerAtClose.threads,
                    mib(a->workerAtClose.residentBytes), a->workerAtEnd.threads, mib(a->workerAtEnd.residentBytes), a->cachedAtClose,
                    a->cachedEarly, a->cachedAtEnd);
        if (a->engineAtClose.threads > 0)
            // follows the locale: the C locale, set at the start of main
            std::printf("; engine %.0f MiB resident before the moves, %.0f MiB at the close, %.0f MiB at the end",
                        mib(a->engineBeforeMoves.residentBytes), mib(a->engineAtClose.residentBytes), mib(a->engineAtEnd.residentBytes));
        std::printf("\n");
    }
    if (!f.stalls.each.empty()) {
        std::printf("  stalls of 0.5 s or more (seconds after the paste: length):");
        // follows the locale: the C locale, set at the start of main
        for (const auto& stall : f.stalls.each) std::printf(" %.1f (host %.2f): %.2f", stall.sent - f.pasted, stall.sent, stall.length);
        std::printf("\n");
    }
    std::fflush(stdout);
}

void summarize(const char* name, std::vector<double> values, const char* unit) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    // follows the locale: the C locale, set at the start of main
    std::printf("%s: median %.2f%s, %.2f to %.2f%s (%zu runs)\n", name, median, unit, values.front(), values.back(), unit, n);
}

int benchmark(int argc, char** argv) {
    const Options options = parse(argc, argv);
    if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER")) fail("run under scripts/with-audio and scripts/with-display");
    prepareTracks(options);
    const BusySession busy(options.busy);
    QGuiApplication application(argc, argv);

    std::vector<Figures> all;
    for (int run = 1; run <= options.runs; ++run) {
        all.push_back(measure(options, run));
        print(run, options, all.back());
    }
    const auto figure = [&](auto get) {
        std::vector<double> values;
        for (const Figures& f : all)
            if (const std::optional<double> value = get(f)) values.push_back(*value);
        return values;
    };
    if (options.play) {
        summarize("first sound after Space", figure([](const Figures& f) { return f.firstSound; }), " s");
        summarize("gaps", figure([](const Figures& f) { return std::optional<double>(f.gaps); }), "");
        summarize("silence in gaps", figure([](const Figures& f) { return std::optional<double>(f.gapTotal * 1000); }), " ms");
        summarize("marker's second first heard", figure([](const Figures& f) { return f.markerSecond; }), " s");
    }
    if (options.closeAfter) {
        summarize("worker's processor seconds 10 s after the close and on",
                  figure([](const Figures& f) { return f.afterClose ? std::optional<double>(f.afterClose->workerLate) : std::nullopt; }), " s");
        summarize("worker's resident memory at the end", figure([](const Figures& f) {
                      return f.afterClose ? std::optional<double>(f.afterClose->workerAtEnd.residentBytes / (1 << 20)) : std::nullopt;
                  }),
                  " MiB");
        summarize("cache entries added after the close", figure([](const Figures& f) {
                      return f.afterClose ? std::optional<double>(double(f.afterClose->cachedAtEnd)) : std::nullopt;
                  }),
                  "");
    } else {
        summarize("analysis", figure([](const Figures& f) { return std::optional<double>(f.analysis); }), " s");
    }
    summarize("longest stall", figure([](const Figures& f) { return std::optional<double>(f.stalls.longest); }), " s");
    summarize("stalls of 1 s or more", figure([](const Figures& f) { return std::optional<double>(f.stalls.overOneSecond); }), "");
    summarize("main thread in the run queue", figure([](const Figures& f) { return std::optional<double>(f.mainThread.waiting); }), " s");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The report's numbers have "." whatever the language the program runs in.
    const Decimal::CLocaleScope numbers;
    try {
        return benchmark(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "window-import-bench: %s\n", failure.what());
        return 1;
    }
}
