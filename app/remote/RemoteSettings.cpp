/*
 * Builds the remote control's settings page once and afterwards repaints it from the state of
 * `RemoteControl`, which holds what the page shows. The user's actions call the remote, and its
 * change signals lead back to `refresh`, which sets texts and visibility anew from the getters.
 * `build` has to run before the first `refresh`, because that uses the widgets without checking
 * them. The static functions turn refusals, failures and paths into sentences, some with a shell
 * command to paste, and the link into a QR image.
 */
#include "app/remote/RemoteSettings.h"

#include "app/remote/RemoteControl.h"
#include "app/settings/SettingsForm.h"

#include <qrencode.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

// The white margin a reader needs around the code, in modules.
constexpr int quietZone = 4;

// A path as the user knows it: the home folder as "~".
QString shownPath(const std::filesystem::path& path) {
    const QString text = QString::fromStdString(path.string());
    const QString home = QDir::homePath();
    // The slash is part of the test: with the home folder /home/me, the path /home/media/x keeps
    // its full form. The home folder itself is shown in full too.
    if (text.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + text.mid(home.size());
    return text;
}

// `text` as one word of a shell command line: as it is when nothing in it is special to the
// shell, else single-quoted (after a leading "~/", which the shell expands only unquoted).
QString shellWord(const QString& text) {
    // Letters outside ASCII count as plain as well. An empty text passes the test and comes back
    // empty, without quotes.
    const bool plain = std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isLetterOrNumber() || QStringLiteral("/._-+~,:@%").contains(c);
    });
    if (plain) return text;
    // Leaves the first two characters outside the quotes: ~/My Files becomes ~/'My Files'.
    const qsizetype kept = text.startsWith(QStringLiteral("~/")) ? 2 : 0;
    QString quoted = text.mid(kept);
    // A single quote cannot be escaped within single quotes, so each one closes the quoted part,
    // adds an escaped quote and opens the next part: it's here becomes 'it'\''s here'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return text.left(kept) + QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace

RemoteSettings::RemoteSettings(RemoteControl& remote, QWidget* parent) : QWidget(parent), remote_(remote) {
    build();
    // The list compiles only while the signals share one member pointer type; a signal with other
    // parameters needs its own `connect`. Each of them repaints the whole page, so the order in
    // which they arrive does not matter.
    for (auto signal : {&RemoteControl::isEnabledChanged, &RemoteControl::tokenChanged, &RemoteControl::credentialChanged,
                        &RemoteControl::newLinkPendingChanged, &RemoteControl::statusChanged, &RemoteControl::hasAudioChanged,
                        &RemoteControl::secretFailureChanged})
        connect(&remote_, signal, this, [this] { refresh(); });
    refresh();
}

