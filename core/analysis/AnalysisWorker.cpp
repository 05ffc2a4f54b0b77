#include "analysis/AnalysisWorker.h"

#include "analysis/AudioDecoderError.h"
#include "analysis/BeatTracker.h"
#include "analysis/TrackAnalyzer.h"
#include "platform/EndingSignals.h"
#include "platform/ProcessMemory.h"
#include "platform/Processes.h"
#include "platform/RealtimeScheduling.h"

#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace AnalysisWorker {
namespace {

// One message each way: a 4-byte length, then that many bytes: the request's id (8 bytes) and
// its fields. Numbers in this machine's byte order: both ends are the same program's build.
constexpr std::uint32_t largestMessage = 512u << 20;

enum class Answer : std::uint8_t { analysis, noRhythm, unsupported, conversionFailed, other };

class Writer {
public:
    template <typename T>
    void number(T value) {
        const char* bytes = reinterpret_cast<const char*>(&value);
        text_.append(bytes, sizeof value);
    }
    void text(std::string_view value) {
        number(std::uint32_t(value.size()));
        text_.append(value);
    }
    // The message, its length first.
    std::string message() const {
        std::string framed;
        const auto length = std::uint32_t(text_.size());
        framed.append(reinterpret_cast<const char*>(&length), sizeof length);
        return framed + text_;
    }

private:
    std::string text_;
};

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    template <typename T>
    T number() {
        T value{};
        if (bytes_.size() < sizeof value) throw std::runtime_error("The analysis worker sent a damaged answer.");
        std::memcpy(&value, bytes_.data(), sizeof value);
        bytes_.remove_prefix(sizeof value);
        return value;
    }
    std::string text() {
        const auto length = number<std::uint32_t>();
        if (bytes_.size() < length) throw std::runtime_error("The analysis worker sent a damaged answer.");
        std::string value(bytes_.substr(0, length));
        bytes_.remove_prefix(length);
        return value;
    }

private:
    std::string_view bytes_;
};

bool sendAll(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(std::size_t(sent));
    }
    return true;
}

bool receiveAll(int connection, char* into, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(connection, into, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        size -= std::size_t(got);
    }
    return true;
}

// The next message's bytes; none at the end of the connection or when it is too long.
std::optional<std::string> receiveMessage(int connection) {
    std::uint32_t length = 0;
    if (!receiveAll(connection, reinterpret_cast<char*>(&length), sizeof length) || length > largestMessage) return std::nullopt;
    std::string bytes(length, '\0');
    if (!receiveAll(connection, bytes.data(), length)) return std::nullopt;
    return bytes;
}

struct Settings {
    std::mutex mutex;
    std::string program;  // empty: not enabled
    std::vector<std::string> arguments;
};

Settings& settings() {
    static Settings shared;
    return shared;
}

// This process's connection to its worker, and the analyses waiting for an answer.
class Client {
public:
    static Client& shared() {
        static Client* client = new Client;  // never destroyed: its reader may outlive main
        return *client;
    }

    // Sends the request; the future gets its answer. None when no worker can be started.
    std::optional<std::future<TrackAnalysis>> ask(const FileUrl& url, bool needsKey, const AppConfig::Analysis& config) {
        std::lock_guard lock(mutex_);
        if (!running_ && (startFailed_ || !start())) return std::nullopt;
        const std::uint64_t id = nextId_++;
        Writer request;
        request.number(id);
        request.number(std::uint8_t(needsKey));
        request.number(config.sampleRate);
        request.number(config.maxConcurrentTracks);
        request.number(config.minBPM);
        request.number(config.maxBPM);
        request.number(config.phraseBars);
        request.number(config.waveformPointsPerSecond);
        request.text(url.text());
        std::promise<TrackAnalysis> answer;
        std::future<TrackAnalysis> future = answer.get_future();
        waiting_.emplace(id, std::move(answer));
        // A worker that went away fails the request through its reader.
        sendAll(running_->connection, request.message());
        return future;
    }

    pid_t id() {
        std::lock_guard lock(mutex_);
        return running_ ? running_->process->id() : 0;
    }

    std::size_t pending() {
        std::lock_guard lock(mutex_);
        return waiting_.size();
    }

private:
    using Running = Processes::Worker;

