/*
 * Tests how tracks and files enter and leave the program: the export and import panels, the
 * clipboard, drag and drop, and the notice about tracks left out. Most tests script a chooser with
 * an answer (`openAnswer`, `saveAnswer`), call the code under test, then check both the result and
 * the request the chooser recorded in `opens` or `saves`. Two tests run the real
 * `DialogFileChooser` instead and operate its dialog from a timer. Imports finish after the call
 * that starts them has returned, so the tests process events until the track count or the notice
 * shows the end, and only then check which set received the tracks.
 */
#include "PanelFixture.h"

#include "app/shell/ChooserFolder.h"
#include "app/shell/FileExportPanel.h"
#include "app/shell/FootNotice.h"
#include "app/shell/ImportNotice.h"
#include "app/shell/ImportPanel.h"
#include "app/shell/PastedTracks.h"
#include "app/timeline/TimelineCanvas.h"
#include "app/tracklist/FileDrop.h"
#include "tags/MixedInKeyCollection.h"

#include <QClipboard>
#include <QItemSelectionModel>
#include <QLabel>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <fstream>
#include <functional>

namespace {

// Adds nothing of its own: the chooser, settings, home folder and window used below come from the
// base, and this name only groups the tests.
struct ImportExportTest : PanelFixture {};

// Keeps order and duplicates, so a comparison with the result also checks the sequence and that no
// path comes twice.
std::vector<std::string> pathsOf(const std::vector<FileUrl>& urls) {
    std::vector<std::string> all;
    for (const FileUrl& url : urls) all.push_back(url.path());
    return all;
}

// The result has no owner yet: the clipboard takes it over in `setMimeData`, while a test that
// sends drag events must keep and delete it itself.
QMimeData* uriList(const std::vector<std::string>& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    data->setUrls(urls);
    return data;
}

}  // namespace

// The extension is appended, never swapped: "Friday.mp3" exported as AAC becomes "Friday.mp3.m4a",
// and "list.m3u" becomes "list.m3u.m3u8". A name that already ends in the right extension stays as
// typed, whatever its case, as "a.M4A" shows. Without an active window the proposal falls back to
// "Mix" or "Playlist".
TEST_F(ImportExportTest, ExportPanelsProposeTheWindowTitleAndForceTheirExtension) {
    struct Case {
        std::optional<SetExporter::Format> format;  // none: the playlist
        const char* title;                          // of the active window; null: none is active
        const char* proposed;
        const char* typed;
        const char* result;
    };
    const std::vector<Case> cases{
        {SetExporter::Format::aac, "Friday", "Friday.m4a", "/out/Friday.m4a", "/out/Friday.m4a"},
        {SetExporter::Format::aac, "Friday", "Friday.m4a", "/out/Friday.mp3", "/out/Friday.mp3.m4a"},
        {SetExporter::Format::wav, "Friday", "Friday.wav", "/out/Take", "/out/Take.wav"},
        {std::nullopt, "Friday", "Friday.m3u8", "/out/list.m3u", "/out/list.m3u.m3u8"},
        {SetExporter::Format::aac, nullptr, "Mix.m4a", "/out/a.M4A", "/out/a.M4A"},
        {std::nullopt, nullptr, "Playlist.m3u8", "/out/p.m3u8", "/out/p.m3u8"},
    };
    // Outlives the loop because it stays the active window from one case to the next, until a case
    // without a title hides it.
    QWidget titled;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposed);
        if (c.title != nullptr) {
            titled.setWindowTitle(QString::fromUtf8(c.title));
            titled.show();
            // Set directly, so the proposed name does not depend on when the window system would
            // activate the window.
            QApplication::setActiveWindow(&titled);
        } else {
            titled.hide();
            QApplication::setActiveWindow(nullptr);
        }
        // Must be set before the panel is asked, since the scripted chooser answers from it during
        // the call.
        chooser->saveAnswer = FileUrl::fromPath(c.typed);
        FileExportPanel panel(windowDefaults);
        const std::optional<FileUrl> chosen = c.format ? panel.choose(*c.format) : panel.choosePlaylist();
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(chosen->path(), c.result);
        ASSERT_FALSE(chooser->saves.empty());
        EXPECT_EQ(chooser->saves.back().proposedName, QString::fromUtf8(c.proposed));
        EXPECT_EQ(chooser->saves.back().prompt, QStringLiteral("Export"));
    }
    // An empty answer stands for a cancelled dialog, which must come back as no file rather than
    // as an empty path with an extension added.
    chooser->saveAnswer.reset();
    EXPECT_FALSE(FileExportPanel(windowDefaults).choose(SetExporter::Format::wav).has_value()) << "cancelled";
}

