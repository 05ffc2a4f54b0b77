/*
 * Tests the test helpers themselves. The first half measures generated signals with power, peak
 * and onsets and compares them with positions and levels worked out from tempo, rate and
 * amplitude. The second half covers helpers that touch the system: temporary folders, the
 * unprivileged user, forked children and the redirected home. Those tests watch from the parent,
 * through pipes, wait statuses and file permissions, so closing pipe ends and waiting in the right
 * order matters. One test reads the sources of the tests and benchmarks to keep direct forks out
 * of them.
 */
#include "fixtures/ChildProcess.h"
#include "fixtures/Fixtures.h"
#include "fixtures/Unprivileged.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Fixtures::Audio;

// Power of `frequency` in samples [from, to) (Goertzel), normalised so that a sine of
// amplitude A gives about A² / 4.
double power(const std::vector<float>& x, double sampleRate, double frequency, std::size_t from, std::size_t to) {
    // Each step needs only the last two states and this factor, so one frequency is measured
    // without a full transform. `from` must be below `to`, since the result is divided by the
    // squared length, and `to` must not pass the end of `x`.
    const double k = 2 * std::cos(2 * std::numbers::pi * frequency / sampleRate);
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double s0 = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = static_cast<double>(to - from);
    // The numerator is the squared magnitude of the transform at `frequency`. A sine of amplitude
    // A over n samples has magnitude A * n / 2 there, so dividing by n * n leaves A² / 4: 0.015625
    // for A = 0.25.
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

double peak(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double result = 0;
    // Unlike power, this stops at the end of the signal, so `to` may lie beyond it. An empty range
    // gives 0.
    for (std::size_t i = from; i < to && i < x.size(); ++i) result = std::max(result, std::abs(static_cast<double>(x[i])));
    return result;
}

// Frames where the signal rises above `threshold` after at least `gap` quiet frames.
std::vector<std::size_t> onsets(const std::vector<float>& x, double threshold, std::size_t gap) {
    std::vector<std::size_t> result;
    // Starts as if a full gap had passed, so that a sound on frame 0 counts as an onset.
    std::size_t quiet = gap;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::abs(x[i]) > threshold) {
            // Every loud frame resets the quiet count. The dips of a wave through zero stay
            // shorter than `gap` and do not split one sound into several, so `gap` must exceed
            // half a period of the lowest tone: 441 frames for 50 Hz at 44100 Hz.
            if (quiet >= gap) result.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return result;
}

void expectChannelsEqual(const Audio& audio, int channels) {
    // The ASSERT leaves only this helper and the calling test goes on. It guards front() in the
    // loop, which needs at least one channel.
    ASSERT_EQ(audio.channels.size(), static_cast<std::size_t>(channels));
    for (const auto& channel : audio.channels) EXPECT_EQ(channel, audio.channels.front());
}

TEST(Fixtures, LengthsAndShapes) {
    struct Case {
        const char* what;
        Audio audio;
        std::int64_t frames;
        double sampleRate;
        int channels;
    } cases[] = {
        {"silence", Fixtures::silence(1.5), 66150, 44100, 2},
        {"mono silence at 48k", Fixtures::silence(0.5, 48000, 1), 24000, 48000, 1},
        {"zero length", Fixtures::silence(0), 0, 44100, 2},
        {"sine", Fixtures::sine(440, 2, 22050, 4), 44100, 22050, 4},
        {"click track", Fixtures::clickTrack(120, 3), 132300, 44100, 2},
        {"chord", Fixtures::chord({261.6, 329.6, 392}, 1), 44100, 44100, 2},
        // 2 bars at 120 BPM = 4 s after a 0.5 s lead-in.
        {"kick pattern", Fixtures::kickPattern(120, 2, 44100, 2, 0.5), 198450, 44100, 2},
        {"mix takes the longer", Fixtures::mix(Fixtures::silence(1), Fixtures::sine(100, 2)), 88200, 44100, 2},
        {"concat adds up", Fixtures::concat(Fixtures::silence(1), Fixtures::sine(100, 0.5)), 66150, 44100, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.audio.frames(), c.frames);
        EXPECT_EQ(c.audio.sampleRate, c.sampleRate);
        expectChannelsEqual(c.audio, c.channels);
    }
    // An Audio without channels has length 0; frames() must not depend on a first channel being
    // there.
    EXPECT_EQ(Audio{}.frames(), 0);
}

TEST(Fixtures, SineAndChordHoldTheirFrequencies) {
    const Audio tone = Fixtures::sine(1000, 1, 44100, 1, 0.25f);
    const auto& x = tone.channels[0];
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_NEAR(peak(x, 0, x.size()), 0.25, 1e-4);
    EXPECT_NEAR(power(x, 44100, 1000, 0, x.size()), 0.25 * 0.25 / 4, 1e-5);
    // Over one second both 1000 Hz and 1500 Hz run through whole cycles, so the tone cancels out
    // almost fully at 1500 Hz and the limit can be this small.
    EXPECT_LT(power(x, 44100, 1500, 0, x.size()), 1e-8);

    const std::vector<double> notes = {220, 277.18, 329.63};  // A major
    const Audio triad = Fixtures::chord(notes, 1, 44100, 1);
    const auto& y = triad.channels[0];
    // Each of the three notes has amplitude 0.2, so the sum cannot pass 0.6. The line below
    // expects 0.2 * 0.2 / 4 = 0.01 for each of them.
    EXPECT_LE(peak(y, 0, y.size()), 0.6 + 1e-6);
    for (double f : notes) EXPECT_NEAR(power(y, 44100, f, 0, y.size()), 0.2 * 0.2 / 4, 1e-4) << f;
    EXPECT_LT(power(y, 44100, 261.63, 0, y.size()), 1e-4);  // C is not in the chord
}

TEST(Fixtures, ClicksStartOnEveryBeat) {
    struct Case {
        double bpm;
        double seconds;
        double first;
        double sampleRate;
    } cases[] = {
        {120, 4, 0, 44100},
        {128, 5, 0.25, 44100},
        {97.3, 6, 1.001, 48000},
        {174, 2, 0.5, 22050},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpm);
        const Audio clicks = Fixtures::clickTrack(c.bpm, c.seconds, c.sampleRate, 2, c.first);
        expectChannelsEqual(clicks, 2);
        std::vector<std::size_t> expected;
        for (int beat = 0;; ++beat) {
            // Each beat is computed from its number, not by adding up rounded steps. At 97.3 BPM
            // and 48000 Hz a beat is 29599.18 frames: beat 3 falls on 48048 + 88797.53, rounded
            // 136846, while three rounded steps would end on 136845.
            const auto frame = std::llround((c.first + beat * 60 / c.bpm) * c.sampleRate);
            // A beat that falls exactly on the end has no frame. At 120 BPM and 4 s beat 8 would
            // be frame 176400, the length of the track, so beats 0 to 7 remain.
            if (frame >= clicks.frames()) break;
            expected.push_back(static_cast<std::size_t>(frame));
        }
        // Exact equality also demands that a click is louder than 0.5 from its very first frame.
        EXPECT_EQ(onsets(clicks.channels[0], 0.5, 1000), expected);
        // Silence between clicks.
        const auto tail = static_cast<std::size_t>(Fixtures::clickSeconds * c.sampleRate);
        EXPECT_EQ(peak(clicks.channels[0], expected[0] + tail, expected[1]), 0.0);
    }
}

