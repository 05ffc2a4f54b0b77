#include "app/net/ServiceRequest.h"

#include "app/net/ServiceAddress.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

// ---- Cancellation ----

void ServiceRequest::Cancellation::cancel() {
    std::lock_guard guard(lock_);
    cancelled_ = true;
    for (curl_socket_t socket : sockets_) shutdown(socket, SHUT_RDWR);
}

int ServiceRequest::Cancellation::onSocket(void* user, curl_socket_t socket, curlsocktype) {
    auto* self = static_cast<Cancellation*>(user);
    std::lock_guard guard(self->lock_);
    try {
        self->sockets_.push_back(socket);
    } catch (...) {  // out of memory: no exception may cross libcurl
        return CURL_SOCKOPT_ERROR;
    }
    return self->cancelled_ ? CURL_SOCKOPT_ERROR : CURL_SOCKOPT_OK;
}

int ServiceRequest::Cancellation::onClose(void* user, curl_socket_t socket) {
    auto* self = static_cast<Cancellation*>(user);
    std::lock_guard guard(self->lock_);
    std::erase(self->sockets_, socket);
    return ::close(socket);
}

// ---- Request ----

// No curl_global_init: libcurl 7.84 and later, built thread-safe, sets itself up on the first curl_easy_init.
ServiceRequest::ServiceRequest(const Limits& limits, Cancellation& cancellation)
    : url_(curl_url(), curl_url_cleanup),
      headers_(nullptr, curl_slist_free_all),
      easy_(curl_easy_init(), curl_easy_cleanup),
      cancellation_(cancellation),
      stallLimit_(std::chrono::seconds(limits.stallSeconds)) {
    CURL* h = easy_.get();
    if (!h) return;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    // No low-speed limit: libcurl's takes the average speed of the last seconds, which a
    // server sending a byte a second falls below now and then. The stall clock (`onProgress`)
    // waits for a byte instead.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.totalMilliseconds);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &ServiceRequest::onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, &ServiceRequest::onSocket);
    curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &ServiceRequest::onClose);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &ServiceRequest::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
}

ServiceRequest::Address ServiceRequest::setAddress(const std::string& address, const std::string& below) {
    CURLU* url = url_.get();
    if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return Address::malformed;
    if (!below.empty()) {
        std::string joined = part(CURLUPART_PATH);
        if (joined.empty() || joined.back() != '/') joined.push_back('/');
        joined += below;
        if (curl_url_set(url, CURLUPART_PATH, joined.c_str(), 0) != CURLUE_OK) return Address::malformed;
    }
    const std::string scheme = part(CURLUPART_SCHEME);
    if (!ServiceAddress::isAllowed(scheme, part(CURLUPART_HOST))) return Address::notAllowed;
    secure_ = scheme == "https";
    curl_easy_setopt(easy_.get(), CURLOPT_CURLU, url);
    curl_easy_setopt(easy_.get(), CURLOPT_PROTOCOLS_STR, secure_ ? "https" : "http");
    return Address::allowed;
}

bool ServiceRequest::fitsHeader(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

bool ServiceRequest::addHeader(std::string_view name, std::string_view value) {
    if (!fitsHeader(name) || !fitsHeader(value)) return false;
    std::string line(name);
    line += ':';
    if (!value.empty()) {
        line += ' ';
        line += value;
    }
    curl_slist* list = curl_slist_append(headers_.get(), line.c_str());
    if (!list) return false;
    headers_.release();
    headers_.reset(list);
    return true;
}

CURLcode ServiceRequest::perform(Sink sink) {
    sink_ = std::move(sink);
    seen_ = -1;
    stalled_ = false;
    if (headers_) curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, headers_.get());
    const CURLcode code = curl_easy_perform(easy_.get());
    return stalled_ && !cancellation_.cancelled() ? CURLE_OPERATION_TIMEDOUT : code;
}

int ServiceRequest::onSocket(void* user, curl_socket_t socket, curlsocktype purpose) {
    auto* self = static_cast<ServiceRequest*>(user);
    try {
        self->sockets_.push_back(socket);
    } catch (...) {  // out of memory: no exception may cross libcurl
        return CURL_SOCKOPT_ERROR;
    }
    return Cancellation::onSocket(&self->cancellation_, socket, purpose);
}

int ServiceRequest::onClose(void* user, curl_socket_t socket) {
    auto* self = static_cast<ServiceRequest*>(user);
    std::erase(self->sockets_, socket);
    return Cancellation::onClose(&self->cancellation_, socket);
}

curl_off_t ServiceRequest::bytesOnConnections() const {
    curl_off_t bytes = 0;
    for (const curl_socket_t socket : sockets_) {
        tcp_info info{};
        socklen_t length = sizeof info;
        // Kernels before 4.1 fill in less; the counts are then missing.
        if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
            continue;
        bytes += static_cast<curl_off_t>(info.tcpi_bytes_received + info.tcpi_bytes_acked);
    }
    return bytes;
}

// libcurl calls this about once a second while it waits, and whenever data moves. The stall
// clock starts once the request is under way (the connection, with its TLS handshake, has
// its own limit) and restarts with every byte received or sent: libcurl counts only the
// bodies', so the connections' own counts take in the headers, which a server may send as
// slowly as a body.
int ServiceRequest::onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* self = static_cast<ServiceRequest*>(user);
    if (self->cancellation_.cancelled()) return 1;
    curl_off_t underWay = 0;
    if (curl_easy_getinfo(self->easy_.get(), CURLINFO_PRETRANSFER_TIME_T, &underWay) != CURLE_OK || underWay == 0) return 0;
    const auto now = std::chrono::steady_clock::now();
    const curl_off_t bytes = received + sent + self->bytesOnConnections();
    if (bytes != self->seen_) {
        self->seen_ = bytes;
        self->lastByte_ = now;
        return 0;
    }
    if (now - self->lastByte_ < self->stallLimit_) return 0;
    self->stalled_ = true;
    return 1;
}

bool ServiceRequest::answered() const {
    long headerBytes = 0;
    curl_off_t bodyBytes = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_HEADER_SIZE, &headerBytes);
    curl_easy_getinfo(easy_.get(), CURLINFO_SIZE_DOWNLOAD_T, &bodyBytes);
    return headerBytes > 0 || bodyBytes > 0;
}

long ServiceRequest::status() const {
    long code = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    return code;
}

std::string ServiceRequest::part(CURLUPart which) const {
    char* text = nullptr;
    if (curl_url_get(url_.get(), which, &text, 0) != CURLUE_OK || !text) return {};
    std::string value(text);
    curl_free(text);
    return value;
}

std::size_t ServiceRequest::onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<ServiceRequest*>(user);
    const std::size_t bytes = size * count;
    return self->sink_(std::string_view(data, bytes)) ? bytes : 0;
}
