/*
 * Runs a small loopback HTTP server for tests and unpacks gzip bodies. One thread accepts
 * connections and starts a worker for each, which reads one request, records it, calls the handler
 * and writes the answer, whole or as chunks fed by a `Stream`. `lock_` guards the handler, the
 * requests and the workers, while each stream has a lock of its own. The accept, read and stream
 * loops look at `stopping_` about every 20 ms, which lets the destructor join their threads.
 */
#include "HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

// Inflates in pieces until zlib reports the end of the stream. Input that is cut short ends in an
// error status, so the caller gets an empty string, not the part unpacked so far. An empty result
// can also mean that the content was empty.
std::string gunzip(const std::string& data) {
    z_stream stream{};
    // 15 is the largest window size, and adding 16 makes zlib expect a gzip header and trailer
    // instead of its own format.
    if (inflateInit2(&stream, 16 + 15) != Z_OK) return {};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[65536];
    int status;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            inflateEnd(&stream);
            return {};
        }
        // `avail_out` is the room left over, so the difference is what this pass wrote: with 65000
        // left, 536 bytes.
        out.append(buffer, sizeof buffer - stream.avail_out);
    } while (status != Z_STREAM_END);
    inflateEnd(&stream);
    return out;
}

namespace {

// `send` may take just a part of the data, hence the loop. On false, some bytes may already have
// gone out.
bool sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE,
        // which by default ends the whole test process.
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Frames a piece as its size in hex, then the data: ten bytes give `a\r\n`, the bytes and `\r\n`.
// An empty piece would come out as `0\r\n\r\n`, the mark that ends the body, so callers skip empty
// pieces.
std::string chunked(const std::string& piece) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    return size + piece + "\r\n";
}

}  // namespace

void HttpTestServer::Stream::push(std::string chunk) {
    std::lock_guard guard(lock_);
    chunks_.push_back(std::move(chunk));
    changed_.notify_all();
}

void HttpTestServer::Stream::end() {
    std::lock_guard guard(lock_);
    ended_ = true;
    changed_.notify_all();
}

// `closed_` is set when `sendStream` finishes, so for a stream that no response has used this
// returns false after the timeout.
bool HttpTestServer::Stream::waitUntilClosed(std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return closed_; });
}

void HttpTestServer::sendStream(int fd, Stream& stream) {
    bool finished = false;
    while (!stopping_ && !finished) {
        std::deque<std::string> chunks;
        bool ended = false;
        {
            std::unique_lock guard(stream.lock_);
            // The 20 ms limit brings the loop round to check for a stop or a client that hung up,
            // even when the test pushes nothing.
            stream.changed_.wait_for(guard, std::chrono::milliseconds(20), [&] { return !stream.chunks_.empty() || stream.ended_; });
            // Pieces and end flag are taken under one lock, so whatever was pushed before `end`
            // still goes out ahead of the end mark. Sending happens after the lock is released, so
            // `push` does not wait for a slow client.
            chunks.swap(stream.chunks_);
            ended = stream.ended_;
        }
        for (const std::string& chunk : chunks)
            if (!chunk.empty() && !sendAll(fd, chunked(chunk))) finished = true;
        if (ended && !finished) {
            sendAll(fd, "0\r\n\r\n");
            finished = true;
        }
        // A client that hung up makes the socket readable with nothing to read.
        pollfd p{fd, POLLIN, 0};
        char probe;
        // MSG_PEEK leaves a waiting byte unread and MSG_DONTWAIT keeps the probe from blocking. A
        // result of 0 means the client closed its side; 1 means it sent more data, and the stream
        // goes on.
        if (!finished && poll(&p, 1, 0) > 0 && recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) finished = true;
    }
    std::lock_guard guard(stream.lock_);
    stream.closed_ = true;
    stream.changed_.notify_all();
}

HttpTestServer::HttpTestServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; `getsockname` below reads back which one it was.
    address.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 64);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    handler_ = [](const Request&, std::size_t) { return Response{200, R"({"ok":true,"serverTime":1000})"}; };
    // Started last, because the thread uses the listener and its workers copy the handler.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
    stopping_ = true;
    changed_.notify_all();
    // The accept thread is the one that adds workers, so once it is joined the list can no longer
    // grow.
    acceptor_.join();
    std::vector<Worker> workers;
    {
        std::lock_guard guard(lock_);
        workers.swap(workers_);
    }
    // Joined without holding `lock_`, since a worker still in `serve` may need that lock to
    // finish.
    for (Worker& worker : workers) worker.thread.join();
    close(listener_);
}

std::string HttpTestServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HttpTestServer::setHandler(Handler handler) {
    std::lock_guard guard(lock_);
    handler_ = std::move(handler);
}

std::vector<HttpTestServer::Request> HttpTestServer::requests() {
    std::lock_guard guard(lock_);
    return requests_;
}

