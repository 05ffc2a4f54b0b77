#include "engine/SetExporter.h"

#include "engine/Compressor.h"
#include "engine/SetRenderer.h"
#include "engine/SourceCache.h"
#include "platform/Files.h"

#include <algorithm>
#include <cmath>

namespace SetExporter {
namespace {

std::string lowercasedAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

const char* formatName(Format format) { return format == Format::wav ? "WAV" : "AAC"; }

[[noreturn]] void refuse(const std::string& message) { throw Failure(Failure::Case::parameters, message); }

void checkDestination(Format format, const FileUrl& url) {
    const std::string extension = lowercasedAscii(url.pathExtension());
    const auto& allowed = extensions(format);
    if (url.hasDirectoryPath() || std::find(allowed.begin(), allowed.end(), extension) == allowed.end())
        throw Failure(Failure::Case::fileType, std::string("A ") + formatName(format) + " export needs a file name ending in ." +
                                                   allowed.front() + ".");
}

// Frames of the whole set: sampleRate × (bar seconds × total bars), halves away from zero.
std::int64_t totalFrames(const SetLayout& layout, double sampleRate, std::int64_t margin) {
    const double frames = std::round(sampleRate * ((240.0 / layout.bpm) * static_cast<double>(layout.totalBars())));
    // Stay clear of the top of the range: the render runs `margin` frames past the end.
    if (!(frames < 9.0e18 - static_cast<double>(margin))) refuse("The set is too long to export.");
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(frames));
}

}  // namespace

const std::vector<std::string>& extensions(Format format) {
    static const std::vector<std::string> wav{"wav", "wave"};
    static const std::vector<std::string> m4a{"m4a"};
    return format == Format::wav ? wav : m4a;
}

Settings settings(Format format, double sampleRate, const AppConfig::Export& config) {
    if (format == Format::aac) return Settings{AudioFileWriter::Format::aacM4a, sampleRate, 2, config.aacBitRate};
    switch (config.wavBitDepth) {
    case 16: return Settings{AudioFileWriter::Format::wav16, sampleRate, 2, 0};
    case 24: return Settings{AudioFileWriter::Format::wav24, sampleRate, 2, 0};
    default: refuse("WAV exports take 16 or 24 bits per sample, not " + std::to_string(config.wavBitDepth) + ".");
    }
}

void export_(const SetLayout& layout, Format format, const FileUrl& url, std::shared_ptr<SourceCache> sources,
             float compressorAmount, bool antiPumping, const AppConfig::Playback& playback,
             const AppConfig::Export& config, const Progress& progress) {
    // Everything that can be refused is refused before the disk is touched.
    checkDestination(format, url);
    if (!(compressorAmount >= 0 && compressorAmount <= 1)) refuse("The compressor amount must lie between 0 and 1.");
    if (!(layout.bpm > 0 && std::isfinite(layout.bpm))) refuse("The set tempo must be above 0.");
    if (!(playback.sampleRate > 0 && std::isfinite(playback.sampleRate))) refuse("The sample rate must be above 0.");
    if (playback.blockFrames < 1 || playback.blockFrames > std::int64_t{0xFFFFFFFF})
        refuse("The block size must lie between 1 and 4294967295 frames.");
    const Settings writerSettings = settings(format, playback.sampleRate, config);

    const std::int64_t blockFrames = playback.blockFrames;
    Compressor compressor(playback.sampleRate);
    compressor.setAmount(compressorAmount, antiPumping);
    const std::int64_t total = totalFrames(layout, playback.sampleRate, compressor.latencyFrames + blockFrames);
    std::vector<float> left(static_cast<std::size_t>(blockFrames)), right(static_cast<std::size_t>(blockFrames));
    SetRenderer renderer(layout, std::move(sources), playback);

    // The temporary file and the writer remove the partial file on the way out of any
    // failure; the destination is replaced only by commit().
    Files::Replacement file(url.path());
    AudioFileWriter writer(file.path(), writerSettings.writerFormat, writerSettings.sampleRate, writerSettings.channels,
                           writerSettings.bitRate);

    // The compressor's output lags its input by its look-ahead: render that much past the
    // end and drop as much at the start.
    std::int64_t written = 0;
    std::int64_t skip = compressor.latencyFrames;
    while (written < total) {
        const std::int64_t n = std::min(total + skip - written, blockFrames);
        renderer.render(n, left.data(), right.data());
        compressor.process(left.data(), right.data(), n);
        const std::int64_t dropped = std::min(n, skip);
        skip -= dropped;
        const float* planar[] = {left.data() + dropped, right.data() + dropped};
        writer.write(planar, n - dropped);
        written += n - dropped;
        if (progress) progress(static_cast<double>(written) / static_cast<double>(total));
    }
    writer.finish();
    file.commit();
}

}  // namespace SetExporter
