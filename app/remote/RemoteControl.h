#pragma once

#include "app/remote/RemoteControlPeer.h"
#include "app/remote/RemoteControlStreamer.h"
#include "app/remote/RemotePeer.h"
#include "app/remote/RemoteSecrets.h"
#include "app/remote/RemoteSignaling.h"
#include "config/AppConfig.h"
#include "config/FileUrl.h"
#include "config/Uuid.h"
#include "remote/RemoteCommand.h"
#include "remote/RemoteEvent.h"
#include "remote/RemoteLibrary.h"
#include "remote/RemoteQueue.h"
#include "remote/RemoteShow.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class DeviceSettings;
class EngineLink;
class RemoteSignalSender;
class SetDocument;
class SetLibraryModel;
class UserDefaults;

// The application's side of the phone remote: the switch, the link token the phone's link is
// made of, the status the Remote settings tab shows, and the whole life of the connection to
// one phone. While switched on it holds the signalling loop against the web service, makes a
// WebRTC peer whenever the phone's page is there, streams the set's mixed output to the phone
// while it listens (the set then sounds only there), carries out the phone's commands on the
// loaded set, the set library and the device settings, and keeps the phone's page up to date
// (at every command and every `stateInterval`).
//
// Listening begins when a peer first connects and no streamer runs; it pauses the loaded set's
// main player, starts the engine if needed and starts the streamer. A peer lost while listening
// leaves the streamer running for `rejoinSeconds`: a peer that connects in that time takes it
// over and playback goes on; otherwise listening ends and the main player is paused again.
// While the phone listens, its peer's own connection state decides whether it is lost, but for
// the service's word: a page the service reports gone, in a change or in the first word of a
// stream after a reconnection, takes every peer with it (the listening one, one made for it
// after its channels closed), and a page that comes back after going is offered a fresh peer
// at once, also while the phone listens: the listening peer served the page that went. A peer
// of which a signal could not be posted (the service refused it or was out) goes at once
// unless its phone listens, and the event stream is opened again: its first word says
// whether the page is there for a fresh one.
//
// The link token and the account key are secrets: they live in the secret store, never in the
// settings file, and are never logged. "remoteEnabled" is a normal setting. The store is only
// ever asked on a worker thread of the control's own, one operation after another, and not
// before the switch is on (or the user changes a secret): a locked keyring can neither hold up
// the window nor, read as absent, get the stored token replaced. What is read and kept follows
// `RemoteSecrets`: a token is made only when the store says it holds none and used only once
// it is kept, and neither secret is used unless it fits a request header. While the keyring
// is locked the status says so and nothing runs; the remote starts once the keyring opens
// (`unlockKeyring`, or unlocked elsewhere: noticed when the keyring says so, when a look at
// its lock every `keyringPollSeconds` finds it open, or on activation). A keyring that does
// not answer, or a link that could not be kept, is asked again on `retrySecrets`. A secret
// the store could not keep or remove is reported (`secretFailure`), never taken as kept.
//
// One instance for the application (`shared()`), made on first use; the shell calls
// `restartIfIdle()` at launch and on every activation. Main thread only: the signalling loop,
// the update cycle and the rejoin timer are main-thread tasks; peer events reach the main
// thread through `MainThread::post`, holding the control weakly, and are recognised by the
// number of the peer that raised them. Signals come only for real changes.
class RemoteControl : public QObject {
    Q_OBJECT
public:
    enum class Status {
        off,         // the switch is off
        connecting,  // the signalling connection is being made or made again
        waiting,     // the service is reached and no phone listens
        listening,   // a peer has connected and the phone listens
        replaced,    // another computer took the link over
        locked,      // the keyring holding the secrets is locked: nothing runs until it opens
        unanswered,  // the keyring did not answer in time: tried again on `retrySecrets` or the
                     // next restart
        noKeyring,   // the keyring keeps a secret (`keyringKeeps`) and none runs in this session:
                     // nothing runs; read again at the next restart
        notKept,     // no link token is kept and a new one could not be (`linkFailure`): nothing
                     // runs; tried again on `retrySecrets` or the next restart
        notPrivate,  // a secret (`keyringKeeps`) is kept in the secret store's fallback file and
                     // others can open the file or its folder (`openToOthers`): it is not used
                     // and nothing runs; read again on `retrySecrets` or the next restart
        unreadable,  // the secret store's fallback file cannot be read (`secretsUnreadable`): it is
                     // left as it is, nothing of it is used and nothing runs; read again on
                     // `retrySecrets` or the next restart
        refused,     // the service refused this host (`refusal`): nothing runs until the key or
                     // the switch changes
        keyNeeded,   // no account key is kept: nothing connects until one is
    };

