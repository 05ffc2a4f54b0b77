#pragma once

#include "config/AppConfig.h"
#include "config/Uuid.h"
#include "engine/DJEqualizer.h"
#include "engine/StretchedSource.h"
#include "set/SetLayout.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class SourceCache;

// Turns a resolved set into stereo audio, block by block, at the playback rate. For every
// placed entry heard in a block it keeps one voice: the decoded track from the shared source
// cache, time-stretched to the set tempo, split into three bands and mixed with the transition
// gains of that moment. A new layout arriving while it plays is re-timed in place, shifted by
// whole bars, or switched at the next bar line with short fades for the voices that change.
//
// Voices are made before they are heard: once an entry that starts within the prefetch horizon
// has its audio decoded, one later block makes its voice and pre-rolls the stretcher, so the
// block where the entry starts costs no more than a steady one.
//
// Used by one thread at a time (a set player's producer thread or the mix export's thread).
// Blocks may wait in the source cache for a file being decoded (decoded by the cache's
// workers, never on this thread, which may run at real-time priority); nothing else blocks,
// and the audio work buffers are allocated once.
class SetRenderer {
public:
    static constexpr std::int64_t declickFrames = 128;

    SetRenderer(SetLayout layout, std::shared_ptr<SourceCache> sources, const AppConfig::Playback& config);
    ~SetRenderer();

    // Renders frames [position, position + frames) into left and right (overwritten) and
    // advances the position. frames ≤ maxFrames, and a block may contain `pendingUpdateFrame`
    // only as its first frame (both are the caller's guarantees).
    void render(std::int64_t frames, float* left, float* right);

    // Starts decoding every entry upcoming from `frame` (the target of a scheduled jump).
    void prefetch(std::int64_t frame);

    // Whether the next `frames` frames can be rendered as the set sounds there: every entry
    // heard in them has its beat grid and its decoded audio. When not, starts decoding the
    // files they wait for (also of an entry whose grid has not come yet, so its decode runs
    // beside its analysis). `render` renders such frames all the same, those entries silent;
    // a player holds its position instead.
    bool canSound(std::int64_t frames);
    // The entries from the position up to the prefetch horizon that have no voice and whose
    // file failed to decode, with the decoder's error (a file may occur more than once).
    std::vector<std::pair<FileUrl, std::exception_ptr>> unreadable() const;

    // How the voices that play on take a tempo change: `exact` puts their beats on the new
    // grid at once (a second stream per voice, crossfaded in); `glide` is a cheap step of a
    // tempo that moves on: the voices take the new ratio in place, their beats drifting a few
    // milliseconds off the grid over many steps, until `realign()`. No voice is made ahead while a glide is unaligned, since
    // every step would make it again.
    enum class Retiming { exact, glide };

    // Takes a new layout; returns the frames by which the position moved in a same-tempo shift
    // (0 in every other case).
    std::int64_t update(const SetLayout& newLayout, Retiming retiming = Retiming::exact);

    // Puts the beats of the voices that glided back on the grid exactly (a short crossfade
    // per voice, as an exact tempo change makes); nothing when no glide step came since.
    void realign();
    // Whether glide steps came since the voices were last placed exactly.
    bool isGliding() const { return gliding_; }

    // Jumps to `frame` (a negative frame goes to 0); a pending change takes effect at once.
    void seek(std::int64_t frame);

    // The frame at which a scheduled layout switch happens, if one is pending.
    std::optional<std::int64_t> pendingUpdateFrame() const;

    // Renders only the entry with this id, as though the layout's other entries were silent
    // (its gains still follow its neighbours); no id renders them all. The mix export renders
    // the entries of a set on several threads this way and sums them in set order, which adds
    // up to exactly what one renderer makes.
    void renderOnly(std::optional<Uuid> id) { only_ = std::move(id); }
    // Whether the entry with this id had a voice in the last block (none: it added nothing).
    bool hasVoice(const Uuid& id) const { return voices_.count(id) > 0; }

    double framesPerBar() const;
    double framesPerBeat() const { return framesPerBar() / 4; }
    double sampleRate() const { return sampleRate_; }
    const SetLayout& layout() const { return layout_; }
    // The layout heard from the position on: a switch due there counts already.
    const SetLayout& layoutAtPosition() const {
        return pending_ && pending_->atFrame <= position_ ? pending_->layout : layout_;
    }
    // The newest layout it was given, a switch waiting for its bar line included.
    const SetLayout& newestLayout() const { return pending_ ? pending_->layout : layout_; }
    std::int64_t position() const { return position_; }
    std::int64_t maxFrames() const { return maxFrames_; }
    // Voices made ahead and not yet heard.
    std::size_t preparedVoices() const { return prepared_.size(); }

private:
    struct Voice {
        PlacedEntry entry;
        std::unique_ptr<StretchedSource> stretcher;
        DJEqualizer left, right;
        bool fadesIn = false;
    };
    struct Pending {
        SetLayout layout;
        std::int64_t atFrame;
        std::unordered_set<Uuid> stopping;
    };

    struct Declick {
        std::int64_t fadeInFrames = 0;   // ramp up from 0 over the first frames of the span
        std::int64_t fadeOutFrames = 0;  // ramp down to 0 over the last frames of the span
    };

    // A voice made ahead for an entry that starts at `frame`.
    struct Prepared {
        std::unique_ptr<Voice> voice;
        std::int64_t frame = 0;
    };

    Voice* voice(const PlacedEntry& entry, std::int64_t frame);
    std::unique_ptr<Voice> makeVoice(const PlacedEntry& entry, std::int64_t frame, std::shared_ptr<const PCMBuffer> buffer) const;
    std::unique_ptr<Voice> takePrepared(const PlacedEntry& entry, std::int64_t frame);
    void prepareUpcoming();
    void apply(const SetLayout& newLayout, std::int64_t shift);
    std::vector<const PlacedEntry*> upcoming(std::int64_t frame) const;
    void prefetchUpcoming();
    std::int64_t startFrame(const PlacedEntry& entry) const;
    std::int64_t endFrame(const PlacedEntry& entry) const;
    void mix(Voice& voice, const PlacedEntry* next, std::int64_t from, std::int64_t count, float* out,
             const std::vector<float>& work, DJEqualizer& equalizer, std::int64_t blockStart, const Declick& declick);

    double sampleRate_;
    SetLayout layout_;
    std::int64_t position_ = 0;
    std::optional<Pending> pending_;
    std::shared_ptr<SourceCache> sources_;
    std::int64_t maxFrames_;
    double prefetchSeconds_;
    std::unordered_map<Uuid, std::unique_ptr<Voice>> voices_;
    std::unordered_map<Uuid, Prepared> prepared_;
    std::vector<float> scratchLeft_, scratchRight_;
    std::optional<Uuid> only_;
    bool gliding_ = false;
};
