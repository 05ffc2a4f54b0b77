/*
 * Checks a URL's scheme and host without resolving names: apart from "localhost", only a literal
 * loopback address qualifies for http.
 */
#include "app/net/ServiceAddress.h"

#include <QHostAddress>
#include <QString>

namespace ServiceAddress {

bool isLoopback(std::string host) {
    if (host == "localhost") return true;
    // `QHostAddress` parses bare literals, so "[::1]" becomes "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const QHostAddress address(QString::fromStdString(host));
    return !address.isNull() && address.isLoopback();
}

bool isAllowed(const std::string& scheme, const std::string& host) {
    return scheme == "https" || (scheme == "http" && isLoopback(host));
}

}  // namespace ServiceAddress
