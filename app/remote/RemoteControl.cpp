#include "app/remote/RemoteControl.h"

#include "app/document/DeviceSettings.h"
#include "app/document/EngineLink.h"
#include "app/document/SetDocument.h"
#include "app/document/UserDefaults.h"
#include "app/library/SetLibraryModel.h"
#include "app/remote/RemoteSecrets.h"
#include "app/remote/RemoteSignalSender.h"
#include "app/remote/RemoteStreamer.h"
#include "app/remote/SecretStore.h"
#include "app/remote/WebRtcPeer.h"
#include "config/MainThread.h"
#include "platform/SystemRandom.h"
#include "protocol/PlayerCommand.h"
#include "remote/Remote.h"
#include "remote/RemoteSet.h"
#include "config/Overloaded.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <coroutine>
#include <cstdio>
#include <exception>
#include <utility>

namespace {

const QString enabledKey = QStringLiteral("remoteEnabled");
// Where versions before the secret store kept the link token.
const QString oldTokenKey = QStringLiteral("remoteToken");

using Answer = SecretStore::Answer;

// What keeping or removing one secret came to: the store's answer, or why its fallback file
// could not take the change (then nothing changed).
struct Kept {
    Answer answer = Answer::absent;
    std::optional<SecretStore::Failure> failure;
};

// On the worker: `value` kept under `name`, or, without one, `name` removed.
Kept keep(SecretStore& store, const std::string& name, const std::optional<std::string>& value) {
    try {
        return {value ? store.write(name, *value) : store.remove(name), std::nullopt};
    } catch (const SecretStore::Failure& failure) {
        return {Answer::absent, failure};
    }
}

}  // namespace

// ---- Cancellable tasks ----

// The handle of one main-thread task. Each wait is numbered, so a wake meant for an earlier wait
// (a timer or stream report that arrives late) is ignored. Cancelling ends the wait at once and
// the task sees `cancelled`; a cancelled task never waits again.
struct RemoteControl::Run : std::enable_shared_from_this<RemoteControl::Run> {
    bool cancelled = false;
    std::uint64_t waits = 0;
    std::coroutine_handle<> suspended;
    std::function<void()> interrupt;  // ends what the task waits for (its event stream)
    std::unique_ptr<QTimer> timer;

    void suspend(std::coroutine_handle<> handle) {
        suspended = handle;
        ++waits;
    }
    void wake(std::uint64_t wait) {
        if (wait != waits) return;
        if (auto handle = std::exchange(suspended, {})) handle.resume();
    }
    // A wake of the present wait, later on the main thread (never inside the caller).
    std::function<void()> laterWake() {
        return [weak = weak_from_this(), wait = waits] {
            MainThread::post([weak, wait] {
                if (auto run = weak.lock()) run->wake(wait);
            });
        };
    }
};

struct RemoteControl::Sleep {
    Run& run;
    double seconds;

    bool await_ready() const noexcept { return run.cancelled; }
    void await_suspend(std::coroutine_handle<> handle) {
        run.suspend(handle);
        run.timer = std::make_unique<QTimer>();
        run.timer->setSingleShot(true);
        QObject::connect(run.timer.get(), &QTimer::timeout, run.timer.get(), run.laterWake());
        run.timer->start(std::chrono::milliseconds(static_cast<std::int64_t>(std::max(0.0, seconds) * 1000)));
    }
    void await_resume() const noexcept {}
};

struct RemoteControl::StreamReady {
    Run& run;
    RemoteSignaling::EventStream& stream;

    bool await_ready() const noexcept { return run.cancelled; }
    void await_suspend(std::coroutine_handle<> handle) {
        run.suspend(handle);
        stream.whenReady(run.laterWake());
    }
    void await_resume() const noexcept {}
};

void RemoteControl::cancel(Handle& run) {
    if (!run) return;
    const Handle taken = std::exchange(run, nullptr);
    taken->cancelled = true;
    if (taken->timer) taken->timer->stop();
    if (auto interrupt = std::exchange(taken->interrupt, {})) interrupt();
    taken->wake(taken->waits);
}

// ---- Creation ----