    // Why the service refused this host.
    struct Refusal {
        QString words;    // the service's words ("unknown account key"); empty when its answer
                          // held none (a proxy's page, say)
        long status = 0;  // the HTTP status
        bool operator==(const Refusal&) const = default;
    };

    // What was last sent to the phone since its control channel opened.
    struct Told {
        std::optional<RemoteLibrary> library;            // absent: none sent yet
        std::optional<std::optional<RemoteShow>> show;    // absent: none sent; inner absent: "no show" sent
        std::optional<double> compressor;                 // 0...1; absent: none sent yet
        bool operator==(const Told&) const = default;
    };

    // A change of a secret the secret store could not make: its fallback file could not be
    // written (there is no keyring to take it). What was kept before stays in use.
    struct SecretFailure {
        enum class What {
            newLink,     // a new link: the old one stays
            keyKept,     // a typed account key: the one before stays
            keyRemoved,  // removing the account key: it stays
        };
        What what;
        SecretStore::Failure why;
    };

    using Secret = RemoteSecrets::Secret;

    // Everything the remote control reaches outside itself; the standard one for the
    // application, others for tests (shortened times, a fake peer and streamer).
    struct Setup {
        // The compiled-in settings; `remote`, `service.server` and `playback.sampleRate` are
        // read.
        AppConfig config;
        // Where "remoteEnabled" lives (and an older "remoteToken", moved into `secrets`).
        UserDefaults* defaults = nullptr;
        std::shared_ptr<SecretStore> secrets;
        // The set library the commands act on; asked on every use.
        std::function<SetLibraryModel&()> library;
        std::function<DeviceSettings&()> deviceSettings;
        // The engine link (none: no engine can be had).
        std::function<std::shared_ptr<EngineLink>()> engineLink;
        // Makes a peer with these ICE servers and this highest bit rate whose events go to
        // `handler` (on any thread); throws when it cannot.
        std::function<std::shared_ptr<RemoteControlPeer>(const std::vector<std::string>& iceServers, std::int64_t bitRate,
                                                         RemotePeer::Handler handler)>
            makePeer;
        // Makes a streamer reading the tap at `tapSocketPath`, whose audio runs at
        // `sampleRate`, for `peer`; throws when it cannot.
        std::function<std::shared_ptr<RemoteControlStreamer>(const std::string& tapSocketPath, double sampleRate,
                                                             const AppConfig::Remote& config,
                                                             std::shared_ptr<RemoteAudioSink> peer)>
            makeStreamer;

        // While the keyring is locked, how often its lock is looked at, and how long one look
        // waits for the keyring's answer.
        double keyringPollSeconds = 3;
        double keyringLookSeconds = 10;

        // The compiled-in settings, the standard user defaults, the user's secret store, the
        // shared set library, device settings and engine link, `RemotePeer` and
        // `RemoteStreamer`.
        static Setup standard();
    };

    // The names the secret store keeps the two secrets under.
    static constexpr const char* tokenSecret = RemoteSecrets::tokenName;
    static constexpr const char* credentialSecret = RemoteSecrets::keyName;

    // The application's remote control, made with `Setup::standard()` on first use.
    static RemoteControl& shared();

    // Status off, nothing running. Reads the switch; the secrets are read when the remote
    // first starts (an older settings file's "remoteToken" then moves into the secret store).
    // Starts nothing.
    explicit RemoteControl(Setup setup, QObject* parent = nullptr);
    // Ends the loop, closes the peer and stops the streamer (the tap is let go); the set is not
    // touched. A keyring operation under way stops being waited for (a password prompt stays
    // on screen: it is never dismissed).
    ~RemoteControl() override;

    // The application quits: everything ends as at destruction, and this returns once the
    // phone has seen its channels close, at most `quitClosingSeconds` later; the peers still
    // closing then (their relays not given back yet) are taken down without waiting longer,
    // however many there are.
    void quit();
    static constexpr double quitClosingSeconds = 0.5;

    // The switch, kept under "remoteEnabled" (false when absent). Every assignment stores the
    // value and restarts.
    bool isEnabled() const { return isEnabled_; }
    void setEnabled(bool enabled);

