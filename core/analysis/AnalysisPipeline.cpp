#include "analysis/AnalysisPipeline.h"

#include "analysis/AudioDecoder.h"
#include "analysis/TrackAnalyzer.h"
#include "tags/DARUrav.h"
#include "tags/TagReader.h"

std::future<AnalysisPipeline::TagsAndDuration> AnalysisPipeline::readTags(const FileUrl& url) {
    return std::async(std::launch::async, [url] {
        TagsAndDuration result;
        result.tags = DARUrav::interpret(TagReader::readFields(url));
        result.duration = AudioDecoder::duration(url.text());
        return result;
    });
}

std::future<AnalysisPipeline::Outcome> AnalysisPipeline::analyze(const FileUrl& url, bool needsKey) const {
    return std::async(std::launch::async, [pipeline = *this, url, needsKey] {
        std::optional<FileUrl> entry;
        if (pipeline.cache) {
            entry = pipeline.cache->entryURL(url, needsKey);
            if (auto stored = pipeline.cache->loadEntry(*entry)) return Outcome{std::move(*stored), true};
        }
        Outcome outcome{TrackAnalyzer::analyze(url, needsKey, pipeline.config), false};
        if (pipeline.cache) pipeline.cache->storeEntry(outcome.analysis, *entry);
        return outcome;
    });
}