RemoteControl::Setup RemoteControl::Setup::standard() {
    Setup setup;
    setup.config = AppConfig::current();
    setup.defaults = &UserDefaults::standard();
    setup.secrets = std::make_shared<SecretStore>(SecretStore::standardFile());
    setup.library = []() -> SetLibraryModel& { return SetLibraryModel::shared(); };
    setup.deviceSettings = []() -> DeviceSettings& { return DeviceSettings::shared(); };
    setup.engineLink = []() -> std::shared_ptr<EngineLink> {
        try {
            return EngineLink::shared();
        } catch (const std::exception&) {
            return nullptr;  // no usable runtime folder: no engine
        }
    };
    setup.makePeer = [](const std::vector<std::string>& iceServers, std::int64_t bitRate, RemotePeer::Handler handler) {
        return std::make_shared<RemotePeer>(iceServers, bitRate, std::move(handler));
    };
    setup.makeStreamer = [](const std::string& tapSocketPath, double sampleRate, const AppConfig::Remote& config,
                            std::shared_ptr<RemoteAudioSink> peer) {
        return std::make_shared<RemoteStreamer>(tapSocketPath, sampleRate, config, std::move(peer));
    };
    return setup;
}

RemoteControl& RemoteControl::shared() {
    // Never destroyed: posted peer events and the shell may name it until exit. It ends its
    // work when the application quits.
    static auto* control = [] {
        auto* made = new RemoteControl(Setup::standard());
        if (QCoreApplication* application = QCoreApplication::instance())
            QObject::connect(application, &QCoreApplication::aboutToQuit, made, [made] { made->quit(); });
        return made;
    }();
    return *control;
}

RemoteControl::RemoteControl(Setup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), secretWork_(std::make_unique<QThreadPool>()) {
    isEnabled_ = setup_.defaults->boolean(enabledKey).value_or(false);
    // One operation at a time, in the order asked.
    secretWork_->setMaxThreadCount(1);
    keyringPoll_.setInterval(std::chrono::milliseconds(static_cast<std::int64_t>(std::max(0.0, setup_.keyringPollSeconds) * 1000)));
    connect(&keyringPoll_, &QTimer::timeout, this, [this] { pollKeyring(); });
}

RemoteControl::~RemoteControl() {
    endAll();
    watchKeyring(false);
}

void RemoteControl::endAll() {
    cancel(seat_);
    cancel(updates_);
    cancel(rejoin_);
    // The phone sees its channels close at once.
    if (peer_) peer_->close();
    peer_.reset();
    if (streamer_) streamer_->stop();
    streamer_.reset();
    outgoing_.reset();
    endSecretWork();
}

void RemoteControl::quit() {
    endAll();
    // The program ends right after: the phone's side of the channels has to have answered
    // their closing by then, or it waits for its connection to time out.
    WebRtcPeer::finishClosing(quitClosingSeconds);
}

void RemoteControl::endSecretWork() {
    // A keyring operation under way (a prompt, a keyring that does not answer) stops being
    // waited for at once; a prompt stays on screen.
    secretWork_->clear();
    while (!secretWork_->waitForDone(10)) setup_.secrets->cancel();
    // What was dropped or cut short answers no more.
    pollingKeyring_ = false;
}

template <typename Result>
void RemoteControl::inBackground(std::function<Result()> work, std::function<void(Result)> done) {
    const QPointer<RemoteControl> self(this);
    secretWork_->start([self, work = std::move(work), done = std::move(done)]() mutable {
        Result result = work();
        MainThread::post([self, done = std::move(done), result = std::move(result)]() mutable {
            if (self) done(std::move(result));
        });
    });
}

// ---- Switch, token, link ----

void RemoteControl::setEnabled(bool enabled) {
    setup_.defaults->set(enabledKey, enabled);
    const bool changed = enabled != isEnabled_;
    isEnabled_ = enabled;
    if (changed) emit isEnabledChanged();
    restart();
}

void RemoteControl::setToken(const QString& token) {
    if (token == token_) return;
    token_ = token;
    emit tokenChanged();
}