TEST_F(ImportExportTest, TheImportPanelHandsOnWhatWasChosenAndNothingWhenCancelled) {
    // The second argument marks the path as a folder, so the answer mixes a folder with two
    // playlists.
    chooser->openAnswer = {FileUrl::fromPath("/music/Crate", true), FileUrl::fromPath("/music/a.m3u8"),
                           FileUrl::fromPath("/music/b.pls")};
    EXPECT_EQ(ImportPanel::choose(windowDefaults), chooser->openAnswer);
    // Asserted, not just expected, because the lines below index the first request.
    ASSERT_EQ(chooser->opens.size(), 1u);
    EXPECT_EQ(chooser->opens[0].prompt, QStringLiteral("Add to Set"));
    // Checks only that these are offered, so offering further extensions does not fail the test.
    for (const char* extension : {"mp3", "wav", "flac", "m4a", "m3u8", "pls", "xml", "vdjfolder"})
        EXPECT_TRUE(chooser->opens[0].extensions.contains(QString::fromLatin1(extension))) << extension;

    // The toolbar's Import: a cancelled dialog imports nothing; chosen files go to the end of
    // the loaded set, even while another set is browsed.
    SetDocument* loaded = openAudio("loaded", {"one"});
    // Loaded and browsed are different sets here, so a track that went to the browsed set would
    // show in the last check.
    SetDocument* browsed = openAudio("browsed", {"two"});
    makeWindow(loaded, browsed);
    // An empty list is how the scripted chooser reports a cancelled open dialog.
    chooser->openAnswer.clear();
    window->importTracks();
    EXPECT_TRUE(ImportPanel::choose(windowDefaults).empty());
    const FileUrl added = kicks(124, "added");
    chooser->openAnswer = {added};
    window->importTracks();
    // The set starts with one track, and the cancelled import before must have added none, so the
    // count reaches 2 with the chosen file alone.
    ASSERT_TRUE(AppTest::processUntil([&] { return loaded->tracks().size() == 2; }, 30));
    EXPECT_EQ(loaded->tracks().back().entry.file.path(), added.path());
    EXPECT_EQ(browsed->tracks().size(), 1u);
}

