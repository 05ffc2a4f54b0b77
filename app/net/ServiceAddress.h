#pragma once

#include <string>

// The rule for every address the application fetches from on its own, the remote's signalling
// service and the update feed alike: https, or plain http to this computer alone (a service on
// loopback, as the tests run one). Any thread.
namespace ServiceAddress {

// Whether `host`, as a URL parser gives it (an IPv6 address in brackets), is this computer:
// "localhost", 127.0.0.0/8 or ::1.
bool isLoopback(std::string host);

// Whether an address with `scheme` and `host` (as a URL parser gives them) may be fetched.
bool isAllowed(const std::string& scheme, const std::string& host);

}  // namespace ServiceAddress
