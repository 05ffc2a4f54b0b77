#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

// The desktop's password prompter as gnome-keyring reaches it (the name
// "org.gnome.keyring.SystemPrompter" on the session bus), played by the test: it takes every
// prompt the keyring begins and either never answers, as a user who leaves the prompt open, or
// types the password after a while, as a user who answers late. An answer travels as the real
// prompter sends it, through the keyring's secret exchange "sx-aes-1": a Diffie-Hellman
// agreement in the 1536-bit group of RFC 3526 (generator 2), a 16-byte key drawn from the shared
// value with HKDF-SHA-256 (no salt, no info), the password in AES-128-CBC with PKCS#7 padding.
// Register it on a connection of its own at "/org/gnome/keyring/Prompter".
class TestPrompter : public QDBusVirtualObject {
public:
    // `connection`: the name of the Qt connection it is registered on, which its late answers
    // leave by.
    explicit TestPrompter(QString connection) : connection_(std::move(connection)) {}
    ~TestPrompter() override {
        // The answers still waiting are not given.
        std::vector<std::jthread> answers;
        {
            std::lock_guard guard(lock_);
            answers.swap(answers_);
        }
        for (std::jthread& answer : answers) answer.request_stop();
    }
    TestPrompter(const TestPrompter&) = delete;
    TestPrompter& operator=(const TestPrompter&) = delete;

    // From now on a password prompt is answered with `password`, `afterSeconds` after it shows.
    void answer(std::string password, double afterSeconds) {
        std::lock_guard guard(lock_);
        password_ = std::move(password);
        answerAfter_ = afterSeconds;
    }

    std::atomic<int> begun{0};     // prompts the keyring began
    std::atomic<int> stopped{0};   // prompts the keyring withdrew
    std::atomic<int> answered{0};  // passwords typed

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        connection.send(message.createReply());
        const QList<QVariant> arguments = message.arguments();
        if (message.member() == QLatin1String("BeginPrompting")) {
            ++begun;
            std::lock_guard guard(lock_);
            // The real prompter is ready at once; a user who never answers is played by one
            // that never gets ready.
            if (answerAfter_ && !arguments.isEmpty()) {
                const QString path = arguments[0].value<QDBusObjectPath>().path();
                agreements_[path] = std::make_shared<Agreement>();
                ready(message.service(), path, QString(), exchange(*agreements_[path]));
            }
        } else if (message.member() == QLatin1String("PerformPrompt") && arguments.size() == 4) {
            std::lock_guard guard(lock_);
            if (answerAfter_ && arguments[1].toString() == QLatin1String("password")) typeLater(message, arguments);
        } else if (message.member() == QLatin1String("StopPrompting")) {
            ++stopped;
        }
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    using Number = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

    // The key agreement of one prompt, its secret key drawn afresh.
    struct Agreement {
        Number prime{BN_get_rfc3526_prime_1536(nullptr), BN_free};
        Number own{BN_new(), BN_free};
        Number shared{BN_new(), BN_free};
        Agreement() {
            BN_rand(own.get(), 256, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
            Number generator(BN_new(), BN_free);
            BN_set_word(generator.get(), 2);
            run([&](BN_CTX* context) { BN_mod_exp(shared.get(), generator.get(), own.get(), prime.get(), context); });
        }
        // Our public value, unsigned big-endian.
        QByteArray publicValue() const {
            QByteArray bytes(BN_num_bytes(shared.get()), '\0');
            BN_bn2bin(shared.get(), reinterpret_cast<unsigned char*>(bytes.data()));
            return bytes;
        }
        // The transport key shared with the peer whose public value is `peer`.
        QByteArray key(const QByteArray& peer) const {
            Number theirs(BN_bin2bn(reinterpret_cast<const unsigned char*>(peer.constData()), int(peer.size()), nullptr), BN_free);
            Number value(BN_new(), BN_free);
            run([&](BN_CTX* context) { BN_mod_exp(value.get(), theirs.get(), own.get(), prime.get(), context); });
            // The shared value is as long as the prime, zeros in front.
            QByteArray input(BN_num_bytes(prime.get()), '\0');
            BN_bn2binpad(value.get(), reinterpret_cast<unsigned char*>(input.data()), int(input.size()));
            QByteArray derived(16, '\0');
            std::size_t length = std::size_t(derived.size());
            EVP_PKEY_CTX* kdf = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
            const bool made = kdf && EVP_PKEY_derive_init(kdf) > 0 && EVP_PKEY_CTX_set_hkdf_md(kdf, EVP_sha256()) > 0 &&
                              EVP_PKEY_CTX_set1_hkdf_key(kdf, reinterpret_cast<const unsigned char*>(input.constData()), int(input.size())) > 0 &&
                              EVP_PKEY_derive(kdf, reinterpret_cast<unsigned char*>(derived.data()), &length) > 0;
            EVP_PKEY_CTX_free(kdf);
            return made ? derived : QByteArray();
        }
        template <typename Step>
        static void run(Step step) {
            BN_CTX* context = BN_CTX_new();
            step(context);
            BN_CTX_free(context);
        }
    };

