#include "analysis/AnalysisPipeline.h"

#include "analysis/AudioDecoder.h"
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
