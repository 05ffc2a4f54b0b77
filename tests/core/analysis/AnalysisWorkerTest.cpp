/*
 * Checks that an analysis run in a separate worker process gives the same outcome as one run in
 * this process, failures included. The suite enables the worker once, and the tests share that
 * setting, so a worker may already be running when a test begins. Tests that need its process id
 * run a short analysis first and ask afterwards. The later tests look at the process itself
 * through /proc and signals, and end it in the middle of an analysis to see how the caller and the
 * next request fare.
 */
#include "analysis/AnalysisWorker.h"

#include "analysis/AudioDecoderError.h"
#include "analysis/BeatTracker.h"
#include "analysis/TrackAnalyzer.h"
#include "fixtures/Fixtures.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

// What an analysis gave: the analysis, or the failure's type, case and text.
struct Result {
    std::optional<TrackAnalysis> analysis;
    std::string failureType;
    // Stays -1 for failures that carry no case, so it cannot be mistaken for case 0.
    int failureCase = -1;
    std::string failureText;
    std::string failureUrl;

    // Compares every field, so one check covers the analysis as well as the failure's details.
    bool operator==(const Result&) const = default;
};

// Turns the outcome of a run into a plain value, so that two runs can be compared even when both
// throw. The handlers are tried in order: the one for std::exception must stay last, or it would
// take the failures derived from it and lose their details.
Result resultOf(const std::function<TrackAnalysis()>& run) {
    Result result;
    try {
        result.analysis = run();
    } catch (const BeatTracker::Failure& failure) {
        result.failureType = "no rhythm";
        result.failureText = failure.what();
    } catch (const AudioDecoderError& failure) {
        result.failureType = "decoder";
        result.failureCase = int(failure.failureCase);
        result.failureText = failure.what();
        result.failureUrl = failure.url;
    } catch (const std::exception& failure) {
        // Any other failure comes back with its text only.
        result.failureType = "other";
        result.failureText = failure.what();
    }
    return result;
}

// Gives the first line of the process's autogroup entry, or an empty string if it cannot be
// opened, as on a kernel without that feature.
std::string autogroupOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/autogroup");
    std::string line;
    std::getline(in, line);
    return line;
}

class AnalysisWorkerTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, not before each test.
    static void SetUpTestSuite() { AnalysisWorker::enable(RAVELMINT_ANALYSIS_WORKER_PATH, {"analysis-worker"}); }
    static void TearDownTestSuite() { AnalysisWorker::enable({}, {}); }

    Fixtures::TempDir dir;
    // Handed to both the worker and the local analysis, so that a difference in results cannot
    // come from the settings.
    AppConfig::Analysis config = AppConfig::current().analysis;

    // Writes five bars of kicks and a second of silence, about 10.7 s at 124 BPM. The name keeps
    // several files apart within the test's folder.
    FileUrl kicks(double bpm, const std::string& name) const {
        auto audio = Fixtures::concat(Fixtures::kickPattern(bpm, 5, 44100, 2, 0.2), Fixtures::silence(1, 44100, 2));
        return FileUrl::fromPath(Fixtures::write(audio, Fixtures::Format::wav, dir.path(), name).string());
    }
};

}  // namespace