    // The link token; empty until the secrets are read. Assigning only keeps the value here
    // (`newLink` stores a new one).
    const QString& token() const { return token_; }
    void setToken(const QString& token);
    // A new token of 43 characters from A–Z, a–z, 0–9, "-" and "_" (32 random bytes in
    // URL-safe Base64 without padding).
    static QString makeToken();
    // Makes a new token and keeps it in the secret store (on the worker); once kept it becomes
    // the token and the remote restarts, which cuts off the phone holding the old link. A
    // keyring that is locked or does not answer keeps the old token for now (status locked or
    // unanswered, `newLinkPending`): the new link is made once the secrets can be read again.
    // A fallback file that cannot keep it keeps the old link too (`secretFailure`).
    void newLink();
    // A confirmed new link waits for the keyring.
    bool newLinkPending() const { return newLinkPending_; }
    // The phone's link: the web service's address with "rc/" and the token appended to its
    // path (one "/" between, none after); empty while the token is not known.
    QUrl link() const;

    // The account key the web service knows this user by, sent as the signalling bearer
    // credential; empty when none is kept or the secrets are not read yet. Setting it keeps it
    // in the secret store (empty removes it), on the worker; once kept, a switched-on remote
    // restarts with it. When the fallback file cannot take the change, the key stays as it was
    // (`secretFailure`).
    const QString& credential() const { return credential_; }
    void setCredential(const QString& credential);
    // Whether the secrets have been read (the token and key above are the stored ones).
    bool knowsSecrets() const { return secretsKnown_; }
    // Whether the account key is kept in the secret store's fallback file (no keyring took it)
    // rather than in the keyring; false when none is kept.
    bool credentialInFile() const { return credentialInFile_; }
    // The secret store's fallback file.
    const std::filesystem::path& secretsFile() const;

    // Asks the keyring to unlock (the desktop's own password prompt, on the worker); once it
    // is open the secrets are read again and a switched-on remote starts.
    void unlockKeyring();
    // Whether `retrySecrets` asks again in `status`: the keyring did not answer, no link could
    // be kept, a secret is kept where others can open it, or the fallback file cannot be read.
    static bool retriesSecrets(Status status) {
        return status == Status::unanswered || status == Status::notKept || status == Status::notPrivate ||
               status == Status::unreadable;
    }
    // For a status `retriesSecrets` takes: the secrets are asked for again (status connecting
    // meanwhile).
    void retrySecrets();

    // For status noKeyring (and locked, unanswered, notPrivate): the secret the store stopped
    // at.
    Secret keyringKeeps() const { return keyringKeeps_; }
    // For status notPrivate: the fallback file's folder and the file, as far as others can
    // open them.
    const std::vector<std::filesystem::path>& openToOthers() const { return openToOthers_; }
    // For status unreadable: why the fallback file (`secretsFile`) cannot be read.
    const std::optional<SettingsFile::Reason>& secretsUnreadable() const { return secretsUnreadable_; }
    // For status notKept: why no link could be kept.
    const std::optional<SecretStore::Failure>& linkFailure() const { return linkFailure_; }
    // The last change of a secret that could not be made; cleared by the next one that is
    // made and when the secrets are read again.
    const std::optional<SecretFailure>& secretFailure() const { return secretFailure_; }

    Status status() const { return status_; }
    // For status refused (and while a phone that listens keeps it from showing): what the
    // service said.
    const std::optional<Refusal>& refusal() const { return refusal_; }
    // Whether a streamer runs: listening without one means the phone gets commands and state
    // but no audio (it could not be made; the reason went to standard error).
    bool hasAudio() const { return streamer_ != nullptr; }
    // Whether a signalling loop is held: running, or ended by another computer taking over.
    bool holdsLoop() const { return seat_ != nullptr; }

    // Ends whatever runs (loop, peer, listening) and starts the signalling loop again when
    // switched on and an account key is kept (status keyNeeded without one: no request is
    // made).
    void restart();
    // `restart()` when switched on and no loop is held: launch and activation.
    void restartIfIdle();

    // Commands and updates.

    // Sends what changed since the channel opened (library, show, compressor) and always the
    // transport state.
    void update();
    // Carries out one command of the phone.
    void perform(const RemoteCommand& command);
    // Moves `track` behind the sounding track and the tracks queued before it.
    void move(const Uuid& track, SetDocument& document);
    // The entries of the document's layout that contain its main playhead (bar 0 without a
    // main player); two during a transition.
    static std::set<Uuid> sounding(SetDocument& document);
    const RemoteQueue& queue() const { return queue_; }

signals:
    void isEnabledChanged();
    void tokenChanged();
    void credentialChanged();
    void newLinkPendingChanged();
    void statusChanged();
    void hasAudioChanged();
    // `linkFailure` or `secretFailure` changed.
    void secretFailureChanged();

private slots:
    // The Secret Service reports a changed collection (an unlock among them) while locked.
    void keyringChanged();

private:
    // A cancellable main-thread task: its waits end early when it is cancelled.
    struct Run;
    using Handle = std::shared_ptr<Run>;
    struct Sleep;
    struct StreamReady;
    static void cancel(Handle& run);