QString RemoteControl::makeToken() {
    std::array<char, 32> bytes{};
    SystemRandom::fill(bytes.data(), bytes.size());
    return QString::fromLatin1(
        QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void RemoteControl::newLink() {
    const QString made = makeToken();
    inBackground<Kept>([secrets = setup_.secrets, made] { return keep(*secrets, tokenSecret, made.toStdString()); },
                       [this, made](Kept kept) {
                           if (kept.failure) {
                               // The old link stays, and so does the phone that holds it.
                               setSecretFailure(SecretFailure{SecretFailure::What::newLink, *kept.failure});
                               return;
                           }
                           if (!RemoteSecrets::answered(kept.answer)) {
                               // The old link stays until the keyring opens (or answers);
                               // then the new one is made, as the user confirmed.
                               setNewLinkPending(true);
                               haltForSecrets(kept.answer, Secret::link);
                               return;
                           }
                           setSecretFailure(std::nullopt);
                           setNewLinkPending(false);
                           setToken(made);
                           restart();
                       });
}

void RemoteControl::setNewLinkPending(bool pending) {
    if (pending == newLinkPending_) return;
    newLinkPending_ = pending;
    emit newLinkPendingChanged();
}

QUrl RemoteControl::link() const {
    if (token_.isEmpty()) return {};
    QUrl url(QString::fromStdString(setup_.config.service.server));
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("rc/") + token_);
    return url;
}

void RemoteControl::setCredential(const QString& credential) {
    std::optional<std::string> key;
    if (!credential.isEmpty()) key = credential.toStdString();
    inBackground<Kept>([secrets = setup_.secrets, key] { return keep(*secrets, credentialSecret, key); },
                       [this, key](Kept kept) {
                           if (kept.failure) {
                               // The key kept before stays the one in use.
                               setSecretFailure(SecretFailure{key ? SecretFailure::What::keyKept : SecretFailure::What::keyRemoved,
                                                              *kept.failure});
                               return;
                           }
                           if (!RemoteSecrets::answered(kept.answer)) {
                               haltForSecrets(kept.answer, Secret::accountKey);
                               return;
                           }
                           setSecretFailure(std::nullopt);
                           const std::string used = RemoteSecrets::usable(key).value_or(std::string());
                           setCredentialState(QString::fromStdString(used), !used.empty() && kept.answer == Answer::file);
                           // The key is sent from the next connection on.
                           if (isEnabled_) restart();
                       });
}

void RemoteControl::unlockKeyring() {
    inBackground<bool>([secrets = setup_.secrets] { return secrets->unlock(); },
                       [this](bool open) {
                           if (open) keyringChanged();
                       });
}

void RemoteControl::retrySecrets() {
    if (!retriesSecrets(status_)) return;
    // Asked again from the start; meanwhile the remote is connecting, as at any start.
    setStatus(Status::connecting);
    secretsKnown_ = false;
    restart();
}

void RemoteControl::setCredentialState(const QString& credential, bool inFile) {
    if (credential_ == credential && credentialInFile_ == inFile) return;
    credential_ = credential;
    credentialInFile_ = inFile;
    emit credentialChanged();
}

const std::filesystem::path& RemoteControl::secretsFile() const { return setup_.secrets->fallbackFile(); }

void RemoteControl::loadSecrets() {
    if (loadingSecrets_) return;
    loadingSecrets_ = true;
    std::optional<std::string> oldToken;
    if (const std::optional<QString> old = setup_.defaults->string(oldTokenKey)) oldToken = old->toStdString();
    inBackground<RemoteSecrets>(
        [secrets = setup_.secrets, oldToken] {
            return RemoteSecrets::read(*secrets, oldToken, [] { return makeToken().toStdString(); });
        },
        [this](RemoteSecrets secrets) {
            loadingSecrets_ = false;
            if (secrets.oldTokenMoved) setup_.defaults->remove(oldTokenKey);
            if (!RemoteSecrets::answered(secrets.answer)) {
                haltForSecrets(secrets.answer, secrets.stoppedAt, std::move(secrets.openToOthers), std::move(secrets.unreadable));
                return;
            }
            watchKeyring(false);
            secretsKnown_ = true;
            setSecretFailure(std::nullopt);
            setToken(QString::fromStdString(secrets.token));
            setCredentialState(QString::fromStdString(secrets.credential), secrets.credentialInFile);
            setLinkFailure(secrets.notKept);
            if (secrets.notKept) {
                // No link that would change at the next start is handed out: nothing runs
                // until one can be kept (Try Again, or the next start).
                if (isEnabled_) {
                    stopRunning();
                    setStatus(Status::notKept);
                }
                return;
            }
            // A new link asked for while the keyring was closed is made now; it starts the
            // remote once it is kept.
            if (newLinkPending_) {
                newLink();
                return;
            }
            // A restart while the secrets were read waits for them here.
            if (isEnabled_ && !seat_) startLoop();
        });
}

void RemoteControl::haltForSecrets(Answer answer, Secret secret, std::vector<std::filesystem::path> open,
                                   std::optional<SettingsFile::Reason> unreadable) {
    if (!isEnabled_) return;
    stopRunning();
    const Status status = answer == Answer::locked       ? Status::locked
                          : answer == Answer::noKeyring  ? Status::noKeyring
                          : answer == Answer::notPrivate ? Status::notPrivate
                          : answer == Answer::unreadable ? Status::unreadable
                                                         : Status::unanswered;
    // The text of a status may name the secret and the paths: told when only they change.
    const bool otherText = secret != keyringKeeps_ || open != openToOthers_ || unreadable != secretsUnreadable_;
    // A file that cannot be read is said once on standard error too, each time it is found so
    // anew (never a secret: the parser's words leave out the text they read).
    if (status == Status::unreadable && unreadable && (status_ != Status::unreadable || unreadable != secretsUnreadable_))
        std::fprintf(stderr, "Ravelmint: %s\n", SecretStore::unreadableText(secretsFile(), *unreadable, true).toLocal8Bit().constData());
    keyringKeeps_ = secret;
    openToOthers_ = std::move(open);
    secretsUnreadable_ = std::move(unreadable);
    if (status == status_ && otherText) emit statusChanged();
    setStatus(status);
    watchKeyring(status == Status::locked);
}

void RemoteControl::keyringChanged() {
    if (status_ != Status::locked && status_ != Status::unanswered) return;
    secretsKnown_ = false;
    restart();
}

void RemoteControl::watchKeyring(bool watch) {
    if (watch == watchingKeyring_) return;
    watchingKeyring_ = watch;
    // A connection of its own to the session bus the keyring was asked on (the one the
    // environment names now, as for the secret store), held while locked.
    const QString connection = QStringLiteral("ravelmint-keyring-%1").arg(quintptr(this));
    QDBusConnection::disconnectFromBus(connection);
    if (!watch) {
        keyringPoll_.stop();
        return;
    }
    // Some keyrings tell nothing of an unlock (gnome-keyring 42 does not, when the program
    // that asked for it has stopped waiting for the prompt): the lock is looked at too.
    keyringPoll_.start();
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) return;
    QDBusConnection bus = QDBusConnection::connectToBus(address, connection);
    // Any sender: naming the service would have Qt ask the bus who owns it.
    bus.connect(QString(), QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
                QStringLiteral("CollectionChanged"), this, SLOT(keyringChanged()));
}

