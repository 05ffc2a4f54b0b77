#pragma once

#include "app/remote/RemoteSecrets.h"
#include "app/remote/SecretStore.h"

#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;

class QPushButton;
class QWidget;
class RemoteControl;

// The settings window's Remote tab: the switch of the phone remote, what the remote control is
// doing, and the phone's link as text, as a QR code and on the clipboard, with a way to make a
// new link (which cuts off any phone holding the old one); below, the account key the web
// service knows this user by, kept in the secret store and never shown back (the field says
// where it is kept: the keyring or the fallback file). While the keyring is locked the status
// says so and "Unlock Keyring…" asks for it to be opened; while it does not answer, or no link
// could be kept, "Try Again" asks once more, as it does once the user closed a secrets file
// that others could open (the status says how); where the keyring keeps a secret and no keyring
// runs, the status says so and offers nothing. A secret that could not be kept or removed is
// said below the key, with the reason. The link and the key show once the secrets are known.
// Everything it shows and changes lives in the remote control. Main thread.
class RemoteSettings : public QWidget {
    Q_OBJECT
public:
    static constexpr int codeSize = 160;

    explicit RemoteSettings(RemoteControl& remote, QWidget* parent = nullptr);

    // The status line's text for the remote control's status now.
    QString status() const;
    // The status line for a refusal: the service's words, or the HTTP status when it gave
    // none.
    static QString refusalText(const QString& words, long status);
    // Why the secret store's fallback file could not take a secret, with the command that
    // closes a folder of the user's that only its permission bits open to others.
    static QString failureReason(const SecretStore::Failure& failure);
    // The status line for a secret the fallback file `file` keeps where others can open the
    // folder or the file (`open`): that it is not used, and the command that closes them.
    static QString notPrivateText(RemoteSecrets::Secret secret, const std::filesystem::path& file,
                                  const std::vector<std::filesystem::path>& open);
    // The link's QR code, one pixel per module with a quiet zone of four, black on white
    // (error correction M); none when the text cannot be encoded.
    static std::optional<QImage> code(const QUrl& link);

    QCheckBox* enabledSwitch() const { return switch_; }
    QWidget* statusRow() const { return statusRow_; }
    QLabel* statusLabel() const { return status_; }
    // Shown while the keyring is locked ("Unlock Keyring…"), does not answer, no link could
    // be kept or a secret is kept where others can open it ("Try Again").
    QPushButton* unlockButton() const { return unlock_; }
    // A change of a secret that could not be made, and why; hidden when there is none.
    QLabel* secretFailureLabel() const { return secretFailure_; }
    // The link's section: hidden while the switch is off.
    QWidget* linkSection() const { return linkSection_; }
    QLabel* codeLabel() const { return code_; }
    QLabel* linkLabel() const { return link_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* newLinkButton() const { return newLink_; }
    QLineEdit* accountKey() const { return accountKey_; }
    // The open "New Link…" confirmation, or null.
    QMessageBox* confirmation() const { return confirmation_; }

private:
    void build();
    void refresh();
    void confirmNewLink();

    RemoteControl& remote_;
    QCheckBox* switch_ = nullptr;
    QWidget* statusRow_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* unlock_ = nullptr;
    QWidget* linkSection_ = nullptr;
    QLabel* code_ = nullptr;
    QLabel* link_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* newLink_ = nullptr;
    QLineEdit* accountKey_ = nullptr;
    QLabel* secretFailure_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};