    void setStatus(Status status);
    // Runs `work` on the secrets worker (in order, one at a time) and `done` with its result
    // on the main thread, while this control exists.
    template <typename Result>
    void inBackground(std::function<Result()> work, std::function<void(Result)> done);
    void loadSecrets();
    // The account key and where it is kept; tells the tab when either changed.
    void setCredentialState(const QString& credential, bool inFile);
    void startLoop();
    void watchKeyring(bool watch);
    // The keyring is locked, does not answer or does not run where it keeps `secret`, or the
    // fallback file keeps it where others can open it (`open`): a switched-on remote stops and
    // says so; while locked it waits for the keyring to open.
    void haltForSecrets(SecretStore::Answer answer, Secret secret, std::vector<std::filesystem::path> open = {},
                        std::optional<SettingsFile::Reason> unreadable = std::nullopt);
    // While locked: one look at the keyring's lock, on the worker.
    void pollKeyring();
    void setSecretFailure(std::optional<SecretFailure> failure);
    void setLinkFailure(std::optional<SecretStore::Failure> failure);
    // Stops waiting for the keyring operation under way and waits for the worker.
    void endSecretWork();
    // Ends the loop, the peer, the streamer and the keyring work.
    void endAll();
    void setNewLinkPending(bool pending);
    // The status once no phone listens: waiting, or refused when the loop ended refused.
    Status idleStatus() const;
    void setStreamer(std::shared_ptr<RemoteControlStreamer> streamer);
    SetDocument* loadedDocument() const;
    bool mainPlays() const;
    void pauseLoaded();
    void send(const RemoteEvent& event);

    QCoro::Task<> hold(Handle run, RemoteSignaling client);
    QCoro::Task<> cycle(Handle run);
    QCoro::Task<> rejoinTimer(Handle run);
    void handle(const RemoteSignaling::Event& event);
    void handle(const RemotePeer::Event& event, std::int64_t number);
    // What the service said of the page: a stream's first word on it ("ready") or a change
    // ("peer").
    enum class PageReport { ready, change };
    void pageReported(bool present, PageReport report);
    // A signal of peer `number` did not reach the service (it refused it, answered an error or
    // could not be reached).
    void signalUndelivered(std::int64_t number);
    void offer();
    void dropPeer();
    // Ends what runs: the connection's seat, the peer and the listening.
    void stopRunning();
    void startListening();
    void stopListening();
    void startUpdates();

    Setup setup_;
    bool isEnabled_ = false;
    QString token_;
    QString credential_;
    bool secretsKnown_ = false;
    bool credentialInFile_ = false;
    bool newLinkPending_ = false;
    bool loadingSecrets_ = false;
    bool watchingKeyring_ = false;
    bool pollingKeyring_ = false;
    QTimer keyringPoll_;
    Secret keyringKeeps_ = Secret::link;
    std::vector<std::filesystem::path> openToOthers_;
    std::optional<SettingsFile::Reason> secretsUnreadable_;
    std::optional<SecretStore::Failure> linkFailure_;
    std::optional<SecretFailure> secretFailure_;
    std::unique_ptr<QThreadPool> secretWork_;
    std::optional<Refusal> refusal_;
    Status status_ = Status::off;
    Handle seat_;
    std::vector<std::string> iceServers_;
    bool pagePresent_ = false;
    std::shared_ptr<RemoteControlPeer> peer_;
    std::int64_t peerNumber_ = 0;
    std::shared_ptr<RemoteSignalSender> outgoing_;
    std::shared_ptr<RemoteControlStreamer> streamer_;
    Handle updates_;
    Handle rejoin_;
    Told told_;
    RemoteQueue queue_;

    // What the library record was last made from, and the record.
    struct LibrarySource {
        FileUrl folder;
        std::vector<FileUrl> urls;
        std::optional<FileUrl> loaded;
        bool operator==(const LibrarySource&) const = default;
    };
    std::optional<LibrarySource> librarySource_;
    RemoteLibrary libraryNamed_;
};
