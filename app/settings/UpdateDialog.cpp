#include "app/settings/UpdateDialog.h"

#include "app/document/Identity.h"
#include "app/widgets/DarkLook.h"
#include "app/widgets/Theme.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The release notes' document: it loads nothing, so no image, style sheet or other resource
// that the notes name is read, from the network or from this computer.
class NotesDocument final : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// Puts the feed's description into `document`: HTML as rich text (Qt's subset: no scripts
// run, links are not followed), anything else as plain text.
void setNotes(QTextDocument& document, const QString& notes) {
    if (!Qt::mightBeRichText(notes)) return document.setPlainText(notes);
    // Qt reads a script's text as markup, so a "<" in it would swallow the notes after it.
    static const QRegularExpression scripts(QStringLiteral(R"(<script\b[^>]*>.*?(</script\s*>|$))"),
                                            QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    document.setHtml(QString(notes).remove(scripts));
}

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
        QDesktopServices::openUrl(QUrl(QString::fromStdString(link), QUrl::StrictMode));
        accept();
    };

    if (const auto* newer = std::get_if<UpdateCheckOutcome::Newer>(&outcome.value)) {
        const UpdateFeed::Item& item = newer->item;
        message_ = plainLabel(tr("Ravelmint %1 is available.").arg(QString::fromStdString(item.shownVersion())), this);
        const bool hasDownloadPage = item.downloadPage && UpdateFeed::isOpenable(*item.downloadPage);
        detail_ = plainLabel(hasDownloadPage ? tr("You have version %1. Install the new version from its download page or with "
                                                  "your package manager.")
                                                   .arg(currentVersion)
                                             : tr("You have version %1. Install the new version with your package manager.")
                                                   .arg(currentVersion),
                             this);
        layout->addWidget(message_);
        layout->addWidget(detail_);
        if (!item.notes.empty()) {
            notes_ = new QTextEdit(this);
            auto* document = new NotesDocument(notes_);
            document->setDefaultFont(notes_->font());
            notes_->setDocument(document);
            setNotes(*document, QString::fromStdString(item.notes));
            notes_->setReadOnly(true);
            notes_->setMinimumSize(420, 160);
            layout->addWidget(notes_);
        }
        if (item.releaseNotesLink && UpdateFeed::isOpenable(*item.releaseNotesLink)) {
            releaseNotes_ = buttons->addButton(tr("Release Notes"), QDialogButtonBox::HelpRole);
            connect(releaseNotes_, &QPushButton::clicked, this, [open, link = *item.releaseNotesLink] { open(link); });
        }
        if (hasDownloadPage) {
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
