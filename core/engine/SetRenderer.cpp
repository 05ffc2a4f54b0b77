/*
 * Builds a set's sound one block at a time from a layout, a position in frames and a map of voices
 * keyed by entry id. A block first takes a layout switch that is due, then finds or makes a voice
 * for the entries it overlaps, pulls their stretched audio into shared scratch buffers and adds it
 * to the output under interpolated gains. After that it drops voices that were not heard, moves
 * the position on and gets upcoming audio ready. A new layout is compared with the current one to
 * decide which voices play on, whether the position is rescaled or shifted, or whether the change
 * waits for a bar line. Seeking discards the voices, so the next block builds them afresh.
 */
#include "engine/SetRenderer.h"

#include "set/MixGains.h"
#include "engine/SourceCache.h"
#include "set/TransitionCurves.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Rounds to the nearest frame. An entry that ends on a bar and one that starts on it go through
// the same product and rounding, so they meet without a gap or an overlapping frame.
std::int64_t nearestFrame(double frames) { return static_cast<std::int64_t>(std::llround(frames)); }

// Saturating: bars come from a client's layout.
std::int64_t origin(const PlacedEntry& entry) { return entry.trackOrigin(); }

// The result points into the given layout, so it is good only while that layout's entries stay as
// they are; null means the id is absent.
const PlacedEntry* entryWithId(const SetLayout& layout, const Uuid& id) {
    for (const PlacedEntry& e : layout.entries)
        if (e.id == id) return &e;
    return nullptr;
}

MixGains lerp(const MixGains& a, const MixGains& b, float t) {
    return {a.volume + t * (b.volume - a.volume), a.low + t * (b.low - a.low), a.mid + t * (b.mid - a.mid),
            a.high + t * (b.high - a.high)};
}

}  // namespace

// The scratch buffers hold exactly one block of the largest size, the limit that render enforces.
SetRenderer::SetRenderer(SetLayout layout, std::shared_ptr<SourceCache> sources, const AppConfig::Playback& config)
    : sampleRate_(config.sampleRate), layout_(std::move(layout)), sources_(std::move(sources)),
      maxFrames_(config.blockFrames), prefetchSeconds_(config.prefetchSeconds),
      scratchLeft_(static_cast<size_t>(config.blockFrames), 0.0f),
      scratchRight_(static_cast<size_t>(config.blockFrames), 0.0f) {}

SetRenderer::~SetRenderer() = default;

// A bar is four beats, hence 240 seconds divided by the tempo: at 120 bpm and 48000 Hz that is 2
// s, or 96000 frames. The result may be fractional, so it is rounded only after multiplying by a
// bar number, which keeps rounding errors from adding up.
double SetRenderer::framesPerBar() const { return 240.0 / layout_.bpm * sampleRate_; }

std::int64_t SetRenderer::startFrame(const PlacedEntry& entry) const {
    return nearestFrame(framesPerBar() * static_cast<double>(entry.startBar));
}

std::int64_t SetRenderer::endFrame(const PlacedEntry& entry) const {
    return nearestFrame(framesPerBar() * static_cast<double>(entry.endBar()));
}

// Callers cut their blocks at this frame, because render compares it with the position for
// equality.
std::optional<std::int64_t> SetRenderer::pendingUpdateFrame() const {
    if (!pending_) return std::nullopt;
    return pending_->atFrame;
}

