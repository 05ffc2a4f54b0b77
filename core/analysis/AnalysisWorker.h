#pragma once

#include "analysis/TrackAnalysis.h"
#include "config/AppConfig.h"
#include "config/FileUrl.h"

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Analyses that nobody waits for from one moment to the next, run in a worker process of their
// own. The kernel schedules each session as one group (autogroups, and each application's
// cgroup on a desktop), and nice values only order threads within their group. Inside the
// application, background analyses would take the application's group's turns: they would run
// while the display server and the sound server wait for a processor, and the window's main
// thread would wait behind the group's spent share through a large import. The worker leads a
// session of its own, so its analyses take their turns as a program of their own, beside the
// window and the other programs rather than in their place.
//
// Its priority: the worker's group keeps the default weight, so beside other busy programs it
// takes a program's share of the processors, as much as any other busy session, and is not
// below them. Nice 19 and SCHED_BATCH order its analyses only within that group, below the
// worker's own reading of requests. Its group is not given a lower weight: beside busy work a
// lower weight starves the analyses, and a set's tracks would stay unanalysed for many minutes.
//
// The worker is started when the first analysis asks for it and serves every analysis after
// it, any number at once, each on a thread of its own, which ends with its analysis; once none
// is under way, the worker hands the memory they freed back to the system. What it analyses is
// what its callers ask: they stop asking for a set that closed. It ends when the connection to
// it closes: when this process ends, whatever its way.
namespace AnalysisWorker {

// The argument that starts the application's program as its worker.
inline constexpr std::string_view workerArgument = "--analysis-worker";

// Program-wide, off until enabled: from now on, `analyze` runs its analyses in a worker started
// as `program` with `arguments` (the program name first), which answers through `serve`. An
// empty `program` turns it off again: analyses started after run on their caller's thread.
void enable(std::string program, std::vector<std::string> arguments);
bool enabled();

// TrackAnalyzer::analyze(url, needsKey, config) in the worker, on the calling thread's behalf:
// the same analysis, or the same failure (BeatTracker::Failure and AudioDecoderError keep their
// case and text; any other failure comes back as std::runtime_error with its text). A worker
// that cannot be started leaves this analysis and every later one to the calling thread. A worker that ends during
// the analysis fails it with "The analysis stopped unexpectedly."; the next analysis starts
// another worker.
TrackAnalysis analyze(const FileUrl& url, bool needsKey, const AppConfig::Analysis& config);

// The worker's side: answers the requests read from the connection `connection` (its standard
// input) until it closes, then ends the process. Takes the ending signals (`takeEndingSignals`).
int serve(int connection);

// The worker's side, first thing in its program: a signal that would end it from outside
// (EndingSignals: SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1 and the like) shuts `connection`,
// so that `serve` reads no further request and the worker ends as when the application goes.
// Only system calls, so it may run before the C++ runtime and the libraries have initialised.
void takeEndingSignals(int connection);

// The running worker's process id, 0 when none runs (for tests).
pid_t workerId();

// The analyses this process asked of its worker that have not been answered yet: the work
// the worker owes it (for tests and benchmarks).
std::size_t pendingCount();

}  // namespace AnalysisWorker
