// window-sessions-bench: the application's window with the phone remote left on all evening,
// measured from outside. As root (it makes a network and mount namespace of its own):
//
//     scripts/with-audio scripts/with-display build/bench/window-sessions-bench [--sessions N] [--listen S]
//         [--app build/engine/Ravelmint] [--keep-stderr FILE] [--turn-log FILE]
//
// The window runs as built (its engine beside it), unchanged: its service address is the
// compiled-in https one. In a namespace of this program's own, where the loopback interface
// and a veth pair (10.200.0.1 and fd00:200::1, the computer's network) are up, a private
// /etc/hosts names that host 127.0.0.1 and a private CA bundle (mounted over
// /etc/ssl/certs/ca-certificates.crt) holds a test authority that signed the service's
// certificate, and the TLS TURN server's certificate. The stand-in service is the tests' HTTP
// server behind a TLS front on port 443 (socat); the TURN servers are the tests' coturn over
// TCP and over TLS; the phone is the tests' webrtcbin phone in a process of its own, taking
// relay candidates only (through the TCP one).
//
// The window gets a private home (XDG folders, no session bus: the secrets live in the
// fallback file, which holds an account key from the start) with the remote switched on and
// the settings window opening on the Remote tab. Once the remote connects, Space in the
// window makes the loaded set's main player (the set is the new one the window makes in the
// empty Music folder), so the engine's tap feeds the phone's stream. Then N sessions (default
// 50), each as `PhoneSessions` in bench/RemotePeersMemoryBench.cpp runs them: a fresh page is
// reported present, is offered a peer and listens S seconds (default 3), then leaves as a
// browser's page does (its channels close, the window offers it a fresh peer, the service
// reports it gone). Every tenth session the remote is switched off and on as the user does,
// by clicking the Remote tab's switch (xdotool), twice; the service sees the event stream end
// and a new one begin. After each session and 6 s for its peers to go down, the window's
// resident memory (VmRSS; Anonymous of smaps_rollup) is read; after sessions 1, 5, 10, 15 ...
// also the allocator's bytes in use, from `malloc_stats()` called in the window through gdb
// (its report goes to the window's standard error, which this program reads).
//
// The window's standard error goes to a temporary file, or to --keep-stderr's; --turn-log keeps
// the TURN servers' logs (what each allocation relayed: the phone's audio shows there).
//
// Prints one line per measured session and, at the end, the figures from session 10 to the
// last: resident and bytes in use at both ends and the slope of a least-squares line per
// session (kB). Flat is within a few MB over 40 sessions and a few kB per session.
#include "BuiltWindow.h"
#include "app/remote/PhoneProcess.h"
#include "app/remote/TurnServer.h"
#include "platform/Decimal.h"
#include "platform/Files.h"
#include "remote/TurnUrl.h"
#include "telemetry/client/HttpTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/mount.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::pumpFor;
using bench::pumpUntil;
using bench::run;
using bench::xdotool;

constexpr const char* serviceHost = "ravelmint.app";

// A step that could not be taken: the run ends, and what it started (the window, the TURN
// servers, the phone, the TLS front) ends with it.
struct Failed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void fail(const std::string& why) { throw Failed(why); }

// ---- The namespace ----

// A network namespace with the loopback interface up and a computer's network, IPv4 and IPv6
// as a desktop's usually is (a veth pair, 10.200.0.1/24 and fd00:200::1/64: ICE gathers on
// every address but the loopback ones, so with the loopback alone no peer connects), and a
// mount namespace whose mounts do not reach the system's.
void isolate() {
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) fail(std::string("unshare: ") + std::strerror(errno) + " (run as root)");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail(std::string("private mounts: ") + std::strerror(errno));
    if (std::system("ip link set lo up && ip link add bench0 type veth peer name bench1 && ip addr add 10.200.0.1/24 dev bench0 && "
                    "ip -6 addr add fd00:200::1/64 dev bench0 nodad && ip link set bench0 up && ip link set bench1 up") != 0)
        fail("the namespace's network could not be set up (ip)");
}

