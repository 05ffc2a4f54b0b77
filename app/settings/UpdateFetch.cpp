#include "app/settings/UpdateFetch.h"

#include "app/settings/ServiceAddress.h"

#include <curl/curl.h>

#include <memory>

namespace UpdateFetch {
namespace {

struct Transfer {
    std::string body;
    std::size_t maxBytes = 0;
    bool tooLarge = false;
    const std::atomic<bool>* cancelled = nullptr;

    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        if (self->body.size() + bytes > self->maxBytes) {
            self->tooLarge = true;
            return 0;
        }
        self->body.append(data, bytes);
        return bytes;
    }
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Transfer*>(user)->cancelled->load() ? 1 : 0;
    }
};

}  // namespace

Failure::Failure(Case c, std::string detail_, long status)
    : std::runtime_error(detail_), failureCase(c), detail(std::move(detail_)), httpStatus(status) {}

std::string fetch(const std::string& address, const Options& options, const std::atomic<bool>& cancelled) {
    // The library sets itself up on first use (thread-safe since 7.84).
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!easy || !url) throw Failure(Failure::Case::transport, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    if (curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) throw Failure(Failure::Case::notSecure, address);
    const auto part = [&](CURLUPart which) {
        char* text = nullptr;
        const bool read = curl_url_get(url.get(), which, &text, 0) == CURLUE_OK && text;
        std::string value = read ? text : "";
        curl_free(text);
        return value;
    };
    const std::string scheme = part(CURLUPART_SCHEME);
    const bool secure = scheme == "https";
    if (!ServiceAddress::isAllowed(scheme, part(CURLUPART_HOST))) throw Failure(Failure::Case::notSecure, address);

    Transfer transfer;
    transfer.maxBytes = options.maxBytes;
    transfer.cancelled = &cancelled;
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_CURLU, url.get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http");
    // A redirect may move the feed, never off https; a loopback test feed is not redirected.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, secure ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.authorityFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.authorityFile.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options.timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(h);
    if (cancelled.load()) throw Failure(Failure::Case::cancelled, curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK));
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) throw Failure(Failure::Case::tooLarge, curl_easy_strerror(CURLE_FILESIZE_EXCEEDED));
    if (code != CURLE_OK) throw Failure(Failure::Case::transport, curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) throw Failure(Failure::Case::status, {}, status);
    return std::move(transfer.body);
}

}  // namespace UpdateFetch