void HttpTestServer::forgetRequests() {
    std::lock_guard guard(lock_);
    // After five requests are dropped, the next one still gets index 5.
    forgotten_ += requests_.size();
    requests_ = {};
}

bool HttpTestServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    // `count` is a total since the server started, dropped requests included: with five forgotten,
    // waiting for 6 needs one more.
    return changed_.wait_for(guard, timeout, [&] { return forgotten_ + requests_.size() >= count; });
}

void HttpTestServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // A finished thread that is never joined keeps its stack until the server ends.
        std::vector<Worker> over;
        {
            std::lock_guard guard(lock_);
            // Moves running workers to the front in their old order; `done` points at the first
            // finished one.
            const auto done = std::stable_partition(workers_.begin(), workers_.end(), [](const Worker& worker) { return !*worker.over; });
            std::move(done, workers_.end(), std::back_inserter(over));
            // The threads have been moved out by now. Erasing an entry whose thread was still
            // joinable would terminate the process.
            workers_.erase(done, workers_.end());
            // Shared by the worker's record and its thread, so the flag stays put when the vector
            // moves its records.
            auto finished = std::make_shared<std::atomic<bool>>(false);
            workers_.push_back({std::thread([this, fd, finished] {
                                    serve(fd);
                                    *finished = true;
                                }),
                                finished});
        }
        for (Worker& worker : over) worker.thread.join();
    }
}

void HttpTestServer::serve(int fd) {
    std::string data;
    char buffer[65536];
    std::size_t headerEnd = std::string::npos;
    std::size_t contentLength = 0;
    Request request;
    // Appends whatever has arrived to `data`. Gives false when the client closes, the read fails
    // or the server is stopping, and the callers then close the connection without an answer.
    const auto readMore = [&] {
        pollfd p{fd, POLLIN, 0};
        while (!stopping_) {
            if (poll(&p, 1, 20) > 0) {
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) return false;
                data.append(buffer, static_cast<std::size_t>(n));
                return true;
            }
        }
        return false;
    };
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos)
        if (!readMore()) return (void)close(fd);
    {
        const std::string head = data.substr(0, headerEnd);
        std::size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        request.method = first.substr(0, first.find(' '));
        // Takes what lies between the first and the last space: `POST /v1 HTTP/1.1` has them at 4
        // and 8, so three characters, `/v1`, are kept.
        request.path = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
        while (lineEnd != std::string::npos && lineEnd < head.size()) {
            const std::size_t next = head.find("\r\n", lineEnd + 2);
            // `lineEnd` points at the break before this line, hence the 2. The last header has no
            // break after it and runs to the end of `head`.
            const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                // Header names are ASCII and compared without regard to case, never by the locale's rules.
                std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; });
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                // A header that is sent twice keeps its last value.
                request.headers[name] = value;
            }
            lineEnd = next;
        }
        // Without this header the length stays 0 and the body is taken as empty.
        if (auto it = request.headers.find("content-length"); it != request.headers.end())
            contentLength = std::stoul(it->second);
    }
    // The 4 covers the blank line after the headers: with `headerEnd` at 100 and a length of 20,
    // reading goes on until 124 bytes are there.
    while (data.size() < headerEnd + 4 + contentLength)
        if (!readMore()) return (void)close(fd);
    request.body = data.substr(headerEnd + 4, contentLength);
    const auto encoding = request.headers.find("content-encoding");
    // A gzip body that cannot be unpacked leaves `text` empty, while `body` keeps the raw bytes.
    request.text = encoding != request.headers.end() && encoding->second == "gzip" ? gunzip(request.body) : request.body;

    Handler handler;
    std::size_t index;
    {
        std::lock_guard guard(lock_);
        handler = handler_;
        // Index and entry are made under one lock, so parallel connections get different,
        // consecutive indexes.
        index = forgotten_ + requests_.size();
        requests_.push_back(request);
    }
    changed_.notify_all();
    // Runs on a copy and without `lock_`, so a handler may itself call `requests` or `setHandler`.
    // Handlers of parallel connections can run at the same time.
    const Response response = handler(request, index);
    if (response.delay.count() > 0) {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, response.delay, [&] { return stopping_.load(); });
    }
    if (response.hangUp) return (void)close(fd);
    if (response.stream) {
        sendAll(fd, "HTTP/1.1 " + std::to_string(response.status) +
                        " Status\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        if (!response.body.empty()) sendAll(fd, chunked(response.body));
        sendStream(fd, *response.stream);
    } else {
        sendAll(fd, "HTTP/1.1 " + std::to_string(response.status) + " Status\r\nContent-Length: " +
                        std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n" + response.body);
    }
    // Closes the sending side alone, so the client sees the end of the answer while this side can
    // still read.
    shutdown(fd, SHUT_WR);
    // Let the client read the answer before the socket goes away.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) > 0) recv(fd, buffer, sizeof buffer, 0);
    close(fd);
}
