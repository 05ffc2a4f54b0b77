#include "analysis/AnalysisPipeline.h"

#include "analysis/AnalysisWorker.h"
#include "analysis/AudioDecoder.h"
#include "analysis/TrackAnalyzer.h"
#include "tags/DARUrav.h"
#include "tags/TagReader.h"
#include "platform/RealtimeScheduling.h"

namespace {

// Runs `work` on a thread made for it, below what the user waits on where the program enabled
// that (the thread and the helpers it starts take the background priority, and end with it),
// unless the caller awaits it (RealtimeScheduling::AwaitedWork).
// `work` is given whether the caller awaits it.
template <typename Work>
auto onBackgroundThread(Work work) {
    return std::async(std::launch::async, [work = std::move(work), awaited = RealtimeScheduling::awaitedHere()]() mutable {
        if (!awaited) RealtimeScheduling::lowerCurrentThread();
        return work(awaited);
    });
}

}  // namespace

std::future<AnalysisPipeline::TagsAndDuration> AnalysisPipeline::readTags(const FileUrl& url) {
    return onBackgroundThread([url](bool) {
        TagsAndDuration result;
        result.tags = DARUrav::interpret(TagReader::readFields(url));
        result.duration = AudioDecoder::duration(url.text());
        return result;
    });
}

std::future<AnalysisPipeline::Outcome> AnalysisPipeline::analyze(const FileUrl& url, bool needsKey) const {
    return onBackgroundThread([pipeline = *this, url, needsKey](bool awaited) {
        std::optional<FileUrl> entry;
        if (pipeline.cache) {
            entry = pipeline.cache->entryURL(url, needsKey);
            if (auto stored = pipeline.cache->loadEntry(*entry)) return Outcome{std::move(*stored), true};
        }
        // What the user waits on is analysed here, at the priority it was asked at; the rest
        // goes to the worker, a scheduling group of its own beside the window's.
        Outcome outcome{awaited ? TrackAnalyzer::analyze(url, needsKey, pipeline.config)
                                : AnalysisWorker::analyze(url, needsKey, pipeline.config),
                        false};
        if (pipeline.cache) pipeline.cache->storeEntry(outcome.analysis, *entry);
        return outcome;
    });
}
