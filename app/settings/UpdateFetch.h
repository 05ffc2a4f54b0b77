#pragma once

#include <cstddef>
#include <stdexcept>
#include <stop_token>
#include <string>

// Fetches an update feed over the network. Blocking; any thread.
//
// The feed's address is https, or plain http to this computer (a loopback host: 127.0.0.0/8,
// ::1, localhost). Over https the server's certificate and host name are verified and
// redirects are followed only to https addresses (at most five); plain http is never
// redirected. The body may hold at most `maxBytes`. A connection takes at most
// `timeoutSeconds` to open and may go that long without a byte (of the answer's headers or of
// its body), and the whole fetch ends after `totalSeconds` however the server sends.
namespace UpdateFetch {

class Failure : public std::runtime_error {
public:
    enum class Case {
        notSecure,  // neither https nor plain http to this computer (or not a URL at all)
        transport,  // no answer: network, name, TLS; `detail` says what
        noAnswer,   // the request went out, and no answer came for `timeoutSeconds`
        stalled,    // the answer began, then nothing came for `timeoutSeconds`
        status,     // an answer other than 2xx; `httpStatus`
        tooLarge,   // a body over `maxBytes`
        tooSlow,    // not done within `totalSeconds`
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
    double totalSeconds = 60;
    // The certificate authorities to trust, a PEM file; empty: the system's.
    std::string authorityFile;
};

// The feed's body. Throws Failure. A stop request ends the transfer at once with
// Case::cancelled.
std::string fetch(const std::string& url, const Options& options, std::stop_token stop = {});

}  // namespace UpdateFetch