void RemoteControl::pollKeyring() {
    // One look at a time: the worker may still wait for a prompt.
    if (pollingKeyring_ || status_ != Status::locked) return;
    pollingKeyring_ = true;
    // A look the keyring leaves unanswered is given up after a while and the next one asked:
    // one lost answer must not stop the looking for as long as the keyring's usual limit.
    inBackground<std::optional<bool>>([secrets = setup_.secrets, seconds = setup_.keyringLookSeconds] { return secrets->locked(seconds); },
                                      [this](std::optional<bool> locked) {
                                          pollingKeyring_ = false;
                                          if (locked == false) keyringChanged();
                                      });
}

void RemoteControl::setSecretFailure(std::optional<SecretFailure> failure) {
    if (!failure && !secretFailure_) return;
    secretFailure_ = std::move(failure);
    emit secretFailureChanged();
}

void RemoteControl::setLinkFailure(std::optional<SecretStore::Failure> failure) {
    if (!failure && !linkFailure_) return;
    linkFailure_ = std::move(failure);
    emit secretFailureChanged();
}

void RemoteControl::setStatus(Status status) {
    if (status == status_) return;
    status_ = status;
    emit statusChanged();
}

void RemoteControl::setStreamer(std::shared_ptr<RemoteControlStreamer> streamer) {
    const bool had = streamer_ != nullptr;
    streamer_ = std::move(streamer);
    if (had != (streamer_ != nullptr)) emit hasAudioChanged();
}

// ---- Life cycle ----

void RemoteControl::restart() {
    stopRunning();
    refusal_.reset();
    if (!isEnabled_) {
        // Switched off, nothing waits for the keyring any more.
        watchKeyring(false);
        setStatus(Status::off);
        return;
    }
    // The loop starts once the secrets are known and a link is kept; they are read the first
    // time it runs (and again while no link could be kept), and while the keyring or the file
    // stands in the way the status says so until they are.
    if (!secretsKnown_ || token_.isEmpty()) {
        if (status_ != Status::locked && status_ != Status::noKeyring && !retriesSecrets(status_)) setStatus(Status::connecting);
        loadSecrets();
        return;
    }
    startLoop();
}