void SetRenderer::render(std::int64_t n, float* left, float* right) {
    // A longer block would run past the scratch buffers.
    if (n < 0 || n > maxFrames_) std::abort();
    // A switch scheduled for this very frame takes effect before anything is rendered.
    bool switched = false;
    // The stopping voices had their fade-out in the block before this one. The survivors keep
    // their stretchers and only take over their entry from the new layout.
    if (pending_ && pending_->atFrame == position_) {
        for (const Uuid& id : pending_->stopping) voices_.erase(id);
        layout_ = std::move(pending_->layout);
        pending_.reset();
        for (auto& [id, voice] : voices_)
            if (const PlacedEntry* e = entryWithId(layout_, id)) voice->entry = *e;
        switched = true;
    }
    std::fill(left, left + n, 0.0f);
    std::fill(right, right + n, 0.0f);
    const std::int64_t blockStart = position_;
    // When the block ends right at the switch, its last frames are the place to fade out the
    // voices that stop there.
    const std::int64_t blockEnd = position_ + n;
    const std::unordered_set<Uuid>* stopping =
        (pending_ && pending_->atFrame == blockEnd) ? &pending_->stopping : nullptr;

    std::unordered_set<Uuid> seen;
    const auto& entries = layout_.entries;
    for (size_t k = 0; k < entries.size(); ++k) {
        const PlacedEntry& entry = entries[k];
        if (!entry.grid || (only_ && entry.id != *only_)) continue;
        const std::int64_t start = startFrame(entry);
        const std::int64_t end = endFrame(entry);
        // Both spans are half-open: an entry over frames 1000 to 2000 is not heard in a block that
        // starts at 2000.
        if (!(start < blockEnd && blockStart < end)) continue;
        // Asked before the voice is fetched, since fetching may create it.
        const bool existed = voices_.count(entry.id) > 0;
        Voice* v = voice(entry, std::max(start, blockStart));
        if (!v) continue;
        // An entry that joins in the middle of its span at a switch fades in instead of clicking.
        if (!existed && switched && start < blockStart) v->fadesIn = true;
        // Marked before the check for an empty span, so a block of zero frames does not cost a
        // sounding voice its place.
        seen.insert(entry.id);

        // Offsets within the block: with a block of 512 frames at 10000 and an entry starting at
        // 10200, from is 200, to is 512 and count is 312.
        const std::int64_t from = std::max(start, blockStart) - blockStart;
        const std::int64_t to = std::min(blockEnd, end) - blockStart;
        const std::int64_t count = to - from;
        if (count <= 0) continue;
        // The neighbour is taken from the full layout even when a single entry is rendered, so the
        // gains come out the same in both cases.
        const PlacedEntry* next = k + 1 < entries.size() ? &entries[k + 1] : nullptr;

        float* work[2] = {scratchLeft_.data() + from, scratchRight_.data() + from};
        if (v->stretcher->source->channels.size() >= 2) {
            v->stretcher->pull(work, count);
        } else {
            // With one source channel the first buffer is copied to the second, as both equalizers
            // need input.
            v->stretcher->pull(work, count);
            std::copy(work[0], work[0] + count, work[1]);
        }

        // Declicks are applied to what the voice adds to the mix, after its band split: ramping
        // the input of the crossover instead would leave the filters' tails to be cut off when
        // the voice is dropped at the bar line, a click of its own.
        Declick declick;
        // Cleared at once, so the ramp covers just the first span of the voice.
        if (v->fadesIn) {
            v->fadesIn = false;
            declick.fadeInFrames = std::min(count, declickFrames);
        }
        // An entry that ends earlier in the block gets no ramp; this is for one still sounding at
        // the block's last frame.
        if (stopping && stopping->count(entry.id) && to == n) declick.fadeOutFrames = std::min(count, declickFrames);

        mix(*v, next, from, count, left, scratchLeft_, v->left, blockStart, declick);
        mix(*v, next, from, count, right, scratchRight_, v->right, blockStart, declick);
    }

    // Whatever was not heard in this block goes, so an entry that comes back later gets a new
    // voice.
    for (auto it = voices_.begin(); it != voices_.end();) {
        if (seen.count(it->first)) ++it;
        else it = voices_.erase(it);
    }
    // The position moves first, because both calls below look ahead from it.
    position_ = blockEnd;
    prefetchUpcoming();
    prepareUpcoming();
}

// Adds one channel of a voice to the output. The gains are worked out for the first and last frame
// of the span and drawn as a straight line in between, which spares evaluating the transition
// curves per frame.
void SetRenderer::mix(Voice& voice, const PlacedEntry* next, std::int64_t from, std::int64_t count, float* out,
                      const std::vector<float>& work, DJEqualizer& equalizer, std::int64_t blockStart,
                      const Declick& declick) {
    const double perBar = framesPerBar();
    const PlacedEntry* entry = entryWithId(layout_, voice.entry.id);
    const PlacedEntry& e = entry ? *entry : voice.entry;
    const MixGains g0 = TransitionCurves::gains(e, next, static_cast<double>(blockStart + from) / perBar);
    const MixGains g1 = TransitionCurves::gains(e, next, static_cast<double>(blockStart + from + count - 1) / perBar);
    // The bands are indexed from the start of the span, while the output is indexed from the start
    // of the block; hence i below for one and from + i for the other.
    equalizer.split(work.data() + from, count);
    // A span of one frame uses the first gains and avoids dividing by zero.
    const float step = count > 1 ? 1.0f / static_cast<float>(count - 1) : 0.0f;
    for (std::int64_t i = 0; i < count; ++i) {
        const MixGains g = lerp(g0, g1, static_cast<float>(i) * step);
        const size_t b = static_cast<size_t>(i);
        float sample = g.volume * (equalizer.high[b] * g.high + (equalizer.low[b] * g.low + equalizer.mid[b] * g.mid));
        // Fade-in: the first frame is 0; fade-out: the last frame is 0.
        if (i < declick.fadeInFrames) sample *= static_cast<float>(i) / static_cast<float>(declick.fadeInFrames);
        // With a fade-out of 128 frames, the factors run from 127/128 down to 0 on the last frame.
        const std::int64_t fromEnd = count - 1 - i;
        if (fromEnd < declick.fadeOutFrames) sample *= static_cast<float>(fromEnd) / static_cast<float>(declick.fadeOutFrames);
        out[from + i] += sample;
    }
}

