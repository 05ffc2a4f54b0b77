#pragma once

// A desktop's session manager as an X11 application meets it (XSMP over ICE, libSM's server
// side), for one client: it registers the client, saves it once as a new client, and then does
// what a case asks: a logout (a shutdown save that lets the client ask or not), the interaction
// the client asks for, the Die that ends a logout, or its cancellation. It listens on a local
// socket only (the client's host must be local) and is driven from the test's thread by
// `pump`, which a case calls while it waits.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

class TestSessionManager {
public:
    TestSessionManager() {
        char error[256] = {};
        if (!SmsInitialize("ravelmint-test", "1", &TestSessionManager::newClient, this, &TestSessionManager::localOnly,
                           sizeof error, error))
            return;
        int count = 0;
        if (!IceListenForConnections(&count, &listening_, sizeof error, error)) return;
        for (int i = 0; i < count; ++i) {
            IceSetHostBasedAuthProc(listening_[i], &TestSessionManager::localOnly);
            char* address = IceGetListenConnectionString(listening_[i]);
            if (std::string(address).rfind("local/", 0) == 0) {
                address_ = address;
                local_.push_back(listening_[i]);
            }
            std::free(address);
        }
        listenCount_ = count;
    }
    ~TestSessionManager() {
        if (ice_ != nullptr) {
            SmsCleanUp(sms_);
            IceSetShutdownNegotiation(ice_, False);
            IceCloseConnection(ice_);
        }
        if (listening_ != nullptr) IceFreeListenObjs(listenCount_, listening_);
    }
    TestSessionManager(const TestSessionManager&) = delete;
    TestSessionManager& operator=(const TestSessionManager&) = delete;

    // The value of SESSION_MANAGER for the client; empty when it could not listen.
    const std::string& address() const { return address_; }

    // What the client did so far.
    bool registered = false;
    int saveDones = 0;                       // SaveYourselfDone messages
    std::optional<int> interactRequested;    // the dialog type it asked to interact with
    std::optional<bool> interactDone;        // cancelShutdown of its InteractDone
    bool closed = false;                     // it closed the connection (or it broke)

    // Accepts the client and handles what it sent, without waiting.
    void pump() {
        std::vector<pollfd> fds;
        for (IceListenObj each : local_) fds.push_back({IceGetListenConnectionNumber(each), POLLIN, 0});
        if (ice_ != nullptr) fds.push_back({IceConnectionNumber(ice_), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 0) <= 0) return;
        for (std::size_t i = 0; i < local_.size(); ++i)
            if (fds[i].revents & POLLIN) accept(local_[i]);
        if (ice_ != nullptr && (fds.back().revents & (POLLIN | POLLHUP | POLLERR)) &&
            IceProcessMessages(ice_, nullptr, nullptr) == IceProcessMessagesIOError)
            drop();
    }

    // A logout: a shutdown save of everything, letting the client ask (SmInteractStyleAny) or not
    // (SmInteractStyleNone).
    void logOut(int interactStyle) {
        interactRequested.reset();
        interactDone.reset();
        SmsSaveYourself(sms_, SmSaveBoth, True, interactStyle, False);
    }
    // Lets the client that asked interact now.
    void interact() { SmsInteract(sms_); }
    void die() { SmsDie(sms_); }
    void cancelShutdown() { SmsShutdownCancelled(sms_); }

private:
    static Bool localOnly(char* hostName) { return hostName != nullptr && std::string(hostName).rfind("local/", 0) == 0; }

    void accept(IceListenObj listening) {
        IceAcceptStatus status;
        IceConn connection = IceAcceptConnection(listening, &status);
        if (connection == nullptr || ice_ != nullptr) return;
        IceConnectStatus state;
        while ((state = IceConnectionStatus(connection)) == IceConnectPending)
            if (IceProcessMessages(connection, nullptr, nullptr) == IceProcessMessagesIOError) break;
        if (state == IceConnectAccepted) ice_ = connection;
        else IceCloseConnection(connection);
    }

    void drop() {
        if (sms_ != nullptr) SmsCleanUp(sms_);
        IceSetShutdownNegotiation(ice_, False);
        IceCloseConnection(ice_);
        ice_ = nullptr;
        sms_ = nullptr;
        closed = true;
    }

    static Status newClient(SmsConn sms, SmPointer data, unsigned long* mask, SmsCallbacks* callbacks, char** /*failure*/) {
        auto* self = static_cast<TestSessionManager*>(data);
        self->sms_ = sms;
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
                SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
                SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
        callbacks->register_client = {&TestSessionManager::registerClient, data};
        callbacks->interact_request = {[](SmsConn, SmPointer d, int type) { static_cast<TestSessionManager*>(d)->interactRequested = type; },
                                       data};
        callbacks->interact_done = {[](SmsConn, SmPointer d, Bool cancel) { static_cast<TestSessionManager*>(d)->interactDone = cancel != 0; },
                                    data};
        callbacks->save_yourself_request = {[](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}, data};
        callbacks->save_yourself_phase2_request = {[](SmsConn sms, SmPointer) { SmsSaveYourselfPhase2(sms); }, data};
        callbacks->save_yourself_done = {[](SmsConn, SmPointer d, Bool) { ++static_cast<TestSessionManager*>(d)->saveDones; }, data};
        callbacks->close_connection = {[](SmsConn, SmPointer d, int count, char** reasons) {
                                           SmFreeReasons(count, reasons);
                                           static_cast<TestSessionManager*>(d)->drop();
                                       },
                                       data};
        callbacks->set_properties = {[](SmsConn, SmPointer, int count, SmProp** properties) {
                                         for (int i = 0; i < count; ++i) SmFreeProperty(properties[i]);
                                         std::free(properties);
                                     },
                                     data};
        callbacks->delete_properties = {[](SmsConn, SmPointer, int count, char** names) {
                                            for (int i = 0; i < count; ++i) std::free(names[i]);
                                            std::free(names);
                                        },
                                        data};
        callbacks->get_properties = {[](SmsConn sms, SmPointer) { SmsReturnProperties(sms, 0, nullptr); }, data};
        return 1;
    }

    // A new client gets its id, then its first save, of its local state only.
    static Status registerClient(SmsConn sms, SmPointer data, char* previousId) {
        auto* self = static_cast<TestSessionManager*>(data);
        char* id = SmsGenerateClientID(sms);
        SmsRegisterClientReply(sms, id);
        std::free(id);
        if (previousId != nullptr) std::free(previousId);
        self->registered = true;
        SmsSaveYourself(sms, SmSaveLocal, False, SmInteractStyleNone, False);
        return 1;
    }

    IceListenObj* listening_ = nullptr;
    int listenCount_ = 0;
    std::vector<IceListenObj> local_;
    std::string address_;
    IceConn ice_ = nullptr;
    SmsConn sms_ = nullptr;
};

// ICElib's names for its types and truth values are macros; they would rewrite what the
// including file names so (Files::Status).
#undef Bool
#undef Status
#undef True
#undef False