TEST(Fixtures, KicksFollowTheBarMask) {
    const double bpm = 125, lead = 0.3, rate = 44100;
    const std::vector<bool> mask = {true, false, true, true, false};
    const Audio kicks = Fixtures::kickPattern(bpm, 5, rate, 2, lead, mask);
    expectChannelsEqual(kicks, 2);
    const auto& x = kicks.channels[0];
    const double beat = 60 / bpm;
    auto frame = [&](double seconds) { return static_cast<std::size_t>(std::llround(seconds * rate)); };

    EXPECT_EQ(peak(x, 0, frame(lead)), 0.0);
    std::vector<std::size_t> expected;
    for (int bar = 0; bar < 5; ++bar) {
        // At 125 BPM a beat lasts 0.48 s and a bar 1.92 s. Bar 1 runs from 2.22 s, frame 97902, to
        // 4.14 s.
        const std::size_t from = frame(lead + 4 * bar * beat), to = frame(lead + 4 * (bar + 1) * beat);
        SCOPED_TRACE(bar);
        if (!mask[static_cast<std::size_t>(bar)]) {
            // Exactly zero from the first frame of the bar: the last kick of the bar before must
            // have ended within its own beat.
            EXPECT_EQ(peak(x, from, to), 0.0);
            continue;
        }
        EXPECT_GT(peak(x, from, to), 0.8);
        EXPECT_LE(peak(x, from, to), 0.9);
        for (int j = 0; j < 4; ++j) expected.push_back(frame(lead + (4 * bar + j) * beat));
        // Low and booming: most energy near 50 Hz once the pitch has dropped, little above 200 Hz.
        const std::size_t body = from + frame(0.05), bodyEnd = from + frame(0.2);
        EXPECT_GT(power(x, rate, 50, body, bodyEnd), 20 * power(x, rate, 200, body, bodyEnd));
    }
    // The kick fades in over its first millisecond, so it crosses the threshold a few frames in.
    const auto found = onsets(x, 0.01, 2000);
    // Three of the five bars sound, with four kicks each, so twelve onsets are due. The ASSERT
    // keeps the pairwise comparison below within both vectors.
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_GE(found[i], expected[i]);
        // One millisecond is 44 frames at this rate, the whole length of the fade-in.
        EXPECT_LE(found[i], expected[i] + frame(0.001));
    }

    // Without a mask every bar is played: 3 bars of 4 beats give 12 kicks.
    const Audio everyBar = Fixtures::kickPattern(bpm, 3, rate);
    EXPECT_EQ(onsets(everyBar.channels[0], 0.01, 2000).size(), 12u);
}