void RemoteControl::startLoop() {
    // Every request carries the account key, by which the service knows this user: without
    // one there is nothing to ask it, and it would only refuse.
    if (credential_.isEmpty()) {
        setStatus(Status::keyNeeded);
        return;
    }
    RemoteSignaling client(setup_.config.service.server, credential_.toStdString(), token_.toStdString(),
                           setup_.config.remote.silenceTimeout);
    setStatus(Status::connecting);
    seat_ = std::make_shared<Run>();
    [[maybe_unused]] const QCoro::Task<> loop = hold(seat_, std::move(client));
}

void RemoteControl::restartIfIdle() {
    if (!isEnabled_ || seat_) return;
    // Waiting for the keyring: asked again from the start, so a keyring opened meanwhile (or
    // a new link waiting for it) is taken up.
    if (status_ == Status::locked || status_ == Status::unanswered) {
        keyringChanged();
        return;
    }
    restart();
}

QCoro::Task<> RemoteControl::hold(Handle run, RemoteSignaling client) {
    // Posts leave in order from the sender's own thread; it ends with the loop.
    const auto sender = std::make_shared<RemoteSignalSender>(client);
    outgoing_ = sender;
    while (!run->cancelled) {
        std::shared_ptr<RemoteSignaling::EventStream> stream = client.events();
        run->interrupt = [weak = std::weak_ptr(stream)] {
            if (auto open = weak.lock()) open->cancel();
        };
        bool replaced = false;
        std::optional<Refusal> refusal;
        while (!run->cancelled) {
            co_await StreamReady{*run, *stream};
            if (run->cancelled) break;
            std::optional<RemoteSignaling::Event> event;
            try {
                event = stream->next();
            } catch (const RemoteSignaling::Failure& failure) {
                // A refusal of the request itself (an unknown account key) is not a network
                // problem: asking every few seconds would get the same answer.
                if (failure.refusesRequest()) refusal = Refusal{QString::fromStdString(failure.error), failure.httpStatus};
                break;
            } catch (const std::exception&) {
                break;  // broken, silent or undecodable, or another answer: like the stream's end
            }
            if (!event) break;
            if (std::holds_alternative<RemoteSignaling::Event::Replaced>(event->value)) {
                replaced = true;
                break;
            }
            handle(*event);
        }
        run->interrupt = nullptr;
        stream.reset();
        if (run->cancelled) break;
        if (replaced) {
            dropPeer();
            stopListening();
            setStatus(Status::replaced);
            break;
        }
        if (refusal) {
            // Held until the key or the switch changes; a phone that listens goes on.
            refusal_ = *refusal;
            if (status_ != Status::listening) setStatus(Status::refused);
            break;
        }
        if (status_ != Status::listening) setStatus(Status::connecting);
        co_await Sleep{*run, setup_.config.remote.reconnectDelay};
    }
    if (outgoing_ == sender) outgoing_.reset();
}

void RemoteControl::handle(const RemoteSignaling::Event& event) {
    using E = RemoteSignaling::Event;
    std::visit(Overloaded{
                   [this](const E::Ready& ready) {
                       iceServers_.clear();
                       for (const RemoteIceServer& server : ready.iceServers)
                           for (std::string& uri : server.uris()) iceServers_.push_back(std::move(uri));
                       if (status_ != Status::listening) setStatus(Status::waiting);
                       // Each stream's first word on the page: the one that follows a
                       // reconnection is all the host learns of a page that went meanwhile.
                       pageReported(ready.peer, PageReport::ready);
                   },
                   [this](const E::Peer& page) { pageReported(page.present, PageReport::change); },
                   [this](const E::Signal& signal) {
                       using S = RemoteSignal;
                       if (std::holds_alternative<S::Restart>(signal.signal.value)) {
                           offer();
                           return;
                       }
                       if (!peer_) return;
                       try {
                           if (const auto* description = std::get_if<S::Description>(&signal.signal.value))
                               peer_->setRemoteDescription(description->type, description->sdp);
                           else if (const auto* candidate = std::get_if<S::Candidate>(&signal.signal.value))
                               peer_->addRemoteCandidate(candidate->candidate, candidate->mid);
                       } catch (const std::exception&) {
                           // A signal the peer cannot apply is dropped; the connection fails on
                           // its own and the page asks again.
                       }
                   },
                   [](const E::Replaced&) {},
               },
               event.value);
}

