#include "app/settings/UpdateDialog.h"

#include "app/document/Identity.h"
#include "app/widgets/DarkLook.h"
#include "app/widgets/Theme.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);  // texts from the feed are never markup
    label->setWordWrap(true);
    return label;
}

}  // namespace

UpdateDialog::UpdateDialog(const UpdateCheckOutcome& outcome, const QString& currentVersion, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Software Update"));
    setPalette(DarkLook::palette());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(10);
    auto* buttons = new QDialogButtonBox(this);

    const auto open = [this](const std::string& link) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(link)));
        accept();
    };

    if (const auto* newer = std::get_if<UpdateCheckOutcome::Newer>(&outcome.value)) {
        const UpdateFeed::Item& item = newer->item;
        message_ = plainLabel(tr("Ravelmint %1 is available.").arg(QString::fromStdString(item.shownVersion())), this);
        detail_ = plainLabel(tr("You have version %1. Install the new version from its download page or with your "
                                "package manager.")
                                 .arg(currentVersion),
                             this);
        layout->addWidget(message_);
        layout->addWidget(detail_);
        if (!item.notes.empty()) {
            notes_ = new QPlainTextEdit(QString::fromStdString(item.notes), this);
            notes_->setReadOnly(true);
            notes_->setMinimumSize(420, 160);
            layout->addWidget(notes_);
        }
        if (item.releaseNotesLink && UpdateFeed::isOpenable(*item.releaseNotesLink)) {
            releaseNotes_ = buttons->addButton(tr("Release Notes"), QDialogButtonBox::HelpRole);
            connect(releaseNotes_, &QPushButton::clicked, this, [open, link = *item.releaseNotesLink] { open(link); });
        }
        if (item.downloadPage && UpdateFeed::isOpenable(*item.downloadPage)) {
            download_ = buttons->addButton(tr("Open Download Page"), QDialogButtonBox::AcceptRole);
            download_->setDefault(true);
            connect(download_, &QPushButton::clicked, this, [open, link = *item.downloadPage] { open(link); });
        }
        connect(buttons->addButton(tr("Later"), QDialogButtonBox::RejectRole), &QPushButton::clicked, this, &QDialog::reject);
    } else {
        const auto* failed = std::get_if<UpdateCheckOutcome::Failed>(&outcome.value);
        message_ = plainLabel(failed ? tr("The update check failed.") : tr("Ravelmint is up to date."), this);
        detail_ = plainLabel(failed ? failed->reason : tr("Version %1 is the newest version available.").arg(currentVersion), this);
        layout->addWidget(message_);
        layout->addWidget(detail_);
        QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
    QFont headline = Theme::font(13, QFont::DemiBold);
    message_->setFont(headline);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

void UpdateDialog::show(const UpdateCheckOutcome& outcome) {
    auto* dialog = new UpdateDialog(outcome, QString::fromStdString(Identity::version()));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->QDialog::show();
    dialog->raise();
    dialog->activateWindow();
}