// Each panel opens where it was last accepted, else in the Music folder, else at home; the
// mix export (both formats) and the playlist export keep folders of their own.
TEST_F(ImportExportTest, EachPanelOpensInTheFolderItWasLastAcceptedIn) {
    enum class Panel { import, wav, aac, playlist };
    // The steps share the same settings and folders, so each depends on those before it and their
    // order matters.
    struct Step {
        const char* what;
        // Runs just before the panel opens, to create or delete the folders it may find.
        std::function<void()> before;
        Panel panel;
        std::string opensIn;                // below the home folder; empty: the home folder
        std::optional<std::string> answer;  // below the home folder; none: cancelled
    };
    const std::filesystem::path root = home.path();
    // `folder` is copied into the returned function because it is a parameter that is gone by the
    // time the step runs, while `root` lives as long as the test and may be captured by reference.
    const auto make = [&](const char* folder) { return [&, folder] { std::filesystem::create_directories(root / folder); }; };
    // The first import is answered with "Crates/Friday/a.wav", so the next one opens in
    // "Crates/Friday", which is created only just before it. Choosing the folder
    // "Crates/Friday/Crate/" stores its parent, not the folder itself. WAV and AAC share "Exports"
    // while the playlist export starts again from "Music". Once "Crates" is deleted the import
    // falls back to "Music", and the mix export still opens in "Exports".
    const std::vector<Step> steps{
        {"no Music folder yet", [] {}, Panel::import, "", std::nullopt},
        {"the first import", make("Music"), Panel::import, "Music", std::string("Crates/Friday/a.wav")},
        {"the next import", make("Crates/Friday"), Panel::import, "Crates/Friday", std::nullopt},
        {"a cancelled import stored nothing", [] {}, Panel::import, "Crates/Friday", std::string("Crates/Friday/Crate/")},
        {"a chosen folder counts by where it lies", [] {}, Panel::import, "Crates/Friday", std::nullopt},
        {"the mix export's first", make("Exports"), Panel::wav, "Music", std::string("Exports/Friday.wav")},
        {"the other mix format", [] {}, Panel::aac, "Exports", std::nullopt},
        {"the playlist export's first", make("Lists"), Panel::playlist, "Music", std::string("Lists/Friday.m3u8")},
        {"the playlist export's next", [] {}, Panel::playlist, "Lists", std::nullopt},
        {"the import kept its own", [] {}, Panel::import, "Crates/Friday", std::nullopt},
        {"its folder deleted", [&] { std::filesystem::remove_all(root / "Crates"); }, Panel::import, "Music", std::nullopt},
        {"the mix export's still there", [] {}, Panel::wav, "Exports", std::nullopt},
    };
    FileExportPanel exports(windowDefaults);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        // An empty name is not joined to the root, because joining an empty path would add a
        // trailing separator and the comparison would fail.
        const QString expected = QString::fromStdString((step.opensIn.empty() ? root : root / step.opensIn).string());
        // A trailing slash in the answer marks a folder: "Crates/Friday/Crate/" is passed as one,
        // "Exports/Friday.wav" as a file. Answers must not be empty, since `back()` reads the last
        // character.
        const std::optional<FileUrl> answer =
            step.answer ? std::optional<FileUrl>(FileUrl::fromPath((root / *step.answer).string(), step.answer->back() == '/'))
                        : std::nullopt;
        if (step.panel == Panel::import) {
            // Set anew at each step, so a step without an answer is cancelled instead of reusing
            // the answer of the step before.
            chooser->openAnswer = answer ? std::vector<FileUrl>{*answer} : std::vector<FileUrl>{};
            ImportPanel::choose(windowDefaults);
            ASSERT_FALSE(chooser->opens.empty());
            // The request is recorded even when the answer is a cancel, so cancelled steps still
            // show which folder was stored earlier.
            EXPECT_EQ(chooser->opens.back().folder, expected);
        } else {
            chooser->saveAnswer = answer;
            if (step.panel == Panel::playlist)
                exports.choosePlaylist();
            else
                exports.choose(step.panel == Panel::aac ? SetExporter::Format::aac : SetExporter::Format::wav);
            ASSERT_FALSE(chooser->saves.empty());
            EXPECT_EQ(chooser->saves.back().folder, expected);
        }
    }
    // Under keys of their own, never the window's other settings.
    for (const QString& key : {ChooserFolder::importKey, ChooserFolder::mixExportKey, ChooserFolder::playlistExportKey})
        EXPECT_TRUE(windowDefaults.contains(key)) << key.toStdString();
}