TEST(Fixtures, MixAndConcat) {
    const Audio a = Fixtures::sine(100, 1);
    const Audio b = Fixtures::sine(300, 0.5, 44100, 2, 0.2f);
    const Audio mixed = Fixtures::mix(a, b, 0.5f);
    // The gain applies to the second signal alone; the first goes into the sum unchanged.
    EXPECT_FLOAT_EQ(mixed.channels[1][1000], a.channels[1][1000] + 0.5f * b.channels[1][1000]);
    // `b` is 0.5 s long and ends at frame 22050, so at frame 30000 only `a` is left.
    EXPECT_EQ(mixed.channels[0][30000], a.channels[0][30000]);

    const Audio joined = Fixtures::concat(b, a);
    EXPECT_EQ(joined.channels[0][100], b.channels[0][100]);
    EXPECT_EQ(joined.channels[0][22050 + 100], a.channels[0][100]);

    const Audio mono = Fixtures::sine(100, 1, 44100, 1);
    const Audio otherRate = Fixtures::sine(100, 1, 48000);
    EXPECT_THROW(Fixtures::mix(a, mono), std::invalid_argument);
    EXPECT_THROW(Fixtures::concat(a, otherRate), std::invalid_argument);
    // A mask must have an entry for each bar; two entries for four bars are refused, not repeated.
    EXPECT_THROW(Fixtures::kickPattern(120, 4, 44100, 2, 0, {true, false}), std::invalid_argument);
    EXPECT_THROW(Fixtures::silence(1, 44100, 0), std::invalid_argument);
    EXPECT_THROW(Fixtures::clickTrack(0, 1), std::invalid_argument);
}

