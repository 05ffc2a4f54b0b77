/*
 * Builds the window for one outcome of an update check and lays out release notes as formatted
 * text. The constructor branches once on the outcome: a newer release gets its labels, notes and
 * link buttons, the other outcomes share two labels and an OK button. Notes pass from
 * `ReleaseNotes` through `fillNotes`, which writes block after block through a single cursor into
 * a document the view then shows. A link gets a button only after `UpdateFeed::isOpenable` accepts
 * it.
 */
#include "app/settings/UpdateDialog.h"

#include "app/document/Identity.h"
#include "app/settings/NotesView.h"
#include "app/settings/ReleaseNotes.h"
#include "app/widgets/DarkLook.h"
#include "app/widgets/Theme.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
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
    // QTextDocument calls this for a resource that a format names. The invalid QVariant ends the
    // lookup here, before the base class could search elsewhere.
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// A line in italics where words of the notes are left out.
void insertCutLine(QTextCursor& cursor, const QString& sentence) {
    QTextCharFormat italic;
    italic.setFontItalic(true);
    cursor.insertText(sentence, italic);
}

// Puts `notes` into `document` in the dialog's own font and colours: headings larger and
// bold, list items indented under their marker, and a line in italics where words are left
// out and at the end where the notes were cut. Paragraphs of HTML keep a little space between
// them; lines of plain text stand as they are.
void fillNotes(NotesView& view, QTextDocument& document, const ReleaseNotes& notes) {
    const bool html = notes.html;
    constexpr double indentPerList = 18;
    constexpr double marker = 14;  // the marker's room before an item's text
    // This is -1 when the font is sized in pixels; headings are then bold but keep the base size.
    const double size = document.defaultFont().pointSizeF();
    QTextCursor cursor(&document);
    bool first = true;
    // Starts a block. A new document already holds one empty block, which the first call reuses,
    // since inserting another would leave a blank line on top. Later blocks get a fresh character
    // format, so the bold or italics of the block before do not run on.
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
            // With a 10 point font, level 1 gets 14, level 2 gets 12 and deeper levels stay at 10.
            if (size > 0) base.setFontPointSize(size * (block.level == 1 ? 1.4 : block.level == 2 ? 1.2 : 1.0));
            // Not for the first block, so that notes opening with a heading start flush with the
            // top.
            if (!first) format.setTopMargin(6);
            break;
        case ReleaseNotes::Block::Kind::listItem:
            // Expects a depth of at least 1. At depth 2 the text stands at 18 + 14 + 4 = 36, and
            // the first line begins 18 further left, which leaves the marker hanging. A paragraph
            // at depth 2 also starts at 2 * 18 = 36, so it lines up with the item's text.
            format.setLeftMargin((block.depth - 1) * indentPerList + marker + 4);
            format.setTextIndent(-marker - 4);
            // Replaces the 4 set above for HTML, which keeps the items of a list closer together
            // than paragraphs.
            format.setBottomMargin(1);
            break;
        case ReleaseNotes::Block::Kind::cutLine: format.setTopMargin(4); break;
        case ReleaseNotes::Block::Kind::paragraph: break;
        }
        next(format);
        if (block.kind == ReleaseNotes::Block::Kind::cutLine) {
            insertCutLine(cursor, UpdateDialog::tr("Part of these notes cannot be shown here."));
            continue;
        }
        // The marker is ordinary text at the start of the block, not a QTextList, which is why the
        // margins above have to make its room.
        if (block.kind == ReleaseNotes::Block::Kind::listItem)
            cursor.insertText(QString::fromStdString(ReleaseNotes::marker(block)) + QLatin1Char(' '), base);
        std::vector<NotesView::Piece> pieces;
        for (const ReleaseNotes::Span& span : block.spans) {
            // Each span starts from the block's format, so a plain span in a heading keeps the
            // heading's weight and size.
            QTextCharFormat style = base;
            if (span.bold) style.setFontWeight(QFont::Bold);
            if (span.italic) style.setFontItalic(true);
            pieces.push_back({span.text, style});
        }
        view.insertText(cursor, pieces);
    }
    // Goes through `next` as well, so it also works when there are no blocks: the line then takes
    // the document's initial block.
    if (notes.cut) {
        QTextBlockFormat format;
        format.setTopMargin(6);
        next(format);
        insertCutLine(cursor, UpdateDialog::tr("These notes were cut short: the rest is too long to show here."));
    }
}

// Sets the format explicitly because QLabel's default, Qt::AutoText, renders a string that looks
// like markup as rich text.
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
    // Created before the branches, which add their buttons to it, but put into the layout last, so
    // that it stands below the labels and notes.
    auto* buttons = new QDialogButtonBox(this);

    // The click handlers keep copies of this lambda and of their link, because `outcome` is only a
    // reference and may be gone by the time the user clicks. The link is read in strict mode, as
    // `isOpenable` reads it, so both see the same URL.
    const auto open = [this](const std::string& link) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(link), QUrl::StrictMode));
        accept();
    };

    if (const auto* newer = std::get_if<UpdateCheckOutcome::Newer>(&outcome.value)) {
        const UpdateFeed::Item& item = newer->item;
        message_ = plainLabel(tr("Ravelmint %1 is available.").arg(QString::fromStdString(item.shownVersion())), this);
        // Decides both the wording and the button, so the text mentions a download page exactly
        // when there is a button for it.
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
            auto* view = new NotesView(this);
            view->setAccessibleName(tr("Release Notes"));
            notes_ = view;
            notes_->setReadOnly(true);
            // A word wider than the view, such as a long address, is broken across lines.
            notes_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            // The view is its parent and so deletes it; `setDocument` does not take ownership.
            auto* document = new NotesDocument(notes_);
            // Has to come before `fillNotes`, which works out the heading sizes from this font.
            document->setDefaultFont(notes_->font());
            fillNotes(*view, *document, ReleaseNotes::fromDescription(item.notes));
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
        // Null here means `UpToDate`, the one alternative left.
        const auto* failed = std::get_if<UpdateCheckOutcome::Failed>(&outcome.value);
        message_ = plainLabel(failed ? tr("The update check failed.") : tr("Ravelmint is up to date."), this);
        detail_ = plainLabel(failed ? failed->reason : tr("Version %1 is the newest version available.").arg(currentVersion), this);
        layout->addWidget(message_);
        layout->addWidget(detail_);
        QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
    // Set after the branches, as each of them creates its own `message_`.
    QFont headline = Theme::font(13, QFont::DemiBold);
    message_->setFont(headline);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

// The dialog has no parent and deletes itself on closing, so a caller that keeps the pointer needs
// a guarded one, such as the QPointer in `UpdateChecker`. The call returns at once, without
// waiting for the user.
UpdateDialog* UpdateDialog::show(const UpdateCheckOutcome& outcome) {
    auto* dialog = new UpdateDialog(outcome, QString::fromStdString(Identity::version()));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qualified because the static `show` of this class hides the inherited one.
    dialog->QDialog::show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}