// Looks for a playing voice, then one made ahead, and builds one from the cache as a last resort.
// The map owns the voice through a unique_ptr, so the returned pointer survives rehashing but not
// erasure. Null leaves the entry silent, and the next block that overlaps it tries again.
SetRenderer::Voice* SetRenderer::voice(const PlacedEntry& entry, std::int64_t frame) {
    if (auto it = voices_.find(entry.id); it != voices_.end()) return it->second.get();
    if (!entry.grid) return nullptr;
    std::unique_ptr<Voice> made = takePrepared(entry, frame);
    if (!made) {
        std::shared_ptr<const PCMBuffer> buffer;
        try {
            // Decoded by the cache's workers: this thread may run at real-time priority, where
            // a long decode would hold a processor (and RealtimeKit's time limit would end it).
            sources_->prefetch(entry.file);
            buffer = sources_->buffer(entry.file);
        } catch (...) {
            return nullptr;  // silent in this block; the cache remembers the failure
        }
        if (!buffer || buffer->channels.empty()) return nullptr;
        made = makeVoice(entry, frame, std::move(buffer));
    }
    Voice* raw = made.get();
    voices_.emplace(entry.id, std::move(made));
    return raw;
}

std::unique_ptr<SetRenderer::Voice> SetRenderer::makeVoice(const PlacedEntry& entry, std::int64_t frame,
                                                           std::shared_ptr<const PCMBuffer> buffer) const {
    // The stretch ratio is track tempo over set tempo: a 126 bpm track in a 120 bpm set gives
    // 1.05.
    const BeatGrid& grid = *entry.grid;
    auto stretcher = std::make_unique<StretchedSource>(buffer, grid.bpm / layout_.bpm);
    const double setBar = static_cast<double>(frame) / framesPerBar();
    // Turns the place in the set into a place in the track: set bar 10 with an origin at bar 8 is
    // track bar 2. The origin becomes a double before it is negated, so an extreme value cannot
    // overflow.
    const double trackBar = setBar + -static_cast<double>(entry.trackOrigin());
    // The grid gives seconds, which are scaled by the file's own sample rate and not by the
    // playback rate.
    stretcher->seek(nearestFrame(grid.time(trackBar) * buffer->sampleRate));
    return std::unique_ptr<Voice>(new Voice{entry, std::move(stretcher), DJEqualizer(sampleRate_, maxFrames_),
                                            DJEqualizer(sampleRate_, maxFrames_), false});
}

// The voice made ahead for this entry, when it was made for what is asked now: the same audio,
// grid, place on the timeline, tempo and first frame.
std::unique_ptr<SetRenderer::Voice> SetRenderer::takePrepared(const PlacedEntry& entry, std::int64_t frame) {
    const auto it = prepared_.find(entry.id);
    if (it == prepared_.end()) return nullptr;
    Prepared prepared = std::move(it->second);
    // Removed whether it fits or not: a voice made for another frame or ratio is of no use later.
    prepared_.erase(it);
    const PlacedEntry& made = prepared.voice->entry;
    // The exact comparison of ratios works because both sides come from the same division.
    const bool fits = prepared.frame == frame && made.file == entry.file && made.grid == entry.grid &&
                      made.trackOrigin() == entry.trackOrigin() &&
                      prepared.voice->stretcher->ratio == entry.grid->bpm / layout_.bpm;
    if (!fits) return nullptr;
    // Other fields of the entry may have changed since the voice was made.
    prepared.voice->entry = entry;
    return std::move(prepared.voice);
}