void RemoteControl::pageReported(bool present, PageReport report) {
    const bool cameBack = present && !pagePresent_;
    pagePresent_ = present;
    if (present) {
        // While listening the peer's own connection state decides, but for a page that comes
        // back after the service saw it go: that one is offered a fresh peer at once. A
        // stream's first word keeps a peer made for the same page.
        if (status_ == Status::listening ? cameBack : report == PageReport::change || !peer_ || cameBack) offer();
        return;
    }
    // The page is not there: nor is any peer, also one made for it after its channels closed
    // (while the host's stream was reconnecting, say, or answered by the page in its last
    // moments), and the listening one too: its phone may have vanished without closing, and
    // the peer, its ICE thread and its relays would stay until its checks fail, some 50 s
    // later. A listening phone's streamer waits the rejoin time for the page's return, as for
    // any peer lost while listening.
    dropPeer();
}

void RemoteControl::signalUndelivered(std::int64_t number) {
    // A phone that listens had all it needed; a peer the phone cannot have heard of in full is
    // of no use to it, and would hold its relays for as long as the service is out.
    if (number != peerNumber_ || !peer_ || status_ == Status::listening) return;
    dropPeer();
    // The page learns of no peer now: the service is asked again what is there, by a new
    // event stream, whose first word offers a fresh peer if the page is (while the service is
    // out, the loop only reconnects; no peer is made for nobody).
    if (seat_ && seat_->interrupt) seat_->interrupt();
}

void RemoteControl::offer() {
    dropPeer();
    const std::int64_t number = ++peerNumber_;
    const std::weak_ptr<RemoteSignalSender> outgoing = outgoing_;
    const QPointer<RemoteControl> self(this);
    // Runs on the WebRTC library's threads: the host's own signals go straight out in the
    // order they come; everything else is handled on the main thread.
    RemotePeer::Handler handler = [number, outgoing, self](RemotePeer::Event event) {
        if (auto* signal = std::get_if<RemotePeer::Event::Signal>(&event.value)) {
            if (const auto sender = outgoing.lock())
                sender->post(std::move(signal->signal), [number, self](std::exception_ptr) {
                    MainThread::post([self, number] {
                        if (self) self->signalUndelivered(number);
                    });
                });
            return;
        }
        MainThread::post([self, number, event = std::move(event)] {
            if (self) self->handle(event, number);
        });
    };
    const std::vector<std::int64_t>& rates = setup_.config.remote.opusBitRates;
    try {
        peer_ = setup_.makePeer(iceServers_, rates.empty() ? 0 : rates.front(), std::move(handler));
    } catch (const std::exception& failure) {
        // The next page report, restart signal or ready event tries again.
        std::fprintf(stderr, "Ravelmint: no connection for the phone: %s\n", failure.what());
        peer_.reset();
    }
}

void RemoteControl::handle(const RemotePeer::Event& event, std::int64_t number) {
    if (number != peerNumber_ || !peer_) return;
    using E = RemotePeer::Event;
    if (const auto* message = std::get_if<E::Message>(&event.value)) {
        std::optional<RemoteCommand> command;
        try {
            command = RemoteCommand::decode(message->bytes);
        } catch (const std::exception&) {
            return;  // not a command: dropped without an answer
        }
        perform(*command);
        update();
    } else if (std::holds_alternative<E::Connected>(event.value)) {
        startListening();
    } else if (std::holds_alternative<E::Closed>(event.value)) {
        if (pagePresent_)
            offer();
        else
            dropPeer();
    } else if (std::holds_alternative<E::ChannelOpened>(event.value)) {
        startUpdates();
    }
}

void RemoteControl::stopRunning() {
    cancel(seat_);
    dropPeer();
    stopListening();
}

void RemoteControl::dropPeer() {
    cancel(updates_);
    if (streamer_) streamer_->carry(nullptr);
    if (peer_) {
        peer_->close();
        peer_.reset();
    }
    if (status_ == Status::listening) setStatus(idleStatus());
    if (streamer_ && !rejoin_) {
        rejoin_ = std::make_shared<Run>();
        [[maybe_unused]] const QCoro::Task<> timer = rejoinTimer(rejoin_);
    }
}

