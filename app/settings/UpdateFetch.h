#pragma once

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <string>

// Fetches an update feed over the network. Blocking; any thread.
//
// The feed must be https: the server's certificate and host name are verified, redirects
// are followed only to https addresses (at most five), and the body may hold at most
// `maxBytes`. Plain http is accepted only for a loopback host (127.0.0.0/8, ::1, localhost),
// without redirects. A connection takes at most `timeoutSeconds` to open and may go that
// long without data.
namespace UpdateFetch {

class Failure : public std::runtime_error {
public:
    enum class Case {
        notSecure,  // not an https URL (or not a URL at all)
        transport,  // no answer: network, name, TLS; `detail` says what
        status,     // an answer other than 2xx; `httpStatus`
        tooLarge,   // a body over `maxBytes`
        cancelled,
    };
    Failure(Case c, std::string detail, long httpStatus = 0);
    Case failureCase;
    std::string detail;
    long httpStatus;
};

struct Options {
    std::size_t maxBytes = 1024 * 1024;
    long timeoutSeconds = 30;
    // The certificate authorities to trust, a PEM file; empty: the system's.
    std::string authorityFile;
};

// The feed's body. Throws Failure. `cancelled` is read while the transfer runs; once it is
// true the transfer stops soon after with Case::cancelled.
std::string fetch(const std::string& url, const Options& options, const std::atomic<bool>& cancelled);

}  // namespace UpdateFetch