void SetRenderer::prepareUpcoming() {
    if (gliding_) return;
    const std::int64_t horizon = position_ + static_cast<std::int64_t>(prefetchSeconds_ * sampleRate_);
    // Forget voices made for entries that are gone, moved or already passed.
    for (auto it = prepared_.begin(); it != prepared_.end();) {
        const PlacedEntry* e = entryWithId(layout_, it->first);
        // A start frame that differs from the stored one means the entry or the tempo moved, and
        // the stretcher stands at the wrong place.
        if (e && e->grid && startFrame(*e) == it->second.frame && it->second.frame >= position_) ++it;
        else it = prepared_.erase(it);
    }
    // At most one new voice per block, so making them never piles up in one block.
    for (const PlacedEntry& e : layout_.entries) {
        if (!e.grid || (only_ && e.id != *only_) || voices_.count(e.id) || prepared_.count(e.id)) continue;
        const std::int64_t start = startFrame(e);
        // An entry already under way is left to the render call, which knows the frame to join at.
        if (start < position_ || start > horizon) continue;
        // A file that is not decoded yet is passed over here and looked at again after the next
        // block.
        std::shared_ptr<const PCMBuffer> buffer = sources_->ready(e.file);
        if (!buffer || buffer->channels.empty()) continue;
        std::unique_ptr<Voice> made = makeVoice(e, start, std::move(buffer));
        made->stretcher->preroll();
        prepared_.emplace(e.id, Prepared{std::move(made), start});
        return;
    }
}

// Keeps the voices whose audio plays on unbroken: same file, same grid and an origin moved by
// exactly the shift. With a shift of 4, an origin going from 16 to 20 stays and one that remains
// at 16 is dropped. The position is left to the caller.
void SetRenderer::apply(const SetLayout& newLayout, std::int64_t shift) {
    for (auto it = voices_.begin(); it != voices_.end();) {
        const PlacedEntry* e = entryWithId(newLayout, it->first);
        const PlacedEntry& old = it->second->entry;
        if (e && e->file == old.file && e->grid == old.grid && origin(*e) - origin(old) == shift) {
            it->second->entry = *e;
            ++it;
        } else {
            it = voices_.erase(it);
        }
    }
    layout_ = newLayout;
}

// A tempo change acts at once, with or without a shift. At the same tempo a shift also acts at
// once, and any other change waits for a bar line.
std::int64_t SetRenderer::update(const SetLayout& newLayout, Retiming retiming) {
    const double currentBpm = pending_ ? pending_->layout.bpm : layout_.bpm;
    // A newer layout replaces one still waiting and is compared with the layout being heard.
    pending_.reset();
    // Measured before the layout is replaced, because framesPerBar reads the layout's tempo.
    const double perBar = framesPerBar();
    const double bar = static_cast<double>(position_) / perBar;
    const std::optional<std::int64_t> shift = newLayout.shift(layout_, bar);
    const double newPerBar = 240.0 / newLayout.bpm * sampleRate_;

    if (newLayout.bpm != currentBpm) {
        if (!shift) {
            layout_ = newLayout;
            // Keeps the musical place: at 48000 Hz, bar 10.5 is frame 1008000 at 120 bpm and frame
            // 967680 at 125 bpm. The return value stays 0 although the position has moved.
            position_ = nearestFrame(bar * newPerBar);
            voices_.clear();
            gliding_ = false;
            return 0;
        }
        apply(newLayout, *shift);
        position_ = nearestFrame((bar + static_cast<double>(*shift)) * newPerBar);
        for (auto& [id, voice] : voices_) {
            if (!voice->entry.grid) continue;
            const double ratio = voice->entry.grid->bpm / newLayout.bpm;
            if (retiming == Retiming::glide) voice->stretcher->glide(ratio);
            else voice->stretcher->retime(ratio);
        }
        if (retiming == Retiming::exact) {
            gliding_ = false;
        } else if (!voices_.empty()) {
            // With no voices there is no beat to drift, so the flag is set only when some were
            // retimed. Voices made ahead hold the old ratio and are discarded.
            gliding_ = true;
            prepared_.clear();
        }
        return 0;
    }

    // This tests whether there is a shift, not its size: a shift of 0 bars also lands here and
    // keeps the matching voices.
    if (shift) {
        apply(newLayout, *shift);
        const std::int64_t moved = nearestFrame(perBar * static_cast<double>(*shift));
        position_ += moved;
        return moved;
    }

    // A waiting layout has the tempo of the current one, since different tempos were handled
    // above; perBar therefore measures its bars too.
    Pending next{newLayout, 0, {}};
    for (const auto& [id, voice] : voices_) {
        const PlacedEntry* e = entryWithId(newLayout, id);
        const PlacedEntry& old = voice->entry;
        // An entry that stays in the layout but changes file, grid or origin is listed too: its
        // old voice fades out and a new one takes over.
        if (!e || e->file != old.file || e->grid != old.grid || origin(*e) != origin(old)) next.stopping.insert(id);
    }
    next.atFrame = nearestFrame((std::floor(bar) + 1) * perBar);
    // Rounding can put a bar line on the current frame while the bar still computes as just below
    // it. With 100.4 frames per bar, frame 100 is bar 0.996 and the next line rounds to 100 again,
    // so the one after, 201, is taken. The switch thus lies ahead, leaving room for the fade-out.
    if (position_ >= next.atFrame) next.atFrame = nearestFrame((std::floor(bar) + 2) * perBar);
    pending_ = std::move(next);
    return 0;
}