TEST_F(AnalysisWorkerTest, TheWorkerGivesWhatTheAnalysisHereGives) {
    const auto silence = Fixtures::write(Fixtures::silence(6, 44100, 2), Fixtures::Format::wav, dir.path(), "silence");
    const auto notAudio = dir.path() / "notes.wav";
    Files::writeAtomically(notAudio, "not audio at all");
    const auto truncated = dir.path() / "cut.flac";
    {
        const std::string whole = Files::readAll(
            Fixtures::write(Fixtures::kickPattern(124, 8, 44100, 2, 0.2), Fixtures::Format::flac, dir.path(), "whole"));
        // Keeps only the first third of the encoded bytes, so the stream breaks off early.
        Files::writeAtomically(truncated, whole.substr(0, whole.size() / 3));
    }
    struct Case {
        const char* what;
        FileUrl file;
        bool needsKey;
    };
    const std::vector<Case> cases{
        {"kicks with the key", kicks(124, "a"), true},
        {"kicks without the key", kicks(126, "b"), false},
        {"silence", FileUrl::fromPath(silence.string()), true},
        {"no audio", FileUrl::fromPath(notAudio.string()), true},
        {"a cut file", FileUrl::fromPath(truncated.string()), false},
        {"a missing file", FileUrl::fromPath((dir.path() / "gone.wav").string()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result here = resultOf([&] { return TrackAnalyzer::analyze(c.file, c.needsKey, config); });
        const Result there = resultOf([&] { return AnalysisWorker::analyze(c.file, c.needsKey, config); });
        // For the failing files this compares the type, case, text and URL, which must all survive
        // the way back from the worker.
        EXPECT_EQ(there, here) << there.failureType << ": " << there.failureText << " / " << here.failureType << ": "
                               << here.failureText;
    }
    // Equal results alone would not show this: they would also match if the analyses had run in
    // this process.
    EXPECT_NE(AnalysisWorker::workerId(), 0) << "the analyses ran in the worker";
}

TEST_F(AnalysisWorkerTest, AnalysesAtOnceEachGetTheirOwnAnswer) {
    std::vector<FileUrl> files;
    // The tempos run from 118 to 133 in steps of 3, so answers handed to the wrong caller would
    // not match.
    for (int i = 0; i < 6; ++i) files.push_back(kicks(118 + 3 * i, "k" + std::to_string(i)));
    std::vector<std::future<TrackAnalysis>> running;
    for (const FileUrl& file : files)
        running.push_back(std::async(std::launch::async, [&, file] { return AnalysisWorker::analyze(file, false, config); }));
    // The local analysis is made for the same index, so the order in which the worker finishes
    // does not matter.
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(running[i].get(), TrackAnalyzer::analyze(files[i], false, config));
    }
}

TEST_F(AnalysisWorkerTest, TheWorkerIsAScheduledGroupOfItsOwn) {
    // Makes sure that a worker is running before its id is asked for; the result itself is not
    // used.
    AnalysisWorker::analyze(kicks(124, "a"), false, config);
    const pid_t worker = AnalysisWorker::workerId();
    ASSERT_NE(worker, 0);
    EXPECT_EQ(::getsid(worker), worker) << "it leads a session of its own";
    const std::string ours = autogroupOf(::getpid()), its = autogroupOf(worker);
    if (ours.empty()) GTEST_SKIP() << "this kernel does not group sessions";
    // Compares only the part before the first space, the group's name, and leaves out the nice
    // value that follows it.
    EXPECT_NE(its.substr(0, its.find(' ')), ours.substr(0, ours.find(' ')));
}

TEST_F(AnalysisWorkerTest, AWorkerThatEndsFailsWhatItOwedAndTheNextAnalysisStartsAnother) {
    // A long file, so that the analysis is still running when the worker is ended.
    const auto longFile = Fixtures::write(Fixtures::kickPattern(124, 200, 44100, 2, 0.2), Fixtures::Format::wav, dir.path(), "long");
    // Gets a worker running first, so that its id is known before the long request is sent.
    AnalysisWorker::analyze(kicks(124, "a"), false, config);
    const pid_t first = AnalysisWorker::workerId();
    ASSERT_NE(first, 0);
    // The worker has the request once a thread of its own analyses it (the main thread reads).
    const auto threads = [&] {
        // With the error code a process that is already gone counts as 0 threads instead of
        // throwing.
        std::error_code error;
        const auto tasks = std::filesystem::directory_iterator("/proc/" + std::to_string(first) + "/task", error);
        return error ? 0 : std::distance(tasks, std::filesystem::directory_iterator());
    };
    // Polls every 5 ms for up to 30 s. The condition is checked once more at the end, so success
    // right at the deadline still counts.
    const auto waitFor = [&](auto done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    // The short analysis's thread must be gone first, or it would be taken below for the one that
    // serves the long request.
    ASSERT_TRUE(waitFor([&] { return threads() == 1; })) << "the first analysis's thread never ended";
    auto owed = std::async(std::launch::async,
                           [&] { return resultOf([&] { return AnalysisWorker::analyze(FileUrl::fromPath(longFile.string()), true, config); }); });
    ASSERT_TRUE(waitFor([&] { return threads() >= 2; })) << "the worker never took the request";
    ::kill(first, SIGKILL);
    // The bounded wait turns a caller that is never answered into a test failure before get()
    // could block.
    ASSERT_EQ(owed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const Result failed = owed.get();
    EXPECT_EQ(failed.failureType, "other");
    EXPECT_EQ(failed.failureText, "The analysis stopped unexpectedly.");

    const FileUrl next = kicks(128, "b");
    EXPECT_EQ(AnalysisWorker::analyze(next, false, config), TrackAnalyzer::analyze(next, false, config));
    // A different process id shows that the answer came from a new worker.
    EXPECT_NE(AnalysisWorker::workerId(), first);
}