TEST(Fixtures, WriteNamesFilesByFormat) {
    Fixtures::TempDir dir;
    const Audio audio = Fixtures::sine(440, 0.2);
    const std::pair<Fixtures::Format, const char*> cases[] = {
        {Fixtures::Format::wav, "tone.wav"},   {Fixtures::Format::aiff, "tone.aiff"}, {Fixtures::Format::flac, "tone.flac"},
        {Fixtures::Format::mp3, "tone.mp3"},   {Fixtures::Format::m4a, "tone.m4a"},
    };
    for (const auto& [format, name] : cases) {
        const fs::path path = Fixtures::write(audio, format, dir.path(), "tone");
        EXPECT_EQ(path, dir.path() / name);
        EXPECT_GT(fs::file_size(path), 1000u) << name;
    }
}

TEST(Fixtures, TempDirIsPrivateAndRemoved) {
    // A read-only folder with a file in it stops a plain removal for anyone but root: the case
    // runs as an ordinary user.
    Fixtures::asUnprivilegedUser([] {
        // Lives outside the inner scope so that the path can still be checked once the TempDir is
        // gone.
        fs::path kept;
        {
            Fixtures::TempDir dir;
            kept = dir.path();
            ASSERT_TRUE(fs::is_directory(kept));
            EXPECT_TRUE(fs::is_empty(kept));
            EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_all);
            fs::create_directories(kept / "a" / "b");
            fs::create_directories(kept / "locked");
            Fixtures::write(Fixtures::silence(0.1), Fixtures::Format::wav, kept / "a" / "b", "x");
            Fixtures::write(Fixtures::silence(0.1), Fixtures::Format::wav, kept / "locked", "y");
            // Removing a file needs write permission on its folder, so "y" has to be written
            // before this line. The TempDir then has to get past the restriction when it cleans
            // up.
            fs::permissions(kept / "locked", fs::perms::owner_read | fs::perms::owner_exec);
            Fixtures::TempDir other;
            EXPECT_NE(other.path(), kept);
        }
        EXPECT_FALSE(fs::exists(kept));
    });
}