// Runs the real dialog: the typed name replaces the proposed "Mix.m4a", and the required extension
// is added to "Song.mp3" rather than replacing ".mp3".
TEST_F(ImportExportTest, TheDialogChooserForcesTheExtensionOfATypedName) {
    const QString folder = QString::fromStdString(home.path().string());
    // Queued before the dialog exists: `save` does not return until the dialog closes, so this
    // runs from the dialog's own event loop. It may capture by reference because it runs before
    // `save` returns.
    QTimer::singleShot(0, [&] {
        AppTest::processUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Export"));
        EXPECT_EQ(dialog->directory().absolutePath(), folder);
        // Looks the field up by the object name Qt gives it in its own file dialog, so this works
        // only while the dialog is not the platform's native one.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("Song.mp3"));
        // Called by name because `accept` is protected in `QFileDialog`.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    FileChooser::SaveRequest request;
    request.folder = folder;
    request.prompt = QStringLiteral("Export");
    request.proposedName = QStringLiteral("Mix.m4a");
    request.extension = QStringLiteral("m4a");
    const std::optional<FileUrl> chosen = DialogFileChooser().save(request);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->path(), (home.path() / "Song.mp3.m4a").string());
}

TEST_F(ImportExportTest, TheDialogChooserTakesFilesAndFoldersTogether) {
    const std::filesystem::path folder = home.path() / "choose";
    std::filesystem::create_directories(folder / "Crate");
    // Each temporary stream closes at the end of its statement, so the files are complete before
    // the dialog lists them.
    for (const char* name : {"a.mp3", "b.m3u8", "c.txt"}) std::ofstream(folder / name) << "x";
    // As in the save test, this has to be queued first, because `open` blocks until the dialog is
    // accepted.
    QTimer::singleShot(0, [&] {
        AppTest::processUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Add to Set"));
        EXPECT_EQ(dialog->directory().absolutePath(), QString::fromStdString(folder.string()));
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(list, nullptr);
        // The folder's listing arrives in the background; the text file is filtered out.
        ASSERT_TRUE(AppTest::processUntil([&] { return list->model()->rowCount(list->rootIndex()) == 3; }));
        // Selects all rows but the playlist, adding each to the selection, which leaves the folder
        // and "a.mp3". The playlist is listed but not chosen, so the result must come from the
        // selection and not from the listing.
        for (int row = 0; row < 3; ++row) {
            const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
            if (index.data().toString() != QStringLiteral("b.m3u8"))
                list->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        QMetaObject::invokeMethod(dialog, "accept");
    });
    FileChooser::OpenRequest request;
    request.folder = QString::fromStdString(folder.string());
    request.prompt = QStringLiteral("Add to Set");
    request.filterName = QStringLiteral("Audio");
    request.extensions = {QStringLiteral("mp3"), QStringLiteral("m3u8")};
    const std::vector<FileUrl> chosen = DialogFileChooser().open(request);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].path(), (folder / "Crate").string());
    // The folder must come back marked as one, since its path carries no trailing slash to tell it
    // from a file.
    EXPECT_TRUE(chosen[0].hasDirectoryPath());
    EXPECT_EQ(chosen[1].path(), (folder / "a.mp3").string());
}

TEST_F(ImportExportTest, PastedFilesComeInClipboardOrderAndPastedTextOncePerPath) {
    struct Case {
        // A function rather than a finished object, because the clipboard takes ownership and each
        // case needs a fresh one.
        std::function<QMimeData*()> data;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {[] { return uriList({"/m/b.mp3", "/m/a.mp3"}); }, {"/m/b.mp3", "/m/a.mp3"}},
        {[] {
             auto* data = new QMimeData;
             // Only three paths come out of these six lines: the "#EXTINF" and "[playlist]" lines
             // are skipped, the second "/m/a.mp3" is dropped in favour of the first, and the file
             // URL is decoded, so "%20" becomes a space.
             data->setText(QStringLiteral("/m/a.mp3\n#EXTINF:1,A\n[playlist]\n/m/b.flac\n/m/a.mp3\nfile:///m/c%20d.wav\n"));
             return data;
         },
         {"/m/a.mp3", "/m/b.flac", "/m/c d.wav"}},
        {[] {
             auto* data = new QMimeData;
             // Relative paths are left out even with an audio extension, so this text gives an
             // empty list.
             data->setText(QStringLiteral("rel/a.mp3\nb.mp3\n"));
             return data;
         },
         {}},
        {[] { return new QMimeData; }, {}},
    };
    for (const Case& c : cases) {
        QGuiApplication::clipboard()->setMimeData(c.data());
        EXPECT_EQ(pathsOf(PastedTracks::read()), c.expected);
    }
}

