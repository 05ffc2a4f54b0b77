#include "engine/SetExporter.h"

#include "engine/Compressor.h"
#include "engine/SetRenderer.h"
#include "engine/SourceCache.h"
#include "engine/UnreadableFile.h"
#include "platform/Files.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace SetExporter {
namespace {

std::string lowercasedAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

const char* formatName(Format format) { return format == Format::wav ? "WAV" : "AAC"; }

std::string sourceMessage(const FileUrl& file, const std::exception_ptr& cause) {
    return "Could not read “" + file.path() + "” for the mix: " + UnreadableFile::of(file, cause).reason;
}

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

// The cores this process may run on.
int availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Renders the voices of a set on a pool of workers ahead of the mixer. Each placed entry's
// voice (stretched, band-split, gained) depends only on its own source and the layout, so one
// renderer per entry (`SetRenderer::renderOnly`) renders it on the export's own block grid,
// block for block what the whole-set renderer adds for it; `mix` sums the voices of a block in
// set order, so the sum is the whole-set renderer's to the bit.
//
// Workers take the entry whose next block lies earliest, for a slice of blocks at a time, so
// the blocks the mixer waits for always come first; ahead of it they render no further than
// `budget` frames of set time and until `budget` frames of rendered voices wait to be mixed,
// which bounds the memory in flight. An entry's
// renderer (with its stretcher and the decoded track it holds) lives from its first block to
// its last.
class VoicePool {
public:
    VoicePool(const SetLayout& layout, std::shared_ptr<SourceCache> sources, const AppConfig::Playback& playback,
              std::int64_t renderFrames, int workers)
        : layout_(layout), sources_(std::move(sources)), playback_(playback), blockFrames_(playback.blockFrames),
          renderFrames_(renderFrames),
          budget_(static_cast<std::int64_t>(workers) * static_cast<std::int64_t>(secondsPerWorker * playback.sampleRate)) {
        const double perBar = 240.0 / layout.bpm * playback.sampleRate;  // as the renderer places entries
        for (std::size_t i = 0; i < layout.entries.size(); ++i) {
            const PlacedEntry& e = layout.entries[i];
            if (!e.grid) continue;
            const std::int64_t start = std::llround(perBar * static_cast<double>(e.startBar));
            const std::int64_t end = std::llround(perBar * static_cast<double>(e.endBar()));
            const std::int64_t from = std::max<std::int64_t>(start, 0), to = std::min(end, renderFrames);
            if (from >= to) continue;
            Job job;
            job.id = e.id;
            job.file = e.file;
            // The analysis measured the file: at least the whole bars of the track (trunc of its
            // length), less than one bar more. A file cut or changed since (another file of the
            // same name) must not be rendered as silence or as other music.
            if (e.barCount >= 2) {
                job.shortest = e.grid->time(static_cast<double>(std::min(e.cueOutBar, e.barCount))) - lengthTolerance;
                job.longest = e.grid->time(static_cast<double>(e.barCount + 1)) + lengthTolerance;
            }
            job.start = start;
            job.end = end;
            job.firstBlock = job.nextBlock = from / blockFrames_;
            job.endBlock = (to - 1) / blockFrames_ + 1;
            jobs_.push_back(std::move(job));
        }
        for (int w = 0; w < workers; ++w) threads_.emplace_back([this] { work(); });
    }

    ~VoicePool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        forWorkers_.notify_all();
        threads_.clear();  // joins: every worker ends after the block it is rendering
    }

    VoicePool(const VoicePool&) = delete;
    VoicePool& operator=(const VoicePool&) = delete;

    // Clears left and right for the n frames of block `index` and adds the voices heard there,
    // in set order; waits for the workers to render them. Blocks are mixed in order.
    void mix(std::int64_t index, std::int64_t n, float* left, float* right) {
        std::fill(left, left + n, 0.0f);
        std::fill(right, right + n, 0.0f);
        std::unique_lock lock(mutex_);
        // Blocks up to here may now be rendered beyond the budget, and the blocks mixed since
        // the last call have made room in it.
        mixing_ = index;
        forWorkers_.notify_all();
        for (Job& job : jobs_) {
            if (index < job.firstBlock || index >= job.endBlock) continue;
            forMixer_.wait(lock, [&] { return failure_ || !job.ready.empty(); });
            if (failure_) std::rethrow_exception(failure_);
            Rendered block = std::move(job.ready.front());
            job.ready.pop_front();
            inFlight_ -= block.frames();
            lock.unlock();
            for (std::size_t i = 0; i < block.left.size(); ++i) {
                left[block.from + static_cast<std::int64_t>(i)] += block.left[i];
                right[block.from + static_cast<std::int64_t>(i)] += block.right[i];
            }
            lock.lock();
        }
    }

private:
    static constexpr double secondsPerWorker = 60;
    // How far a file's decoded length may lie from what its analysis measured: decoders differ
    // by a few milliseconds at the ends.
    static constexpr double lengthTolerance = 0.25;
    static constexpr int sliceBlocks = 32;

    // One block's share of a voice: what it adds to frames [from, from + size) of the block;
    // empty when the entry had no voice (a file that failed to decode).
    struct Rendered {
        std::int64_t from = 0;
        std::vector<float> left, right;
        std::int64_t frames() const { return static_cast<std::int64_t>(left.size()); }
    };
    struct Job {
        Uuid id;
        FileUrl file;
        std::int64_t start = 0, end = 0;  // the entry's frames on the timeline
        // The seconds of audio its file must hold (what its analysis measured).
        double shortest = 0, longest = std::numeric_limits<double>::infinity();
        std::int64_t firstBlock = 0, endBlock = 0, nextBlock = 0;
        bool running = false;
        std::unique_ptr<SetRenderer> renderer;
        std::deque<Rendered> ready;
    };

