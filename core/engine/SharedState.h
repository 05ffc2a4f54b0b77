#pragma once

#include "config/AppConfig.h"
#include "engine/AudioTimeStamp.h"
#include "engine/Compressor.h"
#include "engine/HeardAudio.h"
#include "engine/PlayheadClock.h"
#include "engine/UnreadableFile.h"
#include "set/SetLayout.h"

#include "platform/RealtimeScheduling.h"
#include "platform/WakeEvent.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

class OutputTap;

// What a set player shares between its control operations, its producer thread and the
// device's real-time render callback: the queued commands, the transport, the sample ring the
// producer fills and the render callback drains, the jump ring that re-bases the position at
// a given ring position, the levels and the compressor settings.
//
// The producer and the render side meet only through the two rings, whose cursors are single
// atomics (one writer each). `consume` is the render callback: it takes no lock, allocates
// nothing and never waits.
class SharedState {
public:
    // A command queued by the player's control operations for the producer.
    struct Command {
        struct Layout {
            SetLayout layout;
            bool operator==(const Layout&) const = default;
        };
        struct Seek {
            double seconds = 0;  // not negative
            std::int64_t serial = 0;  // `seekSerial` when it was queued
            bool operator==(const Seek&) const = default;
        };
        struct Jump {
            double seconds = 0;
            bool operator==(const Jump&) const = default;
        };
        struct JumpBy {
            std::int64_t bars = 0;
            bool operator==(const JumpBy&) const = default;
        };
        struct Start {
            bool operator==(const Start&) const = default;
        };
        struct CancelJump {
            bool operator==(const CancelJump&) const = default;
        };

        Command() = default;
        template <typename Case>
            requires(!std::is_same_v<std::decay_t<Case>, Command>)
        Command(Case command) : value(std::move(command)) {}

        std::variant<Layout, Seek, Jump, JumpBy, Start, CancelJump> value;
        bool operator==(const Command&) const = default;
    };

    // One jump-ring entry: once the render side has read up to ring position `count`
    // (counted like `written`), the set position there is `count` + `base` and the tempo is
    // `framesPerBeat`.
    struct Jump {
        std::int64_t count = 0;
        std::int64_t base = 0;
        double framesPerBeat = 0;
        bool operator==(const Jump&) const = default;
    };

    struct Reference {
        std::shared_ptr<PlayheadClock> clock;
        std::shared_ptr<HeardAudio> heard;
    };

    static constexpr std::int64_t jumpCapacity = 64;
    // Fades of the device output when a tap reader mutes or un-mutes it.
    static constexpr std::int64_t tapRampFrames = 128;

    // The ring holds config.blockFrames + trunc(config.sampleRate × config.bufferSeconds) frames.
    SharedState(const AppConfig::Playback& config, std::shared_ptr<PlayheadClock> clock, std::shared_ptr<HeardAudio> heard,
                std::optional<Reference> reference, std::shared_ptr<OutputTap> tap);
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;

    // Producer: appends a block to the ring (whose free space it checked) and to the
    // heard-audio ring.
    void write(const float* left, const float* right, std::int64_t frames);
    // Producer: from the current write position on, the set position is `frame` and the tempo
    // `framesPerBeat`. Requires fewer than jumpCapacity unread entries.
    void jump(std::int64_t frame, double framesPerBeat);

    // Render callback: one device buffer of `frames` frames.
    void consume(float* left, float* right, std::int64_t frames, const AudioTimeStamp& timeStamp);

    // Frames in the ring not yet read.
    std::int64_t buffered() const;
    // The set position of the next frame taken from the ring.
    std::int64_t position() const;

    // Shared fields (see the class comment for who writes what).
    const std::shared_ptr<PlayheadClock> clock;
    const std::shared_ptr<HeardAudio> heard;
    const std::optional<Reference> reference;
    const std::shared_ptr<OutputTap> tap;

    std::mutex commandsMutex;
    std::vector<Command> commands;  // under commandsMutex

    // Files the producer could not read for the set, each told once until the next layout,
    // waiting for the engine to take them (under reportsMutex).
    std::mutex reportsMutex;
    std::vector<UnreadableFile> unreadable;

    // Wakes the producer when what it waits for may have come: room in the ring or the jump
    // ring, the end of a render pass (a flush waits for one), a command, the transport or
    // `running` changing. The render callback gives it at the end of every pass.
    WakeEvent producerWake;

    std::atomic<bool> running{true};
    std::atomic<std::int64_t> transport{0};  // 0 stopped, 1 start asked, 2 starting, 3 playing
    std::atomic<bool> flushing{false};
    // The producer holds at its position: an entry there cannot sound yet (see Producer).
    std::atomic<bool> holding{false};
    // Odd while a render callback runs. A flush waits for the pass it sees under way, so the
    // ring is never reset under a callback that read `flushing` before it was set.
    std::atomic<std::uint64_t> renderPasses{0};
    std::atomic<std::int64_t> baseFrame{0};
    std::atomic<std::int64_t> consumed{0};
    std::atomic<std::int64_t> requestedJump{-1};
    std::atomic<std::int64_t> requestedSeek{-1};
    // Counts the seeks queued. Only the latest seek clears `requestedSeek`: a producer that
    // lags behind would otherwise let an older seek to the same frame clear a newer request
    // and the position would show where the older seeks after it go.
    std::atomic<std::int64_t> seekSerial{0};
    std::atomic<float> ownGain{1.0f};
    std::atomic<float> referenceGain{0.0f};
    std::atomic<float> compressorAmount{0.0f};
    std::atomic<bool> antiPumping{false};
    std::atomic<std::int64_t> heardBase{0};
    // The tempo of the audio the producer writes now (0 before the first layout). It runs
    // ahead of what is heard by the audio in the ring.
    std::atomic<double> producedBPM{0};

    const double sampleRate;
    const std::int64_t capacity;
    const double compressorLatency;  // seconds
    const double limiterLatency;     // seconds

    std::vector<float> left, right;  // the sample ring
    std::atomic<std::int64_t> written{0};
    std::atomic<std::int64_t> read{0};
    std::array<Jump, jumpCapacity> jumps{};
    std::atomic<std::int64_t> jumpsWritten{0};
    std::atomic<std::int64_t> jumpsRead{0};

private:
    // The ring stays in memory while it plays (the real-time threads must not fault on it).
    RealtimeScheduling::LockedRange leftLock_, rightLock_;

    void fill(float* left, float* right, std::int64_t frames, const AudioTimeStamp& timeStamp);
    std::optional<std::int64_t> startOffset(std::int64_t frames, const AudioTimeStamp& timeStamp) const;
    void mixReference(float* left, float* right, std::int64_t frames, const AudioTimeStamp& timeStamp, float fromGain,
                      float toGain);
    void copyToTap(float* left, float* right, std::int64_t frames);
    double heardTime(const AudioTimeStamp& timeStamp) const;

    // Render thread only.
    Compressor compressor_;
    Compressor limiter_;
    float lastOwnGain_ = 1.0f;
    float lastReferenceGain_ = 0.0f;
    std::optional<std::int64_t> referenceCursor_;
    float appliedAmount_ = 0.0f;
    bool appliedAntiPumping_ = false;
};