void SetRenderer::seek(std::int64_t frame) {
    if (pending_) {
        layout_ = std::move(pending_->layout);
        pending_.reset();
    }
    position_ = std::max<std::int64_t>(frame, 0);
    // Stretchers are placed for the old position, so playing and prepared voices alike are
    // discarded.
    voices_.clear();
    prepared_.clear();
    gliding_ = false;
}

void SetRenderer::realign() {
    if (!gliding_) return;
    for (auto& [id, voice] : voices_) voice->stretcher->realign();
    gliding_ = false;
}

// Lists entries that sound at the frame or start by the horizon. The pointers lead into the
// current or the waiting layout and must not outlive a layout change; an entry in both is listed
// twice.
std::vector<const PlacedEntry*> SetRenderer::upcoming(std::int64_t frame) const {
    std::vector<const PlacedEntry*> result;
    const std::int64_t horizon = frame + static_cast<std::int64_t>(prefetchSeconds_ * sampleRate_);
    auto collect = [&](const SetLayout& layout) {
        const double perBar = 240.0 / layout.bpm * sampleRate_;
        for (const PlacedEntry& e : layout.entries) {
            if (!e.grid || (only_ && e.id != *only_)) continue;
            const std::int64_t start = nearestFrame(perBar * static_cast<double>(e.startBar));
            const std::int64_t end = nearestFrame(perBar * static_cast<double>(e.endBar()));
            if (start <= horizon && frame < end) result.push_back(&e);
        }
    };
    collect(layout_);
    // A layout waiting for its bar line may bring other files: decode them ahead too, so the
    // switch never waits for a cold decode.
    if (pending_) collect(pending_->layout);
    return result;
}

void SetRenderer::prefetchUpcoming() {
    for (const PlacedEntry* e : upcoming(position_))
        if (!voices_.count(e->id)) sources_->prefetch(e->file);
}

bool SetRenderer::canSound(std::int64_t frames) {
    // A switch due at this frame is taken before the block is rendered.
    const bool switching = pending_ && pending_->atFrame == position_;
    const SetLayout& heard = switching ? pending_->layout : layout_;
    const double perBar = 240.0 / heard.bpm * sampleRate_;
    const std::int64_t blockEnd = position_ + frames;
    bool ready = true;
    for (const PlacedEntry& e : heard.entries) {
        if (only_ && e.id != *only_) continue;
        const std::int64_t start = nearestFrame(perBar * static_cast<double>(e.startBar));
        const std::int64_t end = nearestFrame(perBar * static_cast<double>(e.endBar()));
        if (!(start < blockEnd && position_ < end)) continue;
        // A voice about to be stopped by the switch does not count, as its replacement needs audio
        // of its own.
        const bool kept = voices_.count(e.id) > 0 && !(switching && pending_->stopping.count(e.id) > 0);
        if (kept || prepared_.count(e.id) > 0) continue;
        if (e.grid && sources_->ready(e.file)) continue;
        sources_->prefetch(e.file);
        // The loop goes on after a miss, so all the files the block lacks start decoding together.
        ready = false;
    }
    return ready;
}

std::vector<std::pair<FileUrl, std::exception_ptr>> SetRenderer::unreadable() const {
    std::vector<std::pair<FileUrl, std::exception_ptr>> found;
    const std::int64_t horizon = position_ + static_cast<std::int64_t>(prefetchSeconds_ * sampleRate_);
    const double perBar = framesPerBar();
    for (const PlacedEntry& e : layout_.entries) {
        if ((only_ && e.id != *only_) || voices_.count(e.id) > 0) continue;
        const std::int64_t start = nearestFrame(perBar * static_cast<double>(e.startBar));
        const std::int64_t end = nearestFrame(perBar * static_cast<double>(e.endBar()));
        // Entries already over or starting beyond the horizon are left out.
        if (start > horizon || position_ >= end) continue;
        if (std::exception_ptr error = sources_->failure(e.file)) found.emplace_back(e.file, std::move(error));
    }
    return found;
}

void SetRenderer::prefetch(std::int64_t frame) {
    // Entries with a voice are included here, unlike in prefetchUpcoming, because a seek discards
    // the voices.
    for (const PlacedEntry* e : upcoming(frame)) sources_->prefetch(e->file);
}