    // The exchange text carrying our public value and, with a key, `secret` sealed with it.
    static QString exchange(const Agreement& own, const QByteArray& key = {}, const std::string& secret = {}) {
        QString text = QStringLiteral("[sx-aes-1]\npublic=") + QString::fromLatin1(own.publicValue().toBase64()) + QLatin1Char('\n');
        if (key.isEmpty()) return text;
        QByteArray iv(16, '\0');
        RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), int(iv.size()));
        QByteArray sealed(int(secret.size()) + 32, '\0');
        int written = 0;
        int last = 0;
        EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(cipher, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(iv.constData()));
        EVP_EncryptUpdate(cipher, reinterpret_cast<unsigned char*>(sealed.data()), &written,
                          reinterpret_cast<const unsigned char*>(secret.data()), int(secret.size()));
        EVP_EncryptFinal_ex(cipher, reinterpret_cast<unsigned char*>(sealed.data()) + written, &last);
        EVP_CIPHER_CTX_free(cipher);
        sealed.resize(written + last);
        return text + QStringLiteral("secret=") + QString::fromLatin1(sealed.toBase64()) + QStringLiteral("\niv=") +
               QString::fromLatin1(iv.toBase64()) + QLatin1Char('\n');
    }

    // The public value in an exchange text of the keyring's.
    static QByteArray peerValue(const QString& text) {
        for (const QString& line : text.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("public="))) return QByteArray::fromBase64(line.mid(7).toLatin1());
        return {};
    }

    // Tells the keyring's prompt at `path` on `service` that the prompter is ready, with the
    // user's reply ("yes" for a typed password, empty before the first).
    void ready(const QString& service, const QString& path, const QString& reply, const QString& exchangeText) const {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.gnome.keyring.internal.Prompter.Callback"),
                                                           QStringLiteral("PromptReady"));
        call << reply << QVariantMap() << exchangeText;
        QDBusConnection(connection_).call(call, QDBus::NoBlock);
    }

    // Types the password `answerAfter_` seconds from now.
    void typeLater(const QDBusMessage& message, const QList<QVariant>& arguments) {
        const QString path = arguments[0].value<QDBusObjectPath>().path();
        std::shared_ptr<Agreement>& agreement = agreements_[path];
        if (!agreement) agreement = std::make_shared<Agreement>();
        const QByteArray key = agreement->key(peerValue(arguments[3].toString()));
        answers_.emplace_back([this, agreement, key, service = message.service(), path, password = password_,
                               seconds = *answerAfter_](std::stop_token stop) {
            std::mutex waitLock;
            std::condition_variable_any later;
            std::unique_lock guard(waitLock);
            if (later.wait_for(guard, stop, std::chrono::duration<double>(seconds), [] { return false; }) || stop.stop_requested()) return;
            ready(service, path, QStringLiteral("yes"), exchange(*agreement, key, password));
            ++answered;
        });
    }

    const QString connection_;
    std::mutex lock_;
    std::optional<double> answerAfter_;
    std::string password_;
    std::map<QString, std::shared_ptr<Agreement>> agreements_;  // by the prompt's path
    std::vector<std::jthread> answers_;
};