void RemoteSettings::build() {
    QVBoxLayout* page = SettingsForm::pageLayout(this);
    QFormLayout* first = SettingsForm::section(page);
    switch_ = new QCheckBox(tr("Remote Control"));
    connect(switch_, &QCheckBox::toggled, this, [this](bool on) { remote_.setEnabled(on); });
    first->addRow(switch_);
    statusRow_ = new QWidget;
    auto* statusRows = new QHBoxLayout(statusRow_);
    statusRows->setContentsMargins(0, 0, 0, 0);
    statusRows->addWidget(new QLabel(tr("Status")));
    status_ = new QLabel;
    status_->setForegroundRole(QPalette::PlaceholderText);
    // The service's refusal is its own text: shown as it is, never read as markup, and
    // wrapped only where the row is too narrow for it.
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusRows->addWidget(status_, 1);
    unlock_ = new QPushButton(tr("Unlock Keyring…"));
    // One button serves two actions. The state is asked at the click, by the same test that
    // `refresh` uses for the button's label.
    connect(unlock_, &QPushButton::clicked, this, [this] {
        if (remote_.status() == RemoteControl::Status::locked)
            remote_.unlockKeyring();
        else
            remote_.retrySecrets();
    });
    statusRows->addWidget(unlock_);
    first->addRow(statusRow_);

    // The key is a secret: typed in masked, handed to the secret store and never read back
    // into the field.
    accountKey_ = new QLineEdit;
    accountKey_->setEchoMode(QLineEdit::Password);
    // The signal can come twice for one entry, on Return and again when the field loses focus. The
    // field is emptied before the key is handed on, so the second time finds nothing and returns.
    // An empty field therefore leaves the kept key as it is and does not remove it.
    connect(accountKey_, &QLineEdit::editingFinished, this, [this] {
        const QString typed = accountKey_->text();
        if (typed.isEmpty()) return;
        accountKey_->clear();
        // Kept on the remote's worker; the remote restarts with it once it is kept.
        remote_.setCredential(typed);
    });
    SettingsForm::row(first, tr("Account Key"), accountKey_);
    secretFailure_ = new QLabel;
    // The text contains file paths, which must not be read as markup.
    secretFailure_->setTextFormat(Qt::PlainText);
    secretFailure_->setWordWrap(true);
    first->addRow(secretFailure_);

    auto* inner = new QWidget;
    auto* linkRow = new QHBoxLayout(inner);
    linkRow->setContentsMargins(12, 10, 12, 10);
    linkRow->setSpacing(16);
    linkRow->setAlignment(Qt::AlignTop);
    code_ = new QLabel;
    code_->setFixedSize(codeSize, codeSize);
    code_->setAccessibleName(tr("Link as a QR code"));
    linkRow->addWidget(code_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    link_ = new QLabel;
    link_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    link_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    link_->setWordWrap(true);
    column->addWidget(link_);
    auto* buttons = new QHBoxLayout;
    copy_ = new QPushButton(tr("Copy Link"));
    connect(copy_, &QPushButton::clicked, this, [this] {
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText(remote_.link().toString(QUrl::FullyEncoded));
    });
    newLink_ = new QPushButton(tr("New Link…"));
    connect(newLink_, &QPushButton::clicked, this, [this] { confirmNewLink(); });
    buttons->addWidget(copy_);
    buttons->addWidget(newLink_);
    buttons->addStretch();
    column->addLayout(buttons);
    column->addStretch();
    linkRow->addLayout(column, 1);
    auto* box = new QFrame;
    box->setFrameShape(QFrame::StyledPanel);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(inner);
    page->addWidget(box);
    page->addStretch();
    // The frame is what `refresh` shows and hides, so the code, the link text and both buttons
    // appear and vanish together.
    linkSection_ = box;
}

// Gives the words for the remote's current state, or an empty text when there is nothing to say.
// States that need a detail, such as a failure or a refusal, test for it first and stay empty
// without it, so no empty optional is dereferenced. The switch has no default, which lets a
// compiler warn about a state without words; the last return covers a value outside the list.
QString RemoteSettings::status() const {
    switch (remote_.status()) {
    case RemoteControl::Status::off: return {};
    case RemoteControl::Status::connecting: return tr("Connecting…");
    case RemoteControl::Status::waiting: return tr("Ready");
    case RemoteControl::Status::listening: return remote_.hasAudio() ? tr("Listening") : tr("Listening (no audio)");
    case RemoteControl::Status::replaced: return tr("In use on another computer");
    case RemoteControl::Status::locked:
        return remote_.newLinkPending() ? tr("The keyring is locked. The new link is made once it opens.") : tr("The keyring is locked.");
    case RemoteControl::Status::unanswered:
        return remote_.newLinkPending() ? tr("The keyring does not answer. The new link is made once it does.")
                                        : tr("The keyring does not answer.");
    case RemoteControl::Status::noKeyring:
        return remote_.keyringKeeps() == RemoteControl::Secret::link
                   ? tr("No keyring runs in this session, and the link is kept in your keyring.")
                   : tr("No keyring runs in this session, and the account key is kept in your keyring.");
    case RemoteControl::Status::notKept:
        return remote_.linkFailure() ? tr("The link could not be kept: %1").arg(failureReason(*remote_.linkFailure())) : QString();
    case RemoteControl::Status::notPrivate: return notPrivateText(remote_.keyringKeeps(), remote_.secretsFile(), remote_.openToOthers());
    case RemoteControl::Status::unreadable:
        return remote_.secretsUnreadable() ? SecretStore::unreadableText(remote_.secretsFile(), *remote_.secretsUnreadable()) : QString();
    case RemoteControl::Status::refused:
        return remote_.refusal() ? refusalText(remote_.refusal()->words, remote_.refusal()->status) : QString();
    case RemoteControl::Status::keyNeeded: return tr("An account key is needed to connect.");
    }
    return {};
}

QString RemoteSettings::refusalText(const QString& refusal, long status) {
    // Without words from the service, the HTTP status is all there is to show.
    if (refusal.trimmed().isEmpty()) return tr("The service refused the connection (HTTP status %1).").arg(status);
    // The service's words, on one line and of a length a settings row can hold.
    constexpr qsizetype longest = 200;
    // Line breaks and runs of spaces become single spaces before the length is measured. A text of
    // 250 characters is then cut to 199 and an ellipsis, 200 in all, and the full stop added below
    // makes it 201.
    QString words = refusal.simplified();
    if (words.size() > longest) words = words.left(longest - 1) + QStringLiteral("…");
    if (!words.endsWith(QLatin1Char('.'))) words += QLatin1Char('.');
    return tr("The service refused the account key: %1").arg(words);
}

QString RemoteSettings::failureReason(const SecretStore::Failure& failure) {
    const QString path = shownPath(failure.path);
    if (failure.failureCase == SecretStore::Failure::Case::folderNotPrivate) {
        // The chmod command is offered only for a folder the failure marks as closable; otherwise
        // the sentence stops at the finding.
        if (!failure.closable) return tr("%1 is not a folder only you can open.").arg(path);
        // Both values go into one `arg` call, which fills the places in a single pass. With
        // chained calls, a "%2" inside the path would be taken for a place to fill.
        return tr("%1 is not a folder only you can open. Run chmod go= %2 to close it, then try again.").arg(path, shellWord(path));
    }
    // An unreadable case that carries no reason falls through to the sentences about writing.
    if (failure.failureCase == SecretStore::Failure::Case::unreadable && failure.reason)
        return tr("%1 could not be read (%2), so nothing is written to it: mend it, then try again.").arg(path, failure.reason->said());
    // Error number 0 means the system gave no cause, and `strerror` would describe a success.
    if (failure.errorNumber == 0) return tr("%1 could not be written.").arg(path);
    return tr("%1 could not be written (%2).").arg(path, QString::fromLocal8Bit(std::strerror(failure.errorNumber)));
}

// Lists the open paths twice: joined by "and" for reading, and as shell words for one command. For
// ~/a and ~/b c the command is chmod go= ~/a ~/'b c', which takes every right from group and
// others and leaves the owner's alone. `open` should hold at least one path, since the command
// gets its targets from it.
QString RemoteSettings::notPrivateText(RemoteSecrets::Secret secret, const std::filesystem::path& file,
                                      const std::vector<std::filesystem::path>& open) {
    QStringList named;
    QStringList words;
    for (const std::filesystem::path& path : open) {
        named << shownPath(path);
        words << shellWord(shownPath(path));
    }
    const QString which = named.join(tr(" and "));
    const QString command = QStringLiteral("chmod go= ") + words.join(QLatin1Char(' '));
    return secret == RemoteSecrets::Secret::link
               ? tr("The link kept in %1 is not used: others can open %2. To use it, run %3 and try again.").arg(shownPath(file), which, command)
               : tr("The account key kept in %1 is not used: others can open %2. To use it, run %3 and try again.")
                     .arg(shownPath(file), which, command);
}

// Draws the link with one pixel per module and leaves the scaling to `refresh`. The result is none
// when the encoder fails, for example on a text too long for a QR code.
std::optional<QImage> RemoteSettings::code(const QUrl& link) {
    const QByteArray text = link.toString(QUrl::FullyEncoded).toUtf8();
    // The library allocates the code, so it must be released with `QRcode_free`, which the pointer
    // does on every way out. The length is passed explicitly, and version 0 lets the library
    // choose the smallest size that fits.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> made(
        QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!made) return std::nullopt;
    const int modules = made->width;
    // The margin is added on both sides: a code of 29 modules gives an image of 37 by 37 pixels.
    // The white fill supplies the margin and the light modules, so the loop has only dark ones to
    // set.
    QImage image(modules + 2 * quietZone, modules + 2 * quietZone, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            // The lowest bit of each byte is the module's colour; the others describe its role.
            if (made->data[y * modules + x] & 1) image.setPixel(x + quietZone, y + quietZone, qRgb(0, 0, 0));
    return image;
}

void RemoteSettings::refresh() {
    const bool on = remote_.isEnabled();
    {
        // A changed check mark would emit `toggled` and call `setEnabled` from within a repaint.
        // Blocking the signal keeps a state just read from the remote from being sent back to it.
        const QSignalBlocker blocker(switch_);
        switch_->setChecked(on);
    }
    // The key and the link need the keyring's secrets.
    const bool known = on && remote_.knowsSecrets();
    statusRow_->setVisible(on);
    // A keyring that is locked offers to unlock; one that does not answer, or a link that
    // could not be kept, to ask once more. A keyring that does not run offers nothing.
    const RemoteControl::Status now = remote_.status();
    const bool locked = now == RemoteControl::Status::locked;
    unlock_->setVisible(on && (locked || RemoteControl::retriesSecrets(now)));
    unlock_->setText(locked ? tr("Unlock Keyring…") : tr("Try Again"));
    QString failed;
    if (const std::optional<RemoteControl::SecretFailure>& failure = remote_.secretFailure()) {
        const QString reason = failureReason(failure->why);
        switch (failure->what) {
        case RemoteControl::SecretFailure::What::newLink: failed = tr("The new link could not be kept: %1").arg(reason); break;
        case RemoteControl::SecretFailure::What::keyKept: failed = tr("The account key could not be kept: %1").arg(reason); break;
        case RemoteControl::SecretFailure::What::keyRemoved: failed = tr("The account key could not be removed: %1").arg(reason); break;
        }
    }
    // An empty text hides the row, so a failure the remote no longer reports disappears at the
    // next refresh.
    secretFailure_->setText(failed);
    secretFailure_->setVisible(on && !failed.isEmpty());
    accountKey_->setVisible(known);
    // The label is a widget of its own in the form; hiding just the field would leave "Account
    // Key" standing alone.
    if (auto* rows = qobject_cast<QFormLayout*>(accountKey_->parentWidget()->layout()))
        if (QWidget* label = rows->labelForField(accountKey_)) label->setVisible(known);
    const QUrl link = remote_.link();
    linkSection_->setVisible(on && !link.isEmpty());
    status_->setText(status());
    // While the secrets are not known, the placeholder, the link text and the code keep their last
    // content; the next refresh that knows them sets all three.
    if (!known) return;
    accountKey_->setPlaceholderText(remote_.credential().isEmpty() ? tr("None")
                                    : remote_.credentialInFile()   ? tr("Kept in %1").arg(shownPath(remote_.secretsFile()))
                                                                   : tr("Kept in your keyring"));
    // Text, code and copy all come from the one link, so a new token reaches them together.
    link_->setText(link.toString(QUrl::FullyEncoded));
    // Fast scaling repeats pixels without blending them, so the modules keep hard edges for the
    // reader. The image is square like the label, so ignoring the aspect ratio distorts nothing.
    if (const std::optional<QImage> image = code(link))
        code_->setPixmap(QPixmap::fromImage(image->scaled(codeSize, codeSize, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    else
        code_->clear();
}

// Asks before the current link is given up. `open` returns at once and the choice arrives through
// `finished`, so the rest of the page goes on working meanwhile. While `confirmation_` is set,
// another call does nothing, which keeps it to one dialog at a time.
void RemoteSettings::confirmNewLink() {
    if (confirmation_) return;
    confirmation_ = new QMessageBox(QMessageBox::Warning, tr("New Link"), tr("The link you have now stops working."),
                                    QMessageBox::Cancel, this);
    QPushButton* confirm = confirmation_->addButton(tr("New Link"), QMessageBox::DestructiveRole);
    // Return then picks Cancel, so a hasty key press does not cost the user the link.
    confirmation_->setDefaultButton(QMessageBox::Cancel);
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    connect(confirmation_, &QMessageBox::finished, this, [this, confirm] {
        // Closing the dialog in another way, such as with Escape, does not count as consent. The
        // button is read before the member is cleared, and the member is cleared before `newLink`,
        // so that a later press can open a fresh dialog; the closed one deletes itself.
        const bool confirmed = confirmation_ && confirmation_->clickedButton() == confirm;
        confirmation_ = nullptr;
        if (!confirmed) return;
        remote_.newLink();
    });
    confirmation_->open();
}