void bindOver(const std::string& file, const std::string& target) {
    if (::mount(file.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        fail("bind " + file + " over " + target + ": " + std::strerror(errno));
}

void write(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// A test authority and the service's certificate it signed (EC P-256, two days), in `folder`.
void makeServiceCertificate(const QString& folder) {
    const QString ca = folder + "/ca.pem", caKey = folder + "/ca.key", key = folder + "/service.key", request = folder + "/service.csr",
                  certificate = folder + "/service.pem", extensions = folder + "/service.ext";
    write(extensions.toStdString(), std::string("subjectAltName=DNS:") + serviceHost + "\nextendedKeyUsage=serverAuth\n");
    if (!run("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                         "/CN=Ravelmint bench authority", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                         "keyUsage=critical,keyCertSign,cRLSign", "-keyout", caKey, "-out", ca}) ||
        !run("openssl", {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
                         QString("/CN=") + serviceHost, "-keyout", key, "-out", request}) ||
        !run("openssl", {"x509", "-req", "-in", request, "-CA", ca, "-CAkey", caKey, "-CAcreateserial", "-days", "2", "-extfile",
                         extensions, "-out", certificate}))
        fail("openssl could not make the certificates");
}

// ---- The stand-in service ----

struct Service {
    HttpTestServer http;
    std::mutex lock;
    std::size_t streamsOpened = 0;
    std::shared_ptr<HttpTestServer::Stream> latest;
    QProcess front;

    Service() {
        http.setHandler([this](const HttpTestServer::Request& request, std::size_t) {
            if (request.method == "POST") return HttpTestServer::Response{204, ""};
            if (request.path.find("api/rc/host/events") == std::string::npos) return HttpTestServer::Response{404, ""};
            auto stream = std::make_shared<HttpTestServer::Stream>();
            std::lock_guard guard(lock);
            ++streamsOpened;
            latest = stream;
            return HttpTestServer::Response{200, "", std::chrono::milliseconds(0), stream};
        });
    }
    ~Service() {
        front.terminate();
        front.waitForFinished(5000);
    }
    // TLS on 127.0.0.1:443 in front of the HTTP server.
    void startFront(const QString& folder) {
        const std::string port = http.url().substr(http.url().rfind(':') + 1);
        front.setProcessChannelMode(QProcess::ForwardedChannels);
        front.start("socat", {QString("OPENSSL-LISTEN:443,bind=127.0.0.1,fork,reuseaddr,verify=0,cert=%1/service.pem,key=%1/service.key").arg(folder),
                              QString("TCP:127.0.0.1:") + QString::fromStdString(port)});
        if (!front.waitForStarted(10000) || !Fixtures::waitFor([] { return TurnServer::accepts(443); }, 20, std::chrono::milliseconds(20)))
            fail("the TLS front (socat) did not start");
    }

    std::size_t streams() {
        std::lock_guard guard(lock);
        return streamsOpened;
    }
    void push(const std::string& name, const std::string& data) {
        std::lock_guard guard(lock);
        if (latest) latest->push("event: " + name + "\ndata: " + data + "\n\n");
    }
    std::shared_ptr<HttpTestServer::Stream> stream() {
        std::lock_guard guard(lock);
        return latest;
    }
    std::vector<std::string> posted() {
        std::vector<std::string> bodies;
        for (const HttpTestServer::Request& request : http.requests())
            if (request.method == "POST") bodies.push_back(request.body);
        return bodies;
    }
    std::size_t offers() {
        std::size_t count = 0;
        for (const std::string& body : posted()) count += body.find(R"({"description":)") != std::string::npos ? 1 : 0;
        return count;
    }
};

// ---- The window ----

struct Memory {
    double residentMB = 0, anonymousMB = 0;
    std::optional<double> inUseMB, systemMB;
};

double kilobytesOf(const std::string& text, const std::string& field) {
    const std::size_t at = text.find("\n" + field);
    return at == std::string::npos ? 0 : Decimal::parse(std::string_view(text).substr(at + 1 + field.size())).value_or(0);
}

struct Window : bench::BuiltWindow {
    Memory memory(bool allocator) {
        Memory memory;
        const std::string proc = "/proc/" + std::to_string(pid());
        memory.residentMB = kilobytesOf("\n" + Files::readAll(proc + "/status"), "VmRSS:") / 1024;
        memory.anonymousMB = kilobytesOf("\n" + Files::readAll(proc + "/smaps_rollup"), "Anonymous:") / 1024;
        if (!allocator) return memory;
        const std::size_t before = Files::readAll(errorFile).size();
        QString ignored;
        run("gdb", {"-p", QString::number(pid()), "-batch", "-nx", "-ex", "call (void)malloc_stats()"}, &ignored, 120);
        // The report's last lines: "Total (incl. mmap):", "system bytes = ...", "in use bytes = ...".
        pumpUntil([&] { return Files::readAll(errorFile).find("Total (incl. mmap)", before) != std::string::npos; }, 10);
        const std::string report = Files::readAll(errorFile).substr(before);
        const std::size_t total = report.find("Total (incl. mmap)");
        if (total == std::string::npos) return memory;
        const std::size_t system = report.find("system bytes", total), inUse = report.find("in use bytes", total);
        if (system == std::string::npos || inUse == std::string::npos) return memory;
        memory.systemMB = Decimal::parse(std::string_view(report).substr(report.find('=', system) + 1)).value_or(0) / (1024.0 * 1024.0);
        memory.inUseMB = Decimal::parse(std::string_view(report).substr(report.find('=', inUse) + 1)).value_or(0) / (1024.0 * 1024.0);
        return memory;
    }

};

// The growth per step of a least-squares line through (x, y).
double slope(const std::vector<double>& x, const std::vector<double>& y) {
    double meanX = 0, meanY = 0;
    for (std::size_t i = 0; i < x.size(); ++i) meanX += x[i], meanY += y[i];
    meanX /= double(x.size());
    meanY /= double(y.size());
    double covariance = 0, variance = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        covariance += (x[i] - meanX) * (y[i] - meanY);
        variance += (x[i] - meanX) * (x[i] - meanX);
    }
    return variance > 0 ? covariance / variance : 0;
}

}  // namespace

int measure(int argc, char** argv) {
    int sessions = 50;
    double listenSeconds = 3;
    std::string app = RAVELMINT_APP_PATH;
    std::string keptError, turnLog;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--sessions") sessions = std::atoi(argv[i + 1]);
        else if (option == "--listen") listenSeconds = Decimal::parse(argv[i + 1]).value_or(0);
        else if (option == "--app") app = argv[i + 1];
        else if (option == "--keep-stderr") keptError = argv[i + 1];
        else if (option == "--turn-log") turnLog = argv[i + 1];
        else fail("unknown option " + option);
    }
    if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER")) fail("run under scripts/with-audio and scripts/with-display");
    isolate();
    QCoreApplication application(argc, argv);

    QTemporaryDir folder;
    if (!folder.isValid()) fail("no temporary folder");
    const QString root = folder.path();
    const bench::PrivateHome home{root};
    home.make();
    QDir().mkpath(root + "/certificates");

    // The TURN servers, the authority and the names the window resolves.
    TurnServers servers;
    if (!servers.ready()) fail("no TURN servers (coturn)");
    const QString certificates = root + "/certificates";
    makeServiceCertificate(certificates);
    write((certificates + "/bundle.pem").toStdString(),
          Files::readAll((certificates + "/ca.pem").toStdString()) + Files::readAll(servers.tls.certificate()));
    write((root + "/hosts").toStdString(), std::string("127.0.0.1 localhost\n127.0.0.1 ") + serviceHost + "\n");
    bindOver((root + "/hosts").toStdString(), "/etc/hosts");
    bindOver((certificates + "/bundle.pem").toStdString(), "/etc/ssl/certs/ca-certificates.crt");

    Service service;
    service.startFront(certificates);

    // The phone, taking relay candidates through the TCP TURN server.
    const std::optional<TurnUrl> url = TurnUrl::parse(servers.tcpUrl());
    const std::optional<TurnUrl> credited = url ? url->withCredentials(TurnServer::user, TurnServer::password) : std::nullopt;
    if (!credited) fail("no TURN URL");
    PhoneProcess phone("", {credited->uri()});
    if (!phone.started()) fail("no test phone");
    const std::string iceServers = TurnServers::iceServers({servers.tcpUrl(), servers.tlsUrl()});

    // The user's files: the remote on, the settings window on the Remote tab, an account key.
    write((root + "/config/app.ravelmint.Ravelmint.json").toStdString(), R"({"remoteEnabled": true, "settingsTab": "remote"})");
    write((root + "/config/Ravelmint/secrets.json").toStdString(), R"({"accountKey": "bench-account-key"})");
    QFile::setPermissions(root + "/config/Ravelmint/secrets.json", QFile::ReadOwner | QFile::WriteOwner);

    Window window;
    QProcessEnvironment environment = home.environment();
    environment.remove("SSL_CERT_FILE");  // the window trusts the (mounted) system bundle alone
    if (!window.start(app, environment, keptError.empty() ? (root + "/window.stderr").toStdString() : keptError))
        fail("the window did not start: " + app);

    const auto linked = [&](std::size_t before) { return pumpUntil([&] { return service.streams() > before; }, 60); };
    if (!linked(0)) fail("the window's remote never reached the service (see " + window.errorFile + ")");
    service.push("ready", R"({"iceServers":)" + iceServers + R"(,"peer":false})");

    // The main window, and the loaded set's main player made (Space: play, and again: pause).
    if (!window.shown(60)) fail("no window shown");
    pumpFor(3);
    window.press("space");
    pumpFor(2);
    window.press("space");
    pumpFor(1);
    // The settings window, on the Remote tab.
    window.press("ctrl+comma");
    QString settings;
    if (!pumpUntil([&] {
            const QStringList shown = xdotool({"search", "--onlyvisible", "--pid", QString::number(window.pid())}).split('\n');
            for (const QString& one : shown)
                if (one != window.id && !one.isEmpty()) settings = one;
            return !settings.isEmpty();
        }, 30))
        fail("the settings window did not open");
    pumpFor(2);
    if (const char* shots = std::getenv("WINDOW_SESSIONS_SHOT")) run("import", {"-window", "root", shots});

    const auto relayed = [&] {
        phone.relay(service.posted(), [&](const RemoteSignal& signal) { service.push("signal", signal.encode()); });
    };
    const auto listens = [&] { return pumpUntil([&] { relayed(); return phone.listens(); }, 60); };

    // The Remote tab's switch clicked: the stream ends when it goes off; a new one when on.
    const auto switchOffAndOn = [&] {
        const std::shared_ptr<HttpTestServer::Stream> was = service.stream();
        const std::size_t before = service.streams();
        xdotool({"mousemove", "--window", settings, "40", "68", "click", "1"});
        if (!was->waitUntilClosed(std::chrono::seconds(30))) fail("the switch did not go off");
        pumpFor(0.5);
        xdotool({"mousemove", "--window", settings, "40", "68", "click", "1"});
        if (!linked(before)) fail("the switch did not come on again");
    };

    std::vector<double> numbers, resident, inUse, inUseNumbers;
    const auto started = std::chrono::steady_clock::now();
    for (int session = 0; session < sessions; ++session) {
        phone.comeBack(service.posted().size());
        if (session % 10 == 0) {
            switchOffAndOn();
            service.push("ready", R"({"iceServers":)" + iceServers + R"(,"peer":true})");
        } else {
            service.push("peer", R"({"present":true})");
        }
        if (!listens()) {
            std::printf("session %d: the phone never listened (%zu signals posted, %zu offers, the phone's connections %d)\n", session + 1,
                        service.posted().size(), service.offers(), phone.connections());
            break;
        }
        pumpFor(listenSeconds);
        const std::size_t offered = service.offers();
        phone.closeChannels();
        if (!pumpUntil([&] { relayed(); return service.offers() > offered; }, 60)) {
            std::printf("session %d: no re-offer after the page's channels closed\n", session + 1);
            break;
        }
        pumpFor(0.3);
        service.push("peer", R"({"present":false})");
        // The window takes the page's peers down on its own (a young agent waits to be 4 s old).
        pumpFor(6);
        service.http.forgetRequests();

        const int number = session + 1;
        const bool allocator = number == 1 || number % 5 == 0;
        const Memory now = window.memory(allocator);
        numbers.push_back(number);
        resident.push_back(now.residentMB);
        if (now.inUseMB) {
            inUseNumbers.push_back(number);
            inUse.push_back(*now.inUseMB);
        }
        // follows the locale: the C locale, set at the start of main
        std::printf("session %3d  %6.0f s  resident %.2f MB  anonymous %.2f MB", number,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), now.residentMB, now.anonymousMB);
        if (now.inUseMB) std::printf("  in use %.2f MB  allocator's system %.2f MB", *now.inUseMB, *now.systemMB);  // follows the locale: the C locale, set at the start of main
        std::printf("\n");
        std::fflush(stdout);
    }

    // From session 10 on, as far as the sessions went.
    const auto from = [](const std::vector<double>& x, const std::vector<double>& y) {
        std::vector<double> fx, fy;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i] >= 10) fx.push_back(x[i]), fy.push_back(y[i]);
        return std::pair{fx, fy};
    };
    const auto [rx, ry] = from(numbers, resident);
    const auto [hx, hy] = from(inUseNumbers, inUse);
    if (rx.size() >= 2)
        // follows the locale: the C locale, set at the start of main
        std::printf("resident: session %.0f %.2f MB -> session %.0f %.2f MB, growth %.2f MB, slope %.1f kB per session\n", rx.front(),
                    ry.front(), rx.back(), ry.back(), ry.back() - ry.front(), slope(rx, ry) * 1024);
    if (hx.size() >= 2)
        // follows the locale: the C locale, set at the start of main
        std::printf("in use: session %.0f %.2f MB -> session %.0f %.2f MB, growth %.2f MB, slope %.1f kB per session\n", hx.front(),
                    hy.front(), hx.back(), hy.back(), hy.back() - hy.front(), slope(hx, hy) * 1024);

    window.press("ctrl+q");
    if (!window.process.waitForFinished(30000)) window.process.kill();
    if (!turnLog.empty()) write(turnLog, servers.tcp.log() + servers.tls.log());
    return 0;
}

int main(int argc, char** argv) {
    // The report's numbers have "." whatever the language the program runs in.
    const Decimal::CLocaleScope numbers;
    try {
        return measure(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "window-sessions-bench: %s\n", failure.what());
        return 1;
    }
}