TEST_F(ImportExportTest, PasteGoesToTheLoadedSetWhileTheTimelineHasTheFocusElseToTheBrowsedSet) {
    SetDocument* loaded = openAudio("loaded", {"one"});
    SetDocument* browsed = openAudio("browsed", {"two"});
    makeWindow(loaded, browsed);
    showActive();
    const FileUrl first = kicks(124, "first");
    const FileUrl second = kicks(124, "second");

    // The second file is put first on purpose: the tracks must follow the clipboard, not the names
    // or the order in which the files were made.
    QGuiApplication::clipboard()->setMimeData(uriList({second.path(), first.path()}));
    window->trackList()->setFocusPolicy(Qt::StrongFocus);
    window->trackList()->setFocus();
    // This paste goes through the keyboard shortcut and the next one triggers the action itself,
    // so both ways are covered.
    QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(AppTest::processUntil([&] { return browsed->tracks().size() == 3; }, 30));
    // The first path is read from the set itself, since only the two pasted ones and their order
    // are being tested.
    EXPECT_EQ(paths(browsed->tracks()), (std::vector<std::string>{browsed->tracks()[0].entry.file.path(), second.path(), first.path()}));

    QGuiApplication::clipboard()->setText(QString::fromStdString(first.path()));
    window->timeline()->setFocus();
    window->pasteAction()->trigger();
    ASSERT_TRUE(AppTest::processUntil([&] { return loaded->tracks().size() == 2; }, 30));
    EXPECT_EQ(loaded->tracks().back().entry.file.path(), first.path());
    // Still the three from the first paste: the second one must not reach the browsed set as well.
    EXPECT_EQ(browsed->tracks().size(), 3u);
}