// What the unprivileged user prints running `argv`, or nothing when it cannot run it.
std::optional<std::string> outputAsUnprivilegedUser(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    // Text still waiting in the stdio buffers would be copied into the child by the fork; flushing
    // first leaves nothing there to be printed twice.
    std::fflush(nullptr);
    const pid_t child = Fixtures::forkChild([&] {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        std::vector<char*> arguments;
        // The pointers lead into `argv`, which lives until the exec. execv wants non-const
        // pointers but does not change the text, hence the cast.
        for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        // execv returns only when it fails, so both a failed change of user and a failed start end
        // in 127, the shell's status for a command it could not run.
        if (Fixtures::becomeUnprivileged()) ::execv(arguments[0], arguments.data());
        return 127;
    });
    ::close(out[1]);
    std::string output;
    char buffer[256];
    // read() gives 0 once no write end is open any more, which is why the parent closes its own
    // copy first. The pipe is emptied before waitpid, because a child with more output than the
    // pipe holds would otherwise block while the parent waits for it.
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, std::size_t(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A program that starts but fails counts as no output as well: cat on a file it may not open
    // gives nullopt, not an empty string.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

TEST(Fixtures, TheUnprivilegedUserRunsCopiesOfWhatItCannotReach) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
    // A program and a file it reads, in a folder only root can enter, as a build in root's home.
    const Fixtures::TempDir build;
    fs::create_directories(build.path() / "bin");
    fs::copy_file("/bin/cat", build.path() / "bin" / "cat");
    { std::ofstream(build.path() / "notes.txt") << "kept"; }
    { std::ofstream(build.path() / "leaks.txt") << "leak:libfontconfig"; }
    EXPECT_EQ(outputAsUnprivilegedUser({(build.path() / "bin" / "cat").string(), (build.path() / "notes.txt").string()}), std::nullopt)
        << "the originals are out of the user's reach";

    const Fixtures::UnprivilegedFolder copies;
    // 0755 lets other users enter and read the folder, where a TempDir with 0700 shuts them out.
    EXPECT_EQ(fs::status(copies.path()).permissions() & fs::perms::all, fs::perms(0755));
    const fs::path program = copies.copy(build.path() / "bin" / "cat", "bin");
    const fs::path notes = copies.copy(build.path() / "notes.txt");
    EXPECT_EQ(program, copies.path() / "bin" / "cat");
    EXPECT_EQ(notes, copies.path() / "notes.txt");
    EXPECT_EQ(outputAsUnprivilegedUser({program.string(), notes.string()}), "kept");
    // The user owns the folder: its files and sockets can go there.
    EXPECT_EQ(outputAsUnprivilegedUser({"/bin/touch", (copies.path() / "made").string()}), "");

    // Sanitizer options name a copy of their suppressions file, and are otherwise as they were.
    const std::string leaks = (build.path() / "leaks.txt").string();
    // Nothing has copied this file yet; only the path it should get is worked out here.
    const std::string copiedLeaks = (copies.path() / "leaks.txt").string();
    const std::pair<std::string, std::string> options[] = {
        {"", ""},
        {"detect_leaks=1:abort_on_error=1", "detect_leaks=1:abort_on_error=1"},
        {"suppressions=" + leaks + ":print_suppressions=0", "suppressions=" + copiedLeaks + ":print_suppressions=0"},
        {"detect_leaks=1:suppressions=" + leaks, "detect_leaks=1:suppressions=" + copiedLeaks},
        {"suppressions=", "suppressions="},
    };
    // Options are separated by colons, and only the value of "suppressions" changes, wherever it
    // stands in the list. An empty value stays empty.
    for (const auto& [given, expected] : options) EXPECT_EQ(copies.sanitizerOptions(given), expected) << given;
    // Relies on the loop above: sanitizerOptions itself made the copy that the user reads here.
    EXPECT_EQ(outputAsUnprivilegedUser({program.string(), copiedLeaks}), "leak:libfontconfig");
}

// The write end of the pipe an exit handler of a forked child would write to.
int exitHandlerReport = -1;

// A forked child ends with _exit, whatever its body does: it runs no exit handler (where the
// libraries' finalisers would hang on a lock another thread held at the fork) and never goes
// on into the rest of the test program.
TEST(Fixtures, AForkedChildEndsWithItsStatusAndRunsNoExitHandler) {
    // `body` is a plain function pointer, to which the lambdas in the table convert because they
    // capture nothing. A body that throws is expected to end its child with 125.
    struct Case {
        const char* name;
        int (*body)();
        int status;
    };
    const Case cases[] = {
        {"a body that returns", [] { return 7; }, 7},
        {"a body that throws", []() -> int { throw std::runtime_error("thrown in the child"); }, 125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        // atexit takes a function without captures, so the handler can reach the pipe only through
        // a global. It is set before the fork, and the child inherits it.
        exitHandlerReport = report[1];
        const pid_t child = Fixtures::forkChild([&] {
            std::atexit([] { (void)!::write(exitHandlerReport, "x", 1); });
            return c.body();
        });
        ASSERT_GE(child, 0);
        ::close(report[1]);
        char byte = 0;
        // Blocks until the child has ended or written. A result of 0 means the last write end
        // closed without a byte, so the handler did not run; if it had, read() would return 1. The
        // parent must have closed its own write end, or this would wait forever.
        EXPECT_EQ(::read(report[0], &byte, 1), 0) << "an exit handler ran";
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << "wait status " << status;
    }
}

// Children that must end through exit() are forked only where no other thread runs (a
// fresh process), and every one that does not end with status 0 is counted.
TEST(Fixtures, ChildrenEndingThroughExitComeOnlyFromALoneThreadAndFailuresAreCounted) {
    {
        // Keeps a second thread alive during the check. At the end of the scope the jthread is
        // asked to stop and joined, so it no longer runs when the death tests below start.
        std::jthread beside([](std::stop_token stop) {
            while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        EXPECT_EQ(Fixtures::childrenNotExitingCleanly(3, [] {}, 10), 3) << "forked beside another thread";
    }
    // In this style GoogleTest runs the test program anew for each death test, which gives the
    // statement a process of its own without threads left from other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(Fixtures::childrenNotExitingCleanly(3, [] {}, 10)), ::testing::ExitedWithCode(0), "");
    // The count of failed children travels as the exit status: three children ending with 4 give
    // 3. The message on standard error must name a child as well; in the line above 0 stands for
    // no failure.
    EXPECT_EXIT(std::_Exit(Fixtures::childrenNotExitingCleanly(3, [] { std::_Exit(4); }, 10)), ::testing::ExitedWithCode(3),
                "child 2 ended with wait status");
}

// Every fork of the tests and benchmarks goes through Fixtures::forkChild (for the reason in
// fixtures/ChildProcess.h), so that no child of theirs can hang in its exit.
TEST(Fixtures, EveryForkOfTheTestsAndBenchmarksGoesThroughForkChild) {
    const char* source = std::getenv("RAVELMINT_SOURCE_DIR");
    if (source == nullptr) GTEST_SKIP() << "RAVELMINT_SOURCE_DIR is not set";
    const fs::path root = source;
    // Spelt in two pieces, so that this file does not call it.
    const std::string call = std::string("fork") + "(";
    // The character before a match decides: "::fork(" and " fork(" are calls, while in "my_fork("
    // the match is the tail of a longer name.
    const auto partOfAName = [](char c) { return Text::isAsciiLetterOrDigit(c) || c == '_'; };
    std::vector<std::string> forks;
    for (const char* folder : {"tests", "bench"}) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / folder)) {
            const fs::path& path = entry.path();
            if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
            const std::string name = fs::relative(path, root).string();
            // The helper's own header is exempt, as the wrapper is where a direct call belongs.
            if (name == "tests/fixtures/ChildProcess.h") continue;
            std::ifstream file(path);
            int number = 0;
            for (std::string line; std::getline(file, line);) {
                ++number;
                // Drops a line comment so that prose about forking does not count. Without "//"
                // find gives npos and substr keeps the whole line.
                const std::string code = line.substr(0, line.find("//"));
                for (std::size_t at = code.find(call); at != std::string::npos; at = code.find(call, at + 1))
                    if (at == 0 || !partOfAName(code[at - 1])) forks.push_back(name + ":" + std::to_string(number));
            }
        }
    }
    // Comparing with an empty list, and not just its size, makes a failure print each place as
    // file:line.
    EXPECT_EQ(forks, std::vector<std::string>{}) << "fork directly; use Fixtures::forkChild (fixtures/ChildProcess.h)";
}

TEST(Fixtures, TempHomeRedirectsAndRestoresTheUserFolders) {
    const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};
    // One variable is set and another removed on purpose, so restoring is tested both for a value
    // to put back and for a variable that has to disappear again.
    setenv("XDG_CACHE_HOME", "/previous/cache", 1);
    unsetenv("XDG_DATA_HOME");
    std::vector<std::string> before;
    // getenv gives null for a missing variable, from which no std::string may be built; the marker
    // stands in and keeps "unset" apart from "empty".
    for (const char* name : names) before.push_back(getenv(name) ? getenv(name) : "<unset>");
    {
        Fixtures::TempHome home;
        const fs::path root = home.path();
        EXPECT_EQ(getenv("HOME"), root.string());
        EXPECT_EQ(getenv("XDG_CONFIG_HOME"), (root / ".config").string());
        EXPECT_EQ(getenv("XDG_CACHE_HOME"), (root / ".cache").string());
        EXPECT_EQ(getenv("XDG_DATA_HOME"), (root / ".local" / "share").string());
        EXPECT_EQ(getenv("XDG_RUNTIME_DIR"), (root / "runtime").string());
        for (const char* name : names) EXPECT_TRUE(fs::is_directory(getenv(name))) << name;
        struct stat info {};
        ASSERT_EQ(stat(getenv("XDG_RUNTIME_DIR"), &info), 0);
        // The mask 07777 includes the set-id and sticky bits, so the mode must be 0700 and nothing
        // more.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    }
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(getenv(names[i]) ? getenv(names[i]) : "<unset>", before[i]) << names[i];
}

}  // namespace