RemoteControl::Status RemoteControl::idleStatus() const { return refusal_ ? Status::refused : Status::waiting; }

QCoro::Task<> RemoteControl::rejoinTimer(Handle run) {
    co_await Sleep{*run, setup_.config.remote.rejoinSeconds};
    if (run->cancelled) co_return;
    stopListening();
}

void RemoteControl::startListening() {
    cancel(rejoin_);
    if (streamer_) {
        // The phone came back in time: the same streamer goes on, playback is not touched.
        streamer_->carry(peer_);
    } else {
        // The streamer mutes the engine's device output, so the set sounds only on the phone.
        pauseLoaded();
        const std::shared_ptr<EngineLink> link = setup_.engineLink ? setup_.engineLink() : nullptr;
        // The engine starts beside the main thread and nothing here waits for it: the streamer
        // keeps trying the tap until an engine answers, and nothing runs once the start is over
        // (by then the phone may have gone, or the remote been switched off).
        if (link) link->connectedStarting([](std::shared_ptr<EngineClient>, std::optional<std::string>) {});
        try {
            if (!link) throw std::runtime_error("no engine link");
            setStreamer(setup_.makeStreamer(link->tapSocketPath(), setup_.config.playback.sampleRate, setup_.config.remote, peer_));
        } catch (const std::exception& failure) {
            // Commands and state still flow; the settings tab says the phone hears nothing.
            std::fprintf(stderr, "Ravelmint: the phone listens without audio: %s\n", failure.what());
        }
    }
    setStatus(Status::listening);
}

void RemoteControl::stopListening() {
    cancel(rejoin_);
    if (!streamer_) return;
    pauseLoaded();
    streamer_->stop();
    setStreamer(nullptr);
}

// ---- Commands and updates ----

SetDocument* RemoteControl::loadedDocument() const { return setup_.library ? setup_.library().loaded() : nullptr; }

bool RemoteControl::mainPlays() const {
    const std::shared_ptr<EngineLink> link = setup_.engineLink ? setup_.engineLink() : nullptr;
    const std::shared_ptr<EngineClient> client = link ? link->client() : nullptr;
    if (!client) return false;
    const std::optional<EngineState> state = client->state();
    return state && state->main && state->main->isPlaying;
}

void RemoteControl::pauseLoaded() {
    SetDocument* document = loadedDocument();
    if (!document) return;
    if (const auto& player = document->player()) player->send(PlayerCommand{PlayerCommand::Pause{}});
    document->refreshTransport();
}

void RemoteControl::send(const RemoteEvent& event) {
    if (peer_) peer_->send(event.encode());
}

void RemoteControl::startUpdates() {
    told_ = {};
    send(RemoteEvent{RemoteEvent::Hello{Remote::version}});
    cancel(updates_);
    updates_ = std::make_shared<Run>();
    [[maybe_unused]] const QCoro::Task<> updates = cycle(updates_);
}

QCoro::Task<> RemoteControl::cycle(Handle run) {
    while (!run->cancelled) {
        update();
        co_await Sleep{*run, setup_.config.remote.stateInterval};
    }
}

void RemoteControl::update() {
    SetLibraryModel* library = setup_.library ? &setup_.library() : nullptr;
    SetDocument* loaded = library ? library->loaded() : nullptr;

    RemoteLibrary sets;
    if (library) {
        // Naming a thousand sets costs more than listing them: the names are made again only
        // when the list, the folder or the loaded set changed.
        LibrarySource source{library->folder(), library->setURLs(), loaded ? std::optional(loaded->fileURL()) : std::nullopt};
        if (!librarySource_ || *librarySource_ != source) {
            libraryNamed_ = {};
            for (const FileUrl& url : source.urls)
                if (std::optional<RemoteSet> set = RemoteSet::of(url, source.folder)) libraryNamed_.sets.push_back(std::move(*set));
            if (source.loaded)
                if (std::optional<RemoteSet> set = RemoteSet::of(*source.loaded, source.folder)) libraryNamed_.loaded = std::move(set->id);
            librarySource_ = std::move(source);
        }
        sets = libraryNamed_;
    }
    if (told_.library != sets) {
        told_.library = sets;
        send(RemoteEvent{RemoteEvent::Library{std::move(sets)}});
    }

    std::optional<RemoteShow> show;
    if (loaded) {
        std::vector<RemoteShow::RatedFile> rated;
        rated.reserve(loaded->tracks().size());
        for (const Track& track : loaded->tracks()) rated.push_back({track.id(), track.entry.file, track.tags.rating});
        show = RemoteShow(loaded->show(loaded->layout()), RemoteShow::ratings(rated));
    }
    // Sent once as well when there is no show (null), then again only on a change.
    const std::optional<std::optional<RemoteShow>> told(std::in_place, show);
    if (told_.show != told) {
        told_.show = told;
        send(RemoteEvent{RemoteEvent::Show{std::move(show)}});
    }

    const double compressor = setup_.deviceSettings().compressorAmount() / DeviceSettings::maxCompressorAmount;
    if (told_.compressor != compressor) {
        told_.compressor = compressor;
        send(RemoteEvent{RemoteEvent::Compressor{compressor}});
    }

    send(RemoteEvent{RemoteEvent::State{RemoteState{mainPlays(), loaded ? loaded->currentTime() : 0.0}}});
}

