#pragma once

#include "orvex/SyncTransport.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Orvex {

// The HTTP transport over libcurl: a POST with the headers "Content-Type" and "Accept"
// "application/json", "Content-Encoding" "gzip" and the project key in "X-Orvex-Key". Keeps
// no cookies, cache or credentials, follows no redirects, and speaks only HTTP and HTTPS.
class URLSessionTransport final : public SyncTransport {
public:
    // Throws "endpoint must be an absolute URL" when the endpoint is not usable.
    URLSessionTransport(const std::string& endpoint, std::string projectKey, std::int64_t httpTimeoutMs);
    ~URLSessionTransport() override;

    // The sync address of an endpoint: the endpoint itself when it has a path other than "/",
    // otherwise the endpoint with the path "/v1/sync". Throws "endpoint must be an absolute
    // URL" for text without a scheme or a host.
    static std::string syncURL(const std::string& endpoint);

    SyncResult post(const std::vector<std::uint8_t>& body, const CancelFlag& cancel) override;
    void close() override;

    const std::string url;

private:
    const std::string projectKey_;
    const std::int64_t httpTimeoutMs_;
    std::atomic<bool> closed_{false};
};

}  // namespace Orvex