    bool start() {
        std::string program;
        std::vector<std::string> arguments;
        {
            Settings& s = settings();
            std::lock_guard lock(s.mutex);
            program = s.program;
            arguments = s.arguments;
        }
        try {
            running_ = std::make_shared<Running>(Processes::launchWorker(program, arguments));
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "Ravelmint: the analysis worker did not start (%s); analysing here\n", failure.what());
            startFailed_ = true;  // tried once: a program that cannot start stays so
            return false;
        }
        std::thread([this, running = running_] { read(running); }).detach();
        return true;
    }

    void read(const std::shared_ptr<Running>& running) {
        while (std::optional<std::string> message = receiveMessage(running->connection)) {
            try {
                Reader reader(*message);
                const auto id = reader.number<std::uint64_t>();
                const auto answer = Answer(reader.number<std::uint8_t>());
                std::exception_ptr failure;
                std::optional<TrackAnalysis> analysis;
                switch (answer) {
                    case Answer::analysis: analysis = decodedTrackAnalysis(reader.text()); break;
                    case Answer::noRhythm:
                        failure = std::make_exception_ptr(BeatTracker::Failure(BeatTracker::Failure::Case::noRhythmicContent));
                        break;
                    case Answer::unsupported:
                        failure = std::make_exception_ptr(AudioDecoderError::unsupportedFormat(reader.text()));
                        break;
                    case Answer::conversionFailed: {
                        std::string url = reader.text();
                        failure = std::make_exception_ptr(AudioDecoderError::conversionFailed(std::move(url), reader.text()));
                        break;
                    }
                    default: failure = std::make_exception_ptr(std::runtime_error(reader.text())); break;
                }
                std::optional<std::promise<TrackAnalysis>> waiting;
                {
                    std::lock_guard lock(mutex_);
                    if (auto it = waiting_.find(id); it != waiting_.end()) {
                        waiting.emplace(std::move(it->second));
                        waiting_.erase(it);
                    }
                }
                if (!waiting) continue;
                if (analysis) waiting->set_value(std::move(*analysis));
                else waiting->set_exception(failure);
            } catch (const std::exception&) {
                break;  // a damaged answer: the worker is not trusted further
            }
        }
        // The worker ended or broke the connection: what it still owed fails, and the next
        // analysis starts another.
        std::map<std::uint64_t, std::promise<TrackAnalysis>> owed;
        {
            std::lock_guard lock(mutex_);
            if (running_ == running) running_.reset();
            owed.swap(waiting_);
        }
        ::shutdown(running->connection, SHUT_RDWR);
        running->process->end(1);
        ::close(running->connection);
        for (auto& [id, promise] : owed)
            promise.set_exception(std::make_exception_ptr(std::runtime_error("The analysis stopped unexpectedly.")));
    }

    std::mutex mutex_;
    std::shared_ptr<Running> running_;
    std::map<std::uint64_t, std::promise<TrackAnalysis>> waiting_;
    std::uint64_t nextId_ = 1;
    bool startFailed_ = false;
};

// The worker's answer to one request.
std::string answered(std::string_view request) {
    Reader reader(request);
    const auto id = reader.number<std::uint64_t>();
    Writer answer;
    answer.number(id);
    try {
        const bool needsKey = reader.number<std::uint8_t>() != 0;
        AppConfig::Analysis config;
        config.sampleRate = reader.number<double>();
        config.maxConcurrentTracks = reader.number<std::int64_t>();
        config.minBPM = reader.number<double>();
        config.maxBPM = reader.number<double>();
        config.phraseBars = reader.number<std::int64_t>();
        config.waveformPointsPerSecond = reader.number<double>();
        const std::optional<FileUrl> url = FileUrl::parse(reader.text());
        if (!url) throw std::runtime_error("Not a file.");
        const TrackAnalysis analysis = TrackAnalyzer::analyze(*url, needsKey, config);
        answer.number(Answer::analysis);
        answer.text(encodedPropertyList(analysis));
    } catch (const BeatTracker::Failure&) {
        answer.number(Answer::noRhythm);
    } catch (const AudioDecoderError& failure) {
        if (failure.failureCase == AudioDecoderError::Case::conversionFailed) {
            answer.number(Answer::conversionFailed);
            answer.text(failure.url);
            answer.text(failure.text);
        } else {
            answer.number(Answer::unsupported);
            answer.text(failure.url);
        }
    } catch (const std::exception& failure) {
        answer.number(Answer::other);
        answer.text(failure.what());
    }
    return answer.message();
}

// The connection the worker serves, which an ending signal shuts: the read that waits for the
// next request then ends, and so does the worker, whose answers still under way fail with EPIPE.
std::atomic<int> servedConnection{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void endServing(int) {
    const int saved = errno;
    ::shutdown(servedConnection.load(), SHUT_RDWR);
    errno = saved;
}

}  // namespace

void enable(std::string program, std::vector<std::string> arguments) {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    s.program = std::move(program);
    s.arguments = std::move(arguments);
}

bool enabled() {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    return !s.program.empty();
}

TrackAnalysis analyze(const FileUrl& url, bool needsKey, const AppConfig::Analysis& config) {
    if (enabled())
        if (std::optional<std::future<TrackAnalysis>> answer = Client::shared().ask(url, needsKey, config)) return answer->get();
    return TrackAnalyzer::analyze(url, needsKey, config);
}

pid_t workerId() { return Client::shared().id(); }

std::size_t pendingCount() { return Client::shared().pending(); }

void takeEndingSignals(int connection) {
    servedConnection.store(connection);
    EndingSignals::take(&endServing);
}

int serve(int connection) {
    takeEndingSignals(connection);
    // Started from /proc/self/exe, the process would be listed as "exe"; its threads take the
    // name too.
    ::prctl(PR_SET_NAME, "analysis worker");
    // Within the group too, each analysis runs below the worker's reading of requests.
    RealtimeScheduling::enableBackground();
    // A decoded track is tens of megabytes: mapped apart, it goes back to the system as soon
    // as its analysis drops it, rather than staying in the heap of the thread that made it.
    ProcessMemory::mapLargeBlocksApart();
    std::mutex sending;
    std::atomic<int> underWay{0};
    while (std::optional<std::string> request = receiveMessage(connection)) {
        underWay.fetch_add(1);
        std::thread([connection, &sending, &underWay, request = std::move(*request)] {
            // Each analysis's thread ends with it. Once the last one under way has ended, what
            // the analyses freed goes back too: each thread allocated from a heap of its own,
            // which the allocator otherwise keeps for later.
            struct Ending {
                std::atomic<int>& underWay;
                ~Ending() {
                    if (underWay.fetch_sub(1) == 1) ProcessMemory::returnFreedMemory();
                }
            } ending{underWay};
            RealtimeScheduling::lowerCurrentThread();
            std::string answer;
            try {
                answer = answered(request);
            } catch (const std::exception&) {
                return;  // a damaged request has no id to answer
            }
            std::lock_guard lock(sending);
            sendAll(connection, answer);
        }).detach();
    }
    // The application has gone (or closed the connection): analyses still running have nobody
    // to answer.
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace AnalysisWorker
