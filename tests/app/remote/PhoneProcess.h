#pragma once

#include "remote/RemoteSignal.h"

#include <QProcess>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The test phone in a process of its own (ravelmint_test_phone, RAVELMINT_TEST_PHONE_PATH): its
// threads, sockets and memory are not the host's, so a case counts what the host's process
// alone holds. Each offer of the host gets a fresh connection, as a page that came back would.
// It gathers on `address` (empty: on every interface); with `relays` (TURN servers in the ICE
// agent's form, `TestPhone`) it uses relay candidates only.
// What it says is read while the caller's event loop runs or whenever it is asked.
class PhoneProcess {
public:
    explicit PhoneProcess(const std::string& address = "127.0.0.1", std::vector<std::string> relays = {})
        : address_(address), relays_(std::move(relays)) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start();
    }
    ~PhoneProcess() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.closeWriteChannel();  // its input ends: it closes its connection and ends
        if (!process_.waitForFinished(30000)) process_.kill();
        process_.waitForFinished(5000);
    }
    PhoneProcess(const PhoneProcess&) = delete;
    PhoneProcess& operator=(const PhoneProcess&) = delete;

    bool started() const { return started_; }

    // The host's signals posted so far (`posted`, in order, as the service received them) that
    // have not reached the phone yet go to it; the phone's own signals since the last call go
    // to `answer`.
    void relay(const std::vector<std::string>& posted, const std::function<void(const RemoteSignal&)>& answer) {
        for (; relayed_ < posted.size(); ++relayed_) {
            const RemoteSignal signal = RemoteSignal::decode(posted[relayed_]);
            if (std::holds_alternative<RemoteSignal::Description>(signal.value)) ++offers_;
            say("signal " + signal.encode());
        }
        read();
        for (const RemoteSignal& signal : std::exchange(signals_, {})) answer(signal);
    }

    // The page closes its connection: its data channels close.
    void closeChannels() { say("close"); }

    // The phone vanishes without a word, as a browser that is killed or a phone whose network
    // is gone: nothing of its connection is closed.
    void vanish() {
        process_.kill();
        process_.waitForFinished(30000);
    }
    // Its page is back, on a fresh phone: of the host's signals, those after the first
    // `posted` reach it (the ones before were for the page that went).
    void comeBack(std::size_t posted) {
        if (process_.state() != QProcess::NotRunning) vanish();
        relayed_ = posted;
        offers_ = 0;
        pending_.clear();
        signals_.clear();
        connection_ = 0;
        open_ = false;
        start();
    }

    // The connections made so far (one per offer).
    int connections() {
        read();
        return connection_;
    }
    // Whether the connection for the host's latest offer has both channels ("control" and
    // "audio") open.
    bool listens() {
        read();
        return connection_ == offers_ && open_;
    }

private:
    void start() {
        QStringList arguments = {QString::fromStdString(address_)};
        for (const std::string& relay : relays_) arguments << QString::fromStdString(relay);
        process_.start(QStringLiteral(RAVELMINT_TEST_PHONE_PATH), arguments);
        started_ = process_.waitForStarted(30000);
    }

    void say(const std::string& line) {
        process_.write((line + "\n").c_str());
        process_.waitForBytesWritten(30000);
    }

    void read() {
        process_.waitForReadyRead(0);
        pending_ += process_.readAllStandardOutput().toStdString();
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1)) {
            const std::string line = pending_.substr(0, end);
            if (line.rfind("signal ", 0) == 0) {
                signals_.push_back(RemoteSignal::decode(std::string_view(line).substr(7)));
            } else if (line.rfind("channels ", 0) == 0) {
                // "channels <n> <control> <audio>"
                std::istringstream words(line.substr(9));
                std::string control, audio;
                words >> connection_ >> control >> audio;
                open_ = control == "open" && audio == "open";
            }
        }
    }

    const std::string address_;
    const std::vector<std::string> relays_;
    QProcess process_;
    bool started_ = false;
    std::size_t relayed_ = 0;
    int offers_ = 0;  // relayed so far
    std::string pending_;
    std::vector<RemoteSignal> signals_;
    int connection_ = 0;  // the latest the phone reported on
    bool open_ = false;   // its channels
};
