/*
 * Downloads one address through libcurl and returns the body, or throws a `Failure` whose case
 * says how the transfer ended. `fetch` blocks its thread while pieces arrive, and a stop request
 * reaches the transfer through `cancellation`. The checks after the transfer run from the most
 * specific cause to the general one, because several can hold at once.
 */
#include "app/settings/UpdateFetch.h"

#include "app/net/ServiceRequest.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace UpdateFetch {

// The base class is initialised first and copies the text before it is moved into `detail`.
Failure::Failure(Case c, std::string detail_, long status)
    : std::runtime_error(detail_), failureCase(c), detail(std::move(detail_)), httpStatus(status) {}

std::string fetch(const std::string& address, const Options& options, std::stop_token stop) {
    ServiceRequest::Cancellation cancellation;
    // Declared after `cancellation`, so it is destroyed first and cannot call into a dead object.
    // The callback runs on the thread that requests the stop, or right here if that has already
    // happened.
    std::stop_callback onStop(stop, [&] { cancellation.cancel(); });
    const auto total = std::chrono::duration<double>(options.totalSeconds);
    // The total is in milliseconds and at least 1, as a tiny value would round to 0, which
    // libcurl's CURLOPT_TIMEOUT_MS reads as no limit.
    ServiceRequest request({options.timeoutSeconds, options.timeoutSeconds,
                            std::max(1L, std::lround(options.totalSeconds * 1000))},
                           cancellation);
    if (!request.isValid()) throw Failure(Failure::Case::transport, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    if (request.setAddress(address) != ServiceRequest::Address::allowed) throw Failure(Failure::Case::notSecure, address);

    CURL* h = request.handle();
    // A redirect may move the feed, never off https; a loopback test feed is not redirected.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.isSecure() ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    if (!options.authorityFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.authorityFile.c_str());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // Lets libcurl turn down a body by its announced length; the callback below counts what really
    // arrives.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));

    std::string body;
    bool tooLarge = false;
    const auto started = std::chrono::steady_clock::now();
    const CURLcode code = request.perform([&](std::string_view piece) {
        if (body.size() + piece.size() > options.maxBytes) {
            // Remembers why the transfer was broken off, so that it is reported as too large and
            // not as a transport error.
            tooLarge = true;
            return false;
        }
        body.append(piece);
        return true;
    });
    // Comes first, so a stopped check counts as cancelled even if the transfer finished or failed
    // in another way.
    if (cancellation.cancelled()) throw Failure(Failure::Case::cancelled, curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK));
    if (tooLarge || code == CURLE_FILESIZE_EXCEEDED) throw Failure(Failure::Case::tooLarge, curl_easy_strerror(CURLE_FILESIZE_EXCEEDED));
    // The connection, stall and total limits end a transfer with the same code; only the total
    // limit ends it that late (50 ms of slack, as libcurl's clock may call it a little early).
    if (code == CURLE_OPERATION_TIMEDOUT && std::chrono::steady_clock::now() - started >= total - std::chrono::milliseconds(50))
        throw Failure(Failure::Case::tooSlow, curl_easy_strerror(code));
    if (request.stalled()) throw Failure(request.answered() ? Failure::Case::stalled : Failure::Case::noAnswer, curl_easy_strerror(code));
    if (code != CURLE_OK) throw Failure(Failure::Case::transport, curl_easy_strerror(code));
    const long status = request.status();
    // The transfer itself succeeded here, so the body may be a server's error page, which is
    // dropped. A redirect that was not followed ends here too.
    if (status < 200 || status > 299) throw Failure(Failure::Case::status, {}, status);
    return body;
}

}  // namespace UpdateFetch