TEST_F(ImportExportTest, ADropOfAudioFilesImportsThemAtTheEndOfTheLoadedSetUnderAHighlight) {
    SetDocument* loaded = openAudio("loaded", {"one"});
    SetDocument* browsed = openAudio("browsed", {"two"});
    makeWindow(loaded, browsed);
    showActive();
    // The drag events are sent straight to the central widget, and `sendEvent` returns only after
    // they are handled, so the highlight can be checked at once.
    QWidget* content = window->centralWidget();
    const FileUrl first = kicks(124, "first");
    const FileUrl second = kicks(124, "second");
    const QPoint at = content->rect().center();

    // Text is not importable: no highlight, not accepted.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(content, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_FALSE(window->isDropTargeted());

    // A collection drag is importable.
    QMimeData collection;
    // The length is passed along with the data, so the type name need not end in a null character.
    collection.setData(QString::fromLatin1(MixedInKeyCollection::dragType.data(), MixedInKeyCollection::dragType.size()),
                       QByteArray("bplist00"));
    EXPECT_TRUE(FileDrop::accepts(collection));

    // Drag events only point to their data, so it is held here and outlives the enter and drop
    // events that use it.
    std::unique_ptr<QMimeData> files(uriList({first.path(), second.path()}));
    QDragEnterEvent enter(at, Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(content, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(window->isDropTargeted());
    // The highlight covers the whole content, as the next check shows, so it must let mouse events
    // through to what lies beneath it.
    EXPECT_TRUE(window->dropHighlight()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(window->dropHighlight()->geometry(), content->rect());
    QDragLeaveEvent leave;
    QApplication::sendEvent(content, &leave);
    EXPECT_FALSE(window->isDropTargeted());

    // Enters again because the leave event ended the first drag; the highlight must be on for the
    // check after the drop to mean anything.
    QApplication::sendEvent(content, &enter);
    QDropEvent drop(at, Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(content, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(window->isDropTargeted());
    ASSERT_TRUE(AppTest::processUntil([&] { return loaded->tracks().size() == 3; }, 30));
    // Both files follow the track that was there, in the order of the dragged list.
    EXPECT_EQ(paths(loaded->tracks()),
              (std::vector<std::string>{loaded->tracks()[0].entry.file.path(), first.path(), second.path()}));
    EXPECT_EQ(browsed->tracks().size(), 1u);
}

TEST_F(ImportExportTest, AnImportThatLeavesTracksOutSaysSoAtTheWindowsFoot) {
    SetDocument* loaded = openAudio("loaded", {"one"});
    makeWindow(loaded);
    showActive();
    // Fetched once and used to the end: the same notice is shown, closed and shown again with new
    // text.
    const FootNotice* notice = window->importNotice().notice();
    const auto importChosen = [&](const std::vector<FileUrl>& chosen) {
        chooser->openAnswer = chosen;
        window->importTracks();
    };
    // Reads the labels at each call, so it gives the text of the latest report.
    const auto said = [&] { return std::make_pair(notice->titleLabel()->text(), notice->messageLabel()->text()); };

    // Ctrl+I with a playlist whose tracks are all missing: the set stays as it was, and the
    // window says why rather than look like an import still at work.
    const std::filesystem::path list = path("Friday.m3u");
    // The temporary stream closes with the statement, so the playlist is on disk before the import
    // reads it. The header line is not a track, hence "all 3" in the message.
    std::ofstream(list) << "#EXTM3U\n/gone/a.mp3\n/gone/b.mp3\n/gone/c.flac\n";
    importChosen({FileUrl::fromPath(list.string())});
    ASSERT_TRUE(AppTest::processUntil([&] { return notice->isVisible(); }, 30));
    EXPECT_EQ(said(), std::make_pair(QStringLiteral("Nothing to import"),
                                     QStringLiteral("“Friday.m3u”: all 3 of its tracks were left out.\nA track is left out when its "
                                                    "file is missing or is not MP3, WAV, AIFF, FLAC or M4A.")));
    EXPECT_EQ(loaded->tracks().size(), 1u);
    // No dialog: the window keeps the keyboard.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::activeWindow(), window.get());
    EXPECT_TRUE(window->rect().contains(notice->geometry()));

    // A playlist that gives some of its tracks, and a folder without audio beside it.
    const FileUrl here = kicks(124, "here");
    const std::filesystem::path half = path("Half.pls");
    // One file that exists, one that is missing and one web address. The address is not counted as
    // a track, so the notice says 1 of 2 and not 2 of 3.
    std::ofstream(half) << "[playlist]\nFile1=" << here.path() << "\nFile2=/gone/b.mp3\nFile3=http://radio.example/live\n";
    std::filesystem::create_directories(path("Covers"));
    importChosen({FileUrl::fromPath(half.string()), FileUrl::fromPath(path("Covers").string(), true)});
    ASSERT_TRUE(AppTest::processUntil([&] { return loaded->tracks().size() == 2; }, 30));
    EXPECT_EQ(said().first, QStringLiteral("Some tracks were left out"));
    // Compares only the first two lines, one for each chosen item in the order chosen, and leaves
    // out whatever text follows them.
    EXPECT_EQ(said().second.split(QLatin1Char('\n')).mid(0, 2),
              (QStringList{QStringLiteral("“Half.pls”: 1 of its 2 tracks was left out."), QStringLiteral("“Covers” holds no audio files.")}));

    // Closing it clears the report; an import that takes everything takes a notice down.
    QTest::mouseClick(notice->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(notice->isVisible());
    // The report belongs to the set, so closing the notice must clear it there too and not just
    // hide the widget.
    EXPECT_FALSE(loaded->importReport().has_value());
    // Brings the notice back, so that the complete import after it has one to take down.
    importChosen({FileUrl::fromPath(list.string())});
    ASSERT_TRUE(AppTest::processUntil([&] { return notice->isVisible(); }, 30));
    importChosen({kicks(124, "more")});
    // One track at the start, one from "Half.pls" and this one make 3; the playlist of missing
    // files added none either time.
    ASSERT_TRUE(AppTest::processUntil([&] { return loaded->tracks().size() == 3; }, 30));
    EXPECT_FALSE(notice->isVisible());
}