void RemoteControl::perform(const RemoteCommand& command) {
    using C = RemoteCommand;
    if (const auto* audio = std::get_if<C::Audio>(&command.value)) {
        if (peer_) peer_->setAudioByChannel(audio->channel);
        return;
    }
    if (const auto* heard = std::get_if<C::Heard>(&command.value)) {
        if (streamer_) streamer_->heard(heard->packet);
        return;
    }
    if (const auto* compressor = std::get_if<C::Compressor>(&command.value)) {
        const double amount = compressor->amount > 0 ? std::min(compressor->amount, 1.0) : 0.0;
        setup_.deviceSettings().setCompressorAmount(amount * DeviceSettings::maxCompressorAmount);
        return;
    }
    if (const auto* load = std::get_if<C::Load>(&command.value)) {
        if (!setup_.library) return;
        SetLibraryModel& library = setup_.library();
        // Only a set the library lists is loaded, whatever the id names.
        const std::optional<FileUrl> url = RemoteSet::url(load->set, library.folder());
        if (url && SetLibraryModel::indexOf(*url, library.setURLs())) library.load(*url, false);
        return;
    }

    SetDocument* document = loadedDocument();
    if (!document) return;
    if (const auto* rate = std::get_if<C::Rate>(&command.value)) {
        document->rate(rate->track, rate->stars);
        return;
    }
    if (const auto* queued = std::get_if<C::Queue>(&command.value)) {
        move(queued->track, *document);
        return;
    }
    if (const auto* moved = std::get_if<C::Move>(&command.value)) {
        // A track that sounds is never moved from the phone.
        if (sounding(*document).contains(moved->track)) return;
        document->move(std::set<Uuid>{moved->track}, moved->before);
        return;
    }

    // The transport commands act on the main player.
    if (document->monitorMode()) document->setMonitorMode(false);
    const bool plays = mainPlays();
    std::visit(Overloaded{
                   [document](const C::Seek& seek) {
                       document->endPreview();
                       document->seek(seek.time);
                   },
                   [document](const C::Track& track) { document->moveToTrack(track.forward); },
                   [document](const C::Tempo& tempo) { document->setTempo(tempo.bpm, false); },
                   [document, plays](const C::Play&) {
                       if (!plays) document->togglePlayback();
                   },
                   [document, plays](const C::Pause&) {
                       if (plays) document->togglePlayback();
                   },
                   [](const auto&) {},
               },
               command.value);
}

void RemoteControl::move(const Uuid& track, SetDocument& document) {
    std::vector<Uuid> order;
    order.reserve(document.tracks().size());
    for (const Track& each : document.tracks()) order.push_back(each.id());
    const std::optional<std::size_t> position = queue_.destination(track, order, sounding(document));
    if (!position) return;
    const std::optional<Uuid> before = *position < order.size() ? std::optional(order[*position]) : std::nullopt;
    document.move(std::set<Uuid>{track}, before);
}

std::set<Uuid> RemoteControl::sounding(SetDocument& document) {
    const double bar = document.player() ? document.player()->currentBar() : 0.0;
    std::set<Uuid> ids;
    for (const PlacedEntry& entry : document.layout().entries)
        if (double(entry.startBar) <= bar && bar < double(entry.startBar + entry.cueOutBar - entry.cueInBar)) ids.insert(entry.id);
    return ids;
}