    std::int64_t frames(std::int64_t block) const {
        return std::min(blockFrames_, renderFrames_ - block * blockFrames_);
    }

    // The blocks being mixed always; ahead of them, blocks within the budget's length of set
    // time while the budget lasts. The horizon keeps entries far ahead from taking the budget
    // that the entries just ahead of the mix need: those are the ones that keep it going.
    bool mayRender(const Job& job) const {
        if (job.nextBlock <= mixing_) return true;
        return job.nextBlock < mixing_ + budget_ / blockFrames_ && inFlight_ + blockFrames_ <= budget_;
    }

    Job* pick() {
        Job* best = nullptr;
        for (Job& job : jobs_)
            if (!job.running && job.nextBlock < job.endBlock && mayRender(job) &&
                (!best || job.nextBlock < best->nextBlock))
                best = &job;
        return best;
    }

    void work() {
        std::vector<float> left(static_cast<std::size_t>(blockFrames_)), right(left.size());
        std::unique_lock lock(mutex_);
        while (true) {
            Job* job = nullptr;
            forWorkers_.wait(lock, [&] { return stopping_ || (job = pick()) != nullptr; });
            if (stopping_) return;
            job->running = true;
            lock.unlock();
            try {
                if (!job->renderer) {
                    // Decoded first: a file that cannot be read stops the export, where the
                    // renderer would leave its entry silent.
                    try {
                        const double seconds = sources_->buffer(job->file)->duration();
                        if (seconds < job->shortest)
                            throw std::runtime_error("The file is shorter than when it was analysed.");
                        if (seconds > job->longest) throw std::runtime_error("The file changed after it was analysed.");
                    } catch (...) {
                        throw SourceFailure(job->file, std::current_exception());
                    }
                    job->renderer = std::make_unique<SetRenderer>(layout_, sources_, playback_);
                    job->renderer->renderOnly(job->id);
                    job->renderer->seek(job->firstBlock * blockFrames_);
                }
                renderSlice(*job, left, right, lock);
            } catch (...) {
                if (!lock.owns_lock()) lock.lock();
                failure_ = std::current_exception();
                stopping_ = true;
                forMixer_.notify_one();
                forWorkers_.notify_all();
                return;
            }
            job->running = false;
            std::unique_ptr<SetRenderer> finished;
            if (job->nextBlock == job->endBlock) finished = std::move(job->renderer);
            else forWorkers_.notify_one();  // the job is free for the next worker
            if (finished) {
                lock.unlock();
                finished.reset();
                lock.lock();
            }
        }
    }

    // Renders up to a slice of the job's blocks; returns with the lock held.
    void renderSlice(Job& job, std::vector<float>& left, std::vector<float>& right, std::unique_lock<std::mutex>& lock) {
        for (int slice = 0; slice < sliceBlocks; ++slice) {
            const std::int64_t block = job.nextBlock;
            const std::int64_t blockStart = block * blockFrames_, n = frames(block);
            job.renderer->render(n, left.data(), right.data());
            Rendered rendered;
            if (job.renderer->hasVoice(job.id)) {
                rendered.from = std::max(job.start, blockStart) - blockStart;
                const std::int64_t to = std::min(job.end, blockStart + n) - blockStart;
                rendered.left.assign(left.begin() + rendered.from, left.begin() + to);
                rendered.right.assign(right.begin() + rendered.from, right.begin() + to);
            }
            lock.lock();
            inFlight_ += rendered.frames();
            job.ready.push_back(std::move(rendered));
            job.nextBlock = block + 1;
            forMixer_.notify_one();
            if (stopping_ || job.nextBlock == job.endBlock || !mayRender(job)) return;
            lock.unlock();
        }
        lock.lock();
    }

    const SetLayout& layout_;
    std::shared_ptr<SourceCache> sources_;
    AppConfig::Playback playback_;
    std::int64_t blockFrames_, renderFrames_, budget_;

    std::mutex mutex_;
    std::condition_variable forMixer_;    // a block was rendered, or a worker failed
    std::condition_variable forWorkers_;  // the mixer moved on, a job came free, or stop
    std::vector<Job> jobs_;
    std::int64_t mixing_ = 0;    // the block the mixer takes next
    std::int64_t inFlight_ = 0;  // frames rendered and not yet mixed
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::vector<std::jthread> threads_;
};

}  // namespace

SourceFailure::SourceFailure(FileUrl file_, std::exception_ptr cause_)
    : std::runtime_error(sourceMessage(file_, cause_)), file(std::move(file_)), cause(std::move(cause_)) {}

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
             const AppConfig::Export& config, const Progress& progress, int workers) {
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
    if (workers < 1) workers = availableCores();

    // The temporary file and the writer remove the partial file on the way out of any
    // failure; the destination is replaced only by commit().
    Files::Replacement file(url.path());
    AudioFileWriter writer(file.path(), writerSettings.writerFormat, writerSettings.sampleRate, writerSettings.channels,
                           writerSettings.bitRate);

    // The compressor's output lags its input by its look-ahead: render that much past the
    // end and drop as much at the start. The voices are rendered ahead by the pool; the mix,
    // the compressor and the writer run here, block after block.
    VoicePool voices(layout, std::move(sources), playback, total + compressor.latencyFrames, workers);
    std::int64_t written = 0;
    std::int64_t skip = compressor.latencyFrames;
    for (std::int64_t block = 0; written < total; ++block) {
        const std::int64_t n = std::min(total + skip - written, blockFrames);
        voices.mix(block, n, left.data(), right.data());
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
