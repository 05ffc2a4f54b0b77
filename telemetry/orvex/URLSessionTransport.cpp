/*
 * Posts a body through libcurl and turns the answer into a status, an ok flag and text. The
 * constructor resolves the address once, and each post then builds its own easy handle, header
 * list and PostState, so concurrent posts share only constant settings and the closed flag.
 * libcurl reaches the PostState through user pointers: collect gathers the response while progress
 * polls for closing and cancelling. A failed transfer throws, whereas an HTTP error status comes
 * back as a result with ok false.
 */
#include "orvex/URLSessionTransport.h"

#include "orvex/OrvexError.h"
#include "orvex/Utf8.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace Orvex {

namespace {

void initializeCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlHandle {
    CURLU* handle = curl_url();
    ~UrlHandle() { curl_url_cleanup(handle); }
};

// libcurl allocates the text, so it is copied and handed back through curl_free. A missing part
// and a failed lookup both give an empty string.
std::string part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return {};
    std::string out(text);
    curl_free(text);
    return out;
}

// progress reads closed without a null check, so it must be set before the transfer; cancel may
// stay null.
struct PostState {
    std::string body;
    const std::atomic<bool>* closed = nullptr;
    std::atomic<bool>* cancel = nullptr;
};

// Returning fewer bytes than were delivered would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<PostState*>(user)->body.append(data, size * count);
    return size * count;
}

// A non-zero result makes curl_easy_perform fail, which post reports as an OrvexError.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* state = static_cast<PostState*>(user);
    return (state->closed->load() || (state->cancel && state->cancel->load())) ? 1 : 0;
}

}  // namespace

std::string URLSessionTransport::syncURL(const std::string& endpoint) {
    UrlHandle url;
    // The flag lets schemes unknown to libcurl parse here; post later limits the transfer to HTTP
    // and HTTPS.
    if (!url.handle || curl_url_set(url.handle, CURLUPART_URL, endpoint.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        part(url.handle, CURLUPART_SCHEME).empty() || part(url.handle, CURLUPART_HOST).empty())
        throw OrvexError("endpoint must be an absolute URL");
    const std::string path = part(url.handle, CURLUPART_PATH);
    if (path.empty() || path == "/") {
        if (curl_url_set(url.handle, CURLUPART_PATH, "/v1/sync", 0) != CURLUE_OK)
            throw OrvexError("endpoint must be an absolute URL");
        return part(url.handle, CURLUPART_URL);
    }
    return endpoint;
}

URLSessionTransport::URLSessionTransport(const std::string& endpoint, std::string projectKey, std::int64_t httpTimeoutMs)
    : url(syncURL(endpoint)), projectKey_(std::move(projectKey)), httpTimeoutMs_(httpTimeoutMs) {
    initializeCurl();
}

URLSessionTransport::~URLSessionTransport() = default;

// post checks the flag on entry and progress polls it, so closing also aborts a transfer running
// on another thread.
void URLSessionTransport::close() { closed_ = true; }

SyncResult URLSessionTransport::post(const std::vector<std::uint8_t>& body, const CancelFlag& cancel) {
    if (closed_) throw OrvexError("sync transport is closed");
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) throw OrvexError("sync request could not be created");
    const std::string keyHeader = "X-Orvex-Key: " + projectKey_;
    curl_slist* headers = nullptr;
    // "Expect:" without a value removes the header libcurl may add itself, which would make it
    // wait for a 100 Continue before sending the body.
    for (const char* h : {"Content-Type: application/json", "Content-Encoding: gzip", "Accept: application/json",
                          "Expect:"})
        headers = curl_slist_append(headers, h);
    headers = curl_slist_append(headers, keyHeader.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);

    PostState state;
    state.closed = &closed_;
    state.cancel = cancel.get();
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer, so body must stay unchanged until the transfer ends. The
    // explicit size matters because compressed data can contain zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(body.data()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // The configured timeout limits connecting only; the next option caps the whole transfer at 60
    // seconds.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(httpTimeoutMs_));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 60000L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
    // Without this, libcurl never calls progress.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) throw OrvexError(std::string("sync request failed: ") + curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 100) throw OrvexError("sync response is not HTTP");
    SyncResult result;
    result.status = status;
    result.ok = status >= 200 && status <= 299;
    // A body that is not valid UTF-8 leaves text at its default, while status and ok still stand.
    if (Utf8::isValid(state.body)) result.text = std::move(state.body);
    return result;
}

}  // namespace Orvex
