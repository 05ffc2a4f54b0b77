#include "app/remote/RemoteStreamer.h"

#include "engine/TapClient.h"
#include "platform/ProcessActivity.h"
#include "platform/SystemRandom.h"
#include "remote/RemoteBitRate.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// Reports a failure while streaming at most once a second, so a failing encoder cannot flood
// the log fifty times a second.
class FailureLog {
public:
    void report(const char* what) {
        const auto now = std::chrono::steady_clock::now();
        if (reported_ && now - last_ < std::chrono::seconds(1)) return;
        reported_ = true;
        last_ = now;
        std::fprintf(stderr, "RemoteStreamer: %s; the frame is skipped\n", what);
    }

private:
    bool reported_ = false;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace

// What the streaming thread shares with the remote control.
struct RemoteStreamer::Shared {
    Shared(std::string path, AppConfig::Remote remote, std::shared_ptr<RemoteAudioSink> peer)
        : tapSocketPath(std::move(path)), config(std::move(remote)), carriedPeer(std::move(peer)) {}

    const std::string tapSocketPath;
    const AppConfig::Remote config;

    // `stopped` and the current tap reader; a reader is only ever connected under this lock,
    // so none connects once `stopped` is set.
    std::mutex stateLock;
    bool stopped = false;
    std::shared_ptr<TapClient> tap;

    std::mutex carriedLock;
    std::shared_ptr<RemoteAudioSink> carriedPeer;
    std::int64_t carriedCount = 1;

    std::atomic<std::int64_t> heard{-1};

    mutable std::mutex endLock;
    mutable std::condition_variable endChanged;
    bool ended = false;

    // The next tap reader, connected with the device output muted; none once stopped.
    std::shared_ptr<TapClient> nextTap() {
        const auto retry = std::chrono::duration<double>(config.tapRetryDelay);
        while (true) {
            {
                std::lock_guard guard(stateLock);
                if (stopped) return nullptr;
                std::shared_ptr<TapClient> reader;
                try {
                    reader = std::make_shared<TapClient>(tapSocketPath, true);
                } catch (const std::exception&) {
                    // the engine's tap is not there (yet): try again after the pause
                }
                tap = reader;
                if (reader) return reader;
            }
            std::this_thread::sleep_for(retry);
        }
    }
};

// The streaming thread's own state: the signal path, the ladder and the numbering.
struct RemoteStreamer::Work {
    Work(double sampleRate, const AppConfig::Remote& config_)
        : config(config_), bitRate(config_), encoded(bitRate.current()), audio(sampleRate, config_, encoded),
          timestamp(SystemRandom::uint32()) {}

    // Streams blocks from `tap` until its stream ends or fails.
    void run(TapClient& tap, Shared& shared) {
        while (true) {
            bool filled = false;
            try {
                filled = tap.read(audio.block());
            } catch (const std::exception&) {
                filled = false;
            }
            if (!filled) return;
            if (!audio.convert()) log.report("the sample-rate conversion failed");
            send(shared);
        }
    }

    // Encodes every whole frame waiting and sends it to the carried peer.
    void send(Shared& shared) {
        std::shared_ptr<RemoteAudioSink> peer;
        std::int64_t count = 0;
        {
            std::lock_guard guard(shared.carriedLock);
            peer = shared.carriedPeer;
            count = shared.carriedCount;
        }
        if (count != numbered) {
            numbered = count;
            number = 0;
            bitRate = RemoteBitRate(config);
        }
        while (audio.hasFrame()) {
            const std::int64_t heard = shared.heard.load(std::memory_order_acquire);
            const double lag = heard >= 0 && peer && peer->audioByChannel() ? config.frameSeconds * double(number - 1 - heard) : 0.0;
            const std::int64_t rate = bitRate.advance(lag);
            if (rate != encoded) {
                if (audio.setBitRate(rate)) encoded = rate;
                else log.report("the Opus encoder refused a bit rate");
            }
            const std::span<const std::uint8_t> packet = audio.encode();
            if (packet.empty()) {
                log.report("Opus encoding failed");
            } else if (peer && lag <= config.audioBacklogSeconds) {
                peer->sendAudio(packet, static_cast<std::uint32_t>(number), timestamp);
                ++number;
            }
            timestamp += static_cast<std::uint32_t>(audio.frameSize());
        }
    }

    const AppConfig::Remote config;
    RemoteBitRate bitRate;
    std::int64_t encoded;       // the bit rate the encoder is set to
    RemoteAudioEncoder audio;
    std::uint32_t timestamp;    // of the next frame, in 48 kHz samples
    std::int64_t number = 0;    // of the next packet sent
    std::int64_t numbered = 1;  // the carried count the numbering started for
    FailureLog log;
};

RemoteStreamer::RemoteStreamer(std::string tapSocketPath, double sampleRate, AppConfig::Remote config,
                               std::shared_ptr<RemoteAudioSink> peer) {
    auto work = std::make_unique<Work>(sampleRate, config);
    shared_ = std::make_shared<Shared>(std::move(tapSocketPath), std::move(config), std::move(peer));
    // The thread holds what it uses until it ends; the streamer does not wait for it.
    std::thread([shared = shared_, work = std::move(work)] {
        pthread_setname_np(pthread_self(), "Ravelmint remot");
        {
            // The computer stays awake while the phone listens, also while the screen is idle.
            const ProcessActivity activity("Streams a set to the remote control");
            const auto pause = std::chrono::duration<double>(shared->config.tapRetryDelay);
            while (std::shared_ptr<TapClient> tap = shared->nextTap()) {
                work->run(*tap, *shared);
                std::this_thread::sleep_for(pause);
            }
        }
        std::lock_guard guard(shared->endLock);
        shared->ended = true;
        shared->endChanged.notify_all();
    }).detach();
}

RemoteStreamer::~RemoteStreamer() { stop(); }

void RemoteStreamer::carry(std::shared_ptr<RemoteAudioSink> peer) {
    {
        std::lock_guard guard(shared_->carriedLock);
        shared_->carriedPeer = std::move(peer);
        ++shared_->carriedCount;
    }
    shared_->heard.store(-1, std::memory_order_release);
}

void RemoteStreamer::heard(std::int64_t packet) { shared_->heard.store(packet, std::memory_order_release); }

void RemoteStreamer::stop() {
    std::shared_ptr<TapClient> tap;
    {
        std::lock_guard guard(shared_->stateLock);
        shared_->stopped = true;
        tap = std::move(shared_->tap);
    }
    // Shutting the reader's socket ends a read blocked on the streaming thread.
    if (tap) tap->close();
}

bool RemoteStreamer::waitUntilEnded(std::chrono::milliseconds timeout) const {
    std::unique_lock guard(shared_->endLock);
    return shared_->endChanged.wait_for(guard, timeout, [&] { return shared_->ended; });
}
