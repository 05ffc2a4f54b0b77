#include "app/settings/UpdateDialog.h"

#include "app/document/Identity.h"
#include "app/settings/ReleaseNotes.h"
#include "app/widgets/DarkLook.h"
#include "app/widgets/Theme.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The release notes' document. It holds only the text and formats put into it, never markup,
// and loads nothing: no image, style sheet or other resource, from the network or from this
// computer.
class NotesDocument final : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// A word grows no longer than this before it gets a break opportunity. Qt's layout breaks a
// word wider than the view anywhere, but it first looks for the word's end on every line it
// fills, which grows with the square of the word's length.
constexpr int maxWordCharacters = 64;
constexpr QChar breakOpportunity(0x200B);  // zero-width space, taken out of what is copied

// `utf8` as the document shows it: a line break as a line separator (not a new block), and a
// break opportunity every `maxWordCharacters` of a word, never inside a character or before
// a mark that belongs to the one before. `word` counts on from the text before in the block.
QString shownText(const std::string& utf8, int& word) {
    const QString text = QString::fromStdString(utf8);
    QString shown;
    shown.reserve(text.size() + text.size() / maxWordCharacters);
    for (const QChar c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            word = 0;
            shown += c == QLatin1Char('\n') ? QChar(QChar::LineSeparator) : c;
            continue;
        }
        if (word >= maxWordCharacters && !c.isLowSurrogate() && !c.isMark()) {
            shown += breakOpportunity;
            word = 0;
        }
        shown += c;
        if (!c.isLowSurrogate()) ++word;
    }
    return shown;
}

// The notes' view: what is copied or dragged from it is their text as shown, without the
// break opportunities of long words.
class NotesView final : public QTextEdit {
public:
    using QTextEdit::QTextEdit;

protected:
    QMimeData* createMimeDataFromSelection() const override {
        QString text = textCursor().selection().toPlainText();
        text.remove(breakOpportunity);
        auto* data = new QMimeData;
        data->setText(text);
        return data;
    }
};

// Puts `notes` into `document` in the dialog's own font and colours: headings larger and
// bold, list items indented under their marker, and a last line in italics where the notes
// were cut. Paragraphs of HTML keep a little space between them; lines of plain text stand as
// they are.
void fillNotes(QTextDocument& document, const ReleaseNotes& notes) {
    const bool html = notes.html;
    constexpr double indentPerList = 18;
    constexpr double marker = 14;  // the marker's room before an item's text
    const double size = document.defaultFont().pointSizeF();
    QTextCursor cursor(&document);
    bool first = true;
    const auto next = [&](const QTextBlockFormat& format) {
        if (first) cursor.setBlockFormat(format);
        else cursor.insertBlock(format, QTextCharFormat());
        first = false;
    };
    for (const ReleaseNotes::Block& block : notes.blocks) {
        QTextBlockFormat format;
        QTextCharFormat base;
        if (html) format.setBottomMargin(4);
        format.setLeftMargin(block.depth * indentPerList);
        switch (block.kind) {
        case ReleaseNotes::Block::Kind::heading:
            base.setFontWeight(QFont::Bold);
            if (size > 0) base.setFontPointSize(size * (block.level == 1 ? 1.4 : block.level == 2 ? 1.2 : 1.0));
            if (!first) format.setTopMargin(6);
            break;
        case ReleaseNotes::Block::Kind::listItem:
            format.setLeftMargin((block.depth - 1) * indentPerList + marker + 4);
            format.setTextIndent(-marker - 4);
            format.setBottomMargin(1);
            break;
        case ReleaseNotes::Block::Kind::paragraph: break;
        }
        next(format);
        if (block.kind == ReleaseNotes::Block::Kind::listItem)
            cursor.insertText(QString::fromStdString(ReleaseNotes::marker(block)) + QLatin1Char(' '), base);
        int word = 0;
        for (const ReleaseNotes::Span& span : block.spans) {
            QTextCharFormat style = base;
            if (span.bold) style.setFontWeight(QFont::Bold);
            if (span.italic) style.setFontItalic(true);
            cursor.insertText(shownText(span.text, word), style);
        }
    }
    if (notes.cut) {
        QTextBlockFormat format;
        format.setTopMargin(6);
        next(format);
        QTextCharFormat italic;
        italic.setFontItalic(true);
        cursor.insertText(UpdateDialog::tr("These notes were cut short: the rest is too long to show here."), italic);
    }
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
            notes_ = new NotesView(this);
            notes_->setReadOnly(true);
            notes_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            auto* document = new NotesDocument(notes_);
            document->setDefaultFont(notes_->font());
            fillNotes(*document, ReleaseNotes::fromDescription(item.notes));
            notes_->setDocument(document);
            notes_->moveCursor(QTextCursor::Start);  // the notes open at their beginning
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

UpdateDialog* UpdateDialog::show(const UpdateCheckOutcome& outcome) {
    auto* dialog = new UpdateDialog(outcome, QString::fromStdString(Identity::version()));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->QDialog::show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}
