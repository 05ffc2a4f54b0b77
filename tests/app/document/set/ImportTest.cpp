/*
 * Drives a SetDocument through imports, tag reading and analysis, and checks the tracks, questions
 * and reports that come out. A test writes audio and playlist files under the fixture's home,
 * builds a document from a set file and a Setup, starts it, and pumps the event loop until a
 * condition holds or the work settles. An import asked with importItems() ends later, in inserted
 * tracks, in a pendingImport() that waits for an answer, in an importReport(), or in more than one
 * of these. Several tests wrap the Setup's readTags and analyze callbacks to log, count, delay or
 * hold the work; these run beside the test's thread, so what they share with it is guarded by a
 * mutex or atomic.
 */
#include "DocumentFixture.h"
#include "ScriptedPlayer.h"

#include "analysis/AnalysisWorker.h"
#include "analysis/AudioDecoderError.h"
#include "analysis/BeatTracker.h"
#include "platform/RealtimeScheduling.h"
#include "tags/TagReaderError.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <sys/stat.h>

namespace {

using ImportTest = DocumentFixture;

// The signed count is cast so that it compares with the unsigned sizes the tests expect.
std::size_t countWith(const SetDocument& document, Track::Status::Kind kind) {
    return std::size_t(std::count_if(document.tracks().begin(), document.tracks().end(),
                                     [&](const Track& t) { return t.status.kind == kind; }));
}

// A file with an audio extension that holds no audio: imported at once as a failed track,
// never analysed, and a duplicate only of a track of the same file.
FileUrl unreadableAudio(const std::filesystem::path& file) {
    // The temporary stream is destroyed at the end of the statement, so the bytes are written and
    // the file closed before its URL is handed out.
    std::ofstream(file) << "not audio";
    return FileUrl::fromPath(file.string());
}

// Keeps the order of the tracks, so comparing the result with a list checks the order of the set
// as well as its members.
std::vector<std::string> fileNames(const std::vector<Track>& tracks) {
    std::vector<std::string> names;
    for (const Track& track : tracks) names.push_back(track.entry.file.lastPathComponent());
    return names;
}

}  // namespace

// The set holds a, and a, b and c are imported at its start, so exactly one of the three is a
// duplicate. Each answer gets its own document, because taking an import changes what the next one
// would be compared with.
TEST_F(ImportTest, DuplicatesHoldTheImportUntilTheUserAnswers) {
    const FileUrl a = kicks(120, "a"), b = kicks(124, "b"), c = kicks(128, "c");
    enum class Answer { skip, addAll, cancel };
    // The count is of tracks the answer brings in, beyond the one the set already holds.
    struct Case {
        Answer answer;
        std::size_t added;
    };
    for (const Case answer : {Case{Answer::skip, 2}, Case{Answer::addAll, 3}, Case{Answer::cancel, 0}}) {
        SetFile set;
        set.entries.push_back(entry(a));
        // Declared before the document so that it outlives it: locals are destroyed in reverse
        // order.
        QUndoGroup group;
        SetDocument document(writeSet(set), setup());
        document.start();
        document.setUndoGroup(&group);
        ASSERT_TRUE(settle(document));

        // Place 0 is ahead of the set's own track, which the check on the last track below relies
        // on.
        document.importItems({a, b, c}, 0);
        ASSERT_TRUE(AppTest::processUntil([&] { return document.pendingImport().has_value(); }, 30));
        EXPECT_EQ(document.pendingImport()->tracks.size(), 3u);
        // Comparing the whole set, not its size, shows that it is the track made from a that is
        // marked, and neither b nor c.
        EXPECT_EQ(document.pendingImport()->duplicates, std::set<Uuid>{document.pendingImport()->tracks[0].id()});
        EXPECT_EQ(document.tracks().size(), 1u) << "nothing inserted while held";

        // Cancelling clears the held import without resolving it; the argument of resolveImport()
        // says whether duplicates are skipped.
        if (answer.answer == Answer::cancel)
            document.setPendingImport(std::nullopt);
        else
            document.resolveImport(answer.answer == Answer::skip);
        EXPECT_FALSE(document.pendingImport().has_value());
        ASSERT_TRUE(settle(document));
        // The set's own track plus those added: 1 + 2 = 3 after skipping, 1 + 3 = 4 after adding
        // all, 1 after cancelling.
        EXPECT_EQ(document.tracks().size(), 1 + answer.added);
        EXPECT_EQ(countWith(document, Track::Status::Kind::ready), 1 + answer.added);
        if (answer.added > 0) {
            // Skipping gives b, c, a and adding all gives a, b, c, a. Had the import been
            // appended, c would be last in both.
            EXPECT_EQ(document.tracks().back().entry.file, a) << "inserted at the start, the set's track last";
            EXPECT_EQ(document.undoStack()->text(0), QStringLiteral("Import"));
            EXPECT_EQ(document.selection().size(), answer.added);
        }
        document.close();
    }
    // The count runs over all three rounds: the two imports that were taken count, the cancelled
    // one does not.
    EXPECT_EQ(usage->count("import"), 2);
}

// Imports the whole folder rather than single files, so the scan has to find both the good and the
// broken file. With no duplicate among them no question is raised, and the tracks arrive without
// an answer.
TEST_F(ImportTest, AnImportWithoutDuplicatesIsInsertedAtOnceAndUnreadableFilesFail) {
    const FileUrl good = kicks(120, "good");
    Files::writeAtomically(path("broken.wav"), "not audio at all");
    SetDocument document(writeSet({}), setup());
    document.start();
    // The second argument of fromPath() marks the path as a folder, as it does for the other
    // folders imported in these tests.
    document.importItems({FileUrl::fromPath(home.path().string(), true)}, std::nullopt);
    // The import ends some time after importItems() returns, so the test waits for its tracks
    // first and only then for their processing.
    ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 2; }, 30));
    ASSERT_TRUE(settle(document));
    // The broken file comes first although it was written last: the expected order is that of the
    // names.
    EXPECT_EQ(document.tracks()[0].entry.file.lastPathComponent(), "broken.wav");
    EXPECT_EQ(document.tracks()[0].status.kind, Track::Status::Kind::failed);
    EXPECT_FALSE(document.tracks()[0].status.message.empty());
    EXPECT_EQ(document.tracks()[1].status, Track::Status::ready());
    EXPECT_EQ(usage->analyses, 1) << "a track whose tags failed is never analysed";
}

// Checks describe() directly, without a document. Errors of unrelated types travel as
// std::exception_ptr, which keeps the thrown type, so each can get its own text; a plain
// std::runtime_error shows its own message. None of the expected texts repeats the file's path.
TEST_F(ImportTest, FailedTracksShowWhatWentWrong) {
    const FileUrl file = FileUrl::fromPath("/music/a.wav");
    const std::vector<std::pair<std::exception_ptr, QString>> cases{
        {std::make_exception_ptr(BeatTracker::Failure(BeatTracker::Failure::Case::noRhythmicContent)),
         "No rhythm found (a track without kick, or silence?)"},
        {std::make_exception_ptr(AudioDecoderError::conversionFailed(file.text(), "bad frame")),
         "Could not decode: bad frame"},
        {std::make_exception_ptr(AudioDecoderError::unsupportedFormat(file.text())), "Unsupported audio format"},
        {std::make_exception_ptr(TagReaderError::unreadable(file)), "Could not open the file"},
        {std::make_exception_ptr(std::runtime_error("Disk on fire")), "Disk on fire"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(SetDocument::describe(error), text);
}

// Twenty tracks go through one pass while a wrapper counts how many analyses run at once and a
// signal counts how often the tracks change. Without batching the changes would grow with the
// number of results rather than with the time taken.
TEST_F(ImportTest, APassRunsAtMostTheLimitAtOnceAndAppliesItsResultsInBatches) {
    SetFile set;
    std::vector<FileUrl> files;
    for (int i = 0; i < 4; ++i) files.push_back(kicks(118 + i, "k" + std::to_string(i)));
    // The index wraps at four, so each of the four files is in the set five times. Entries 0, 4,
    // 8, 12 and 16 share the first file.
    for (int i = 0; i < 20; ++i) set.entries.push_back(entry(files[std::size_t(i) % files.size()]));

    std::mutex mutex;
    int running = 0;
    int most = 0;
    SetDocument::Setup counted = setup();
    // The steady clock stands in for the fixture's, which moves only when a test advances it, so
    // that batches follow the same real time as the bound on assignments.
    counted.monotonicNow = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    // The initialiser copies the old callback before the new one is assigned over it. Reaching it
    // through counted by reference would make the wrapper call itself without end.
    counted.analyze = [&, analyze = counted.analyze](const FileUrl& url, bool needsKey) {
        {
            // The lock covers only the counting and is let go before the analysis. Held across it,
            // the lock would let one analysis run at a time and the highest count would stay at 1.
            std::lock_guard<std::mutex> lock(mutex);
            most = std::max(most, ++running);
        }
        auto outcome = analyze(url, needsKey);
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        return outcome;
    };
    SetDocument document(writeSet(set), counted);
    int assignments = 0;
    // Connected before start() so that the change made by building the tracks is counted too; it
    // is the leading 1 in the bound below.
    QObject::connect(&document, &SetDocument::tracksChanged, [&] { ++assignments; });
    const auto started = std::chrono::steady_clock::now();
    document.start();
    ASSERT_TRUE(settle(document, 120));
    const double seconds = Fixtures::secondsSince(started);

    EXPECT_EQ(countWith(document, Track::Status::Kind::ready), 20u);
    EXPECT_LE(most, 12);
    // The lower bound shows that analyses do overlap; a pass working one by one would satisfy the
    // upper bound alone.
    EXPECT_GE(most, 2);
    // Building the tracks, then per pass step at most one flush per 0.1 s plus the final one.
    EXPECT_LE(assignments, 1 + 2 * (int(seconds / 0.1) + 1));
    EXPECT_EQ(usage->analyses, 20);
    // The goal is recorded once for the whole pass, not once for each track that became ready.
    EXPECT_EQ(usage->goals, std::vector<std::string>{"set.built"});
}

// Two passes are asked straight after each other, and one log shared by both callbacks shows how
// their work interleaves. The second may not begin reading tags until the last analysis of the
// first has ended.
TEST_F(ImportTest, ALaterPassReadsTagsOnlyAfterTheEarlierPassAnalysed) {
    SetFile set;
    for (int i = 0; i < 3; ++i) set.entries.push_back(entry(kicks(120 + i, "first" + std::to_string(i))));
    const FileUrl url = writeSet(set);
    std::vector<FileUrl> later;
    for (int i = 0; i < 3; ++i) later.push_back(kicks(124 + i, "later" + std::to_string(i)));

    std::mutex mutex;
    std::vector<std::string> log;
    SetDocument::Setup logged = setup();
    logged.readTags = [&, readTags = logged.readTags](const FileUrl& file) {
        {
            // Tags are logged before they are read and analyses after they have finished. The
            // order checked is therefore strict: the end of the first pass's analyses against the
            // start of the second's reading.
            std::lock_guard<std::mutex> lock(mutex);
            log.push_back("tags " + file.lastPathComponent());
        }
        return readTags(file);
    };
    logged.analyze = [&, analyze = logged.analyze](const FileUrl& file, bool needsKey) {
        auto outcome = analyze(file, needsKey);
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back("analysis " + file.lastPathComponent());
        return outcome;
    };
    SetDocument document(url, logged);
    document.start();
    // Nothing waits for the first pass here: the tracks are copied, extended and given back right
    // after start(), so the second pass is asked behind one still under way.
    std::vector<Track> tracks = document.tracks();
    std::vector<Uuid> laterIds;
    for (const FileUrl& file : later) {
        tracks.push_back(Track::reading(entry(file)));
        laterIds.push_back(tracks.back().id());
    }
    // The ids given to process() name tracks of the document, so the tracks are put in first.
    document.setTracks(tracks);
    document.process(laterIds);
    ASSERT_TRUE(settle(document));

    std::lock_guard<std::mutex> lock(mutex);
    // Six tracks with one tags line and one analysis line each; a repeated or skipped step would
    // change the count.
    ASSERT_EQ(log.size(), 12u);
    const auto firstLaterTags = std::find_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("tags later", 0) == 0; });
    const auto lastFirstAnalysis = std::find_if(log.rbegin(), log.rend(), [](const std::string& e) {
        return e.rfind("analysis first", 0) == 0;
    });
    // base() of a reverse iterator points one past the element found, so 1 is taken off to get its
    // index. With the first pass's six lines at 0 to 5, base() is at 6, the index is 5, and the
    // first later tags may come at 6.
    EXPECT_LT(std::distance(log.begin(), lastFirstAnalysis.base()) - 1, std::distance(log.begin(), firstLaterTags));
}

// Holds an analysis at a gate, removes its track meanwhile, and lets the result arrive with
// nothing to apply it to. Undo then restores the track as it was when removed, still pending.
TEST_F(ImportTest, AResultForARemovedTrackIsDroppedAndUndoBringsItBackPending) {
    SetFile set;
    set.entries.push_back(entry(kicks(120, "a")));
    AnalysisGate gate;
    const SetDocument::Setup gated = gate.gated(setup());
    QUndoGroup group;
    SetDocument document(writeSet(set), gated);
    document.setUndoGroup(&group);
    document.start();
    // The removal must wait until the analysis has reached the gate; earlier, there would be no
    // result under way to drop.
    ASSERT_TRUE(AppTest::processUntil([&] { return gate.asked(); }, 20));
    // Copied out, because the track it belongs to is about to leave the document.
    const Uuid id = document.tracks()[0].id();
    document.remove({id});
    // Opened only after the removal, so the result is sure to come back for a track that is gone.
    gate.open();
    ASSERT_TRUE(settle(document));
    EXPECT_TRUE(document.tracks().empty());

    document.undoStack()->undo();
    ASSERT_EQ(document.tracks().size(), 1u);
    EXPECT_TRUE(document.tracks()[0].status.isPending());
    // The test does not call process() again: bringing a pending track back by undo is enough for
    // the document to take it up. The gate stays open, so this analysis runs through.
    ASSERT_TRUE(settle(document));
    EXPECT_EQ(document.tracks()[0].status, Track::Status::ready()) << "processed again";
}

// One document gets a row of imports that leave something out, and the exact title and message of
// each report are compared. Only files that exist and hold audio become tracks; the playlists
// mostly name files under a folder that is not there.
TEST_F(ImportTest, AnImportSaysWhatItLeftOutAndNothingWhenItTookEverything) {
    const FileUrl audio = FileUrl::fromPath(Fixtures::write(Fixtures::silence(1, 44100, 2), Fixtures::Format::wav, home.path(), "a").string());
    Files::writeAtomically(path("empty.pls"), "");
    // A stream address is not a file, so this list counts as naming no tracks, not as having one
    // left out.
    Files::writeAtomically(path("streams.pls"), "[playlist]\nFile1=http://radio.example/live\n");
    Files::writeAtomically(path("missing.m3u"), "/gone/a.mp3\n/gone/b.flac\n");
    Files::writeAtomically(path("one.m3u"), "/gone/a.mp3\n");
    Files::writeAtomically(path("notes.txt"), "");
    // A PLS's titles, lengths, count and version are no tracks of it.
    Files::writeAtomically(path("v2.pls"), "[playlist]\r\nFile1=/gone/a.mp3\r\nTitle1=A\r\nLength1=240\r\n"
                                           "File2=/gone/b.mp3\r\nTitle2=B\r\nLength2=-1\r\nNumberOfEntries=2\r\nVersion=2\r\n");
    // Lies beside half.pls, which names it without a folder: a relative entry is looked up from
    // the playlist's own folder.
    Fixtures::write(Fixtures::silence(1, 44100, 2), Fixtures::Format::wav, home.path(), "h");
    Files::writeAtomically(path("half.pls"), "[playlist]\nFile1=h.wav\nTitle1=H\nFile2=/gone/b.mp3\nTitle2=B\nNumberOfEntries=2\n");
    Files::writeAtomically(path("iTunes Library.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                                       "<key>Tracks</key><dict/></dict></plist>\n");
    Files::writeAtomically(path("klingon.xspf"), "<?xml version=\"1.0\" encoding=\"x-klingon\"?><playlist><trackList>"
                                                 "<track><location>a.wav</location></track></trackList></playlist>");
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // here does. The import has to report it as unreadable instead of waiting on it.
    ASSERT_EQ(::mkfifo(path("pipe.m3u").c_str(), 0600), 0);
    const auto at = [&](const char* name) { return FileUrl::fromPath(path(name).string()); };
    // Seven missing files, to pass the number of lines a message spells out: five are named and
    // the other 7 - 5 = 2 become the closing line.
    std::vector<FileUrl> sevenGone;
    for (int i = 0; i < 7; ++i) sevenGone.push_back(FileUrl::fromPath("/gone/" + std::to_string(i) + ".mp3"));
    // Ends the messages in which a playlist's entries were left out. Items that are missing or
    // unreadable themselves do not get it.
    const QString why = QStringLiteral("\nA track is left out when its file is missing or is not MP3, WAV, AIFF, FLAC or M4A.");
    // The title follows from whether anything was taken: an import that brings at least one track
    // says that some were left out, one that brings none says there was nothing to import.
    struct Case {
        std::vector<FileUrl> items;
        QString title;
        QString message;
    };
    const Case cases[] = {
        {{at("empty.pls")}, QStringLiteral("Nothing to import"), QStringLiteral("“empty.pls” names no tracks.")},
        {{at("streams.pls")}, QStringLiteral("Nothing to import"), QStringLiteral("“streams.pls” names no tracks.")},
        {{at("missing.m3u")}, QStringLiteral("Nothing to import"), QStringLiteral("“missing.m3u”: all 2 of its tracks were left out.") + why},
        {{at("one.m3u")}, QStringLiteral("Nothing to import"), QStringLiteral("“one.m3u”: its only track was left out.") + why},
        {{at("notes.txt"), at("gone.mp3")}, QStringLiteral("Nothing to import"),
         QStringLiteral("“notes.txt” is neither an audio file nor a playlist.\n“gone.mp3” was not found.")},
        {sevenGone, QStringLiteral("Nothing to import"),
         QStringLiteral("“0.mp3” was not found.\n“1.mp3” was not found.\n“2.mp3” was not found.\n“3.mp3” was not found.\n"
                        "“4.mp3” was not found.\nand 2 more")},
        {{audio, at("one.m3u")}, QStringLiteral("Some tracks were left out"), QStringLiteral("“one.m3u”: its only track was left out.") + why},
        {{at("v2.pls")}, QStringLiteral("Nothing to import"), QStringLiteral("“v2.pls”: all 2 of its tracks were left out.") + why},
        {{at("half.pls")}, QStringLiteral("Some tracks were left out"), QStringLiteral("“half.pls”: 1 of its 2 tracks was left out.") + why},
        {{at("iTunes Library.xml")}, QStringLiteral("Nothing to import"),
         QStringLiteral("“iTunes Library.xml” is in a format Ravelmint does not read.")},
        {{at("klingon.xspf")}, QStringLiteral("Nothing to import"),
         QStringLiteral("“klingon.xspf” is written in “x-klingon”, an encoding Ravelmint does not know.")},
        {{at("pipe.m3u")}, QStringLiteral("Nothing to import"), QStringLiteral("“pipe.m3u” could not be read.")},
    };
    SetDocument document(writeSet({}), setup());
    document.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Cleared first, so that the wait below ends with this case's report and not with the one
        // before.
        document.setImportReport(std::nullopt);
        document.importItems(c.items, std::nullopt);
        ASSERT_TRUE(AppTest::processUntil([&] { return document.importReport().has_value(); }, 30));
        EXPECT_EQ(document.importReport()->title(), c.title);
        EXPECT_EQ(document.importReport()->message(), c.message);
    }
    // The cases share the document, so what they took adds up. Tracks and report need not come at
    // the same moment, hence a wait of their own.
    ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 2; }, 30))
        << "the one audio file arrives, and the one of half.pls";

    // An import that takes everything it was given says nothing, and takes an earlier word back.
    const FileUrl more = FileUrl::fromPath(Fixtures::write(Fixtures::silence(1, 44100, 2), Fixtures::Format::wav, home.path(), "b").string());
    document.importItems({more}, std::nullopt);
    // The report of the last case, on the FIFO, is still set when this import is asked, so its
    // disappearance is the work of this import.
    ASSERT_TRUE(AppTest::processUntil([&] { return !document.importReport().has_value(); }, 30));
    ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 3; }, 30));
    document.close();
}

// The duplicates question counts the tracks the set holds apart from new files that repeat
// each other: unreadable files named twice in one import, left out by its first question,
// are repeats of that import, not tracks of the set.
TEST_F(ImportTest, TheDuplicatesQuestionCountsTheSetsTracksApartFromRepeats) {
    // Creates the music folder as well, which the two audio files below need.
    std::filesystem::create_directories(path("music/unreadable"));
    SetFile set;
    for (const char* name : {"a", "b"}) {
        const auto file = Fixtures::write(Fixtures::silence(1, 44100, 2), Fixtures::Format::wav, path("music"), name);
        set.entries.push_back(entry(FileUrl::fromPath(file.string())));
    }
    for (int i = 0; i < 3; ++i) Files::writeAtomically(path("music/unreadable") / ("u" + std::to_string(i) + ".mp3"), "garbage");
    const FileUrl music = FileUrl::fromPath(path("music").string(), true);
    const FileUrl unreadable = FileUrl::fromPath(path("music/unreadable").string(), true);
    SetDocument document(writeSet(set), setup());
    document.start();
    ASSERT_TRUE(settle(document));

    // With the set holding a and b, and three unreadable files u0 to u2, importing music and its
    // subfolder together meets a and b once, as tracks of the set, and u0 to u2 twice, as repeats:
    // 2 + 3 = 5 duplicates.
    struct Case {
        std::vector<FileUrl> items;
        std::size_t inSet;
        std::size_t repeats;
    };
    const Case cases[] = {
        {{unreadable, unreadable}, 0, 3},
        {{music, unreadable}, 2, 3},  // the folder holds the set's two tracks and the unreadable ones
        {{music}, 2, 0},
    };
    for (const Case& c : cases) {
        // Gives 20, 22 and 12 for the three cases, so a failure tells which one it was.
        SCOPED_TRACE(c.items.size() * 10 + c.inSet);
        document.importItems(c.items, std::nullopt);
        ASSERT_TRUE(AppTest::processUntil([&] { return document.pendingImport().has_value(); }, 30));
        // Refers into the document's held import, so it must not be used after that is cleared at
        // the end of the round.
        const PendingImport& pending = *document.pendingImport();
        EXPECT_EQ(pending.inSet(), c.inSet);
        EXPECT_EQ(pending.repeats.size(), c.repeats);
        EXPECT_EQ(pending.duplicates.size(), c.inSet + c.repeats);
        document.setPendingImport(std::nullopt);  // left out: cancelled
        // Cancelling brings nothing in, so the next case again starts from the same two tracks.
        EXPECT_EQ(document.tracks().size(), 2u);
    }
    document.close();
}

// Imports that end while a duplicates question waits are not lost to each other: each waits
// behind the question in the order asked, comes with its own question and counts, and is
// checked against the set with the imports before it in, so a track an earlier import
// brought counts as a duplicate. Skip Duplicates on every question takes every import's new
// tracks.
TEST_F(ImportTest, ImportsEndingWhileAQuestionWaitsAreAskedInTurnAndAllTaken) {
    SetFile set;
    std::vector<FileUrl> six;
    for (int i = 0; i < 6; ++i) {
        six.push_back(unreadableAudio(path("s" + std::to_string(i) + ".wav")));
        set.entries.push_back(entry(six.back()));
    }
    // The set's six files come first and 40 new ones follow, 46 in all, so only the first six are
    // duplicates.
    std::vector<FileUrl> first = six;
    for (int i = 0; i < 40; ++i) first.push_back(unreadableAudio(path("n" + std::to_string(i) + ".wav")));
    // Three files of the set and three new ones: six tracks, three duplicates.
    std::vector<FileUrl> second(six.begin(), six.begin() + 3);
    for (int i = 0; i < 3; ++i) second.push_back(unreadableAudio(path("m" + std::to_string(i) + ".wav")));
    // No duplicate of the set when asked; one of the first import's new tracks once that is in.
    const std::vector<FileUrl> third{first[10], unreadableAudio(path("z.wav"))};
    SetDocument document(writeSet(set), setup());
    document.start();
    ASSERT_TRUE(settle(document));

    document.importItems(first, std::nullopt);
    // The first question must be up before the others are asked, or they would not be sure to end
    // behind it.
    ASSERT_TRUE(AppTest::processUntil([&] { return document.pendingImport().has_value(); }, 30));
    document.importItems(second, std::nullopt);
    document.importItems(third, std::nullopt);
    ASSERT_TRUE(AppTest::processUntil([&] { return document.importsWaiting() == 2; }, 30));

    struct Question {
        std::size_t tracks;
        std::size_t inSet;
    };
    // The last question expects one duplicate of the set: n4.wav, which came in when the first
    // question was answered. Checked when its import ended, it would have had none.
    for (const Question question : {Question{46, 6}, Question{6, 3}, Question{2, 1}}) {
        SCOPED_TRACE(question.tracks);
        ASSERT_TRUE(document.pendingImport().has_value());
        EXPECT_EQ(document.pendingImport()->tracks.size(), question.tracks);
        EXPECT_EQ(document.pendingImport()->inSet(), question.inSet);
        EXPECT_EQ(document.pendingImport()->repeats.size(), 0u);
        // The next round looks for its question without pumping events, so the waiting import has
        // to take the place of the answered one before this call returns.
        document.resolveImport(true);
    }
    EXPECT_FALSE(document.pendingImport().has_value());
    EXPECT_EQ(document.importsWaiting(), 0u);
    // The set's 6, then 40, 3 and 1 new tracks: 50. No file is in twice, as duplicates were
    // skipped each time.
    ASSERT_EQ(document.tracks().size(), 6u + 40 + 3 + 1);
    const std::vector<std::string> names = fileNames(document.tracks());
    // The first 46 names are the set's six and the 40 of the first import; the rest must follow in
    // the order the imports were asked.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 46, names.end()),
              (std::vector<std::string>{"m0.wav", "m1.wav", "m2.wav", "z.wav"}))
        << "in the order asked";
    ASSERT_TRUE(settle(document));
    document.close();
}

// A playlist or library that breaks off partway gives the tracks named before the break, and
// the import says where it broke; one refused at its declaration says it could not be read or
// is in an encoding Ravelmint does not know.
TEST_F(ImportTest, APlaylistThatBreaksOffIsTakenUpToTheBreakAndSaysWhere) {
    std::vector<std::string> tracks;
    for (int i = 0; i < 5; ++i) tracks.push_back(unreadableAudio(path("t" + std::to_string(i) + ".wav")).path());
    const std::string gone = path("gone.wav").string();
    // Puts the locations in as they are, without escaping, so that a case can place a bad byte or
    // a bare ampersand in the middle of an otherwise complete document.
    const auto xspf = [](std::string_view declaration, const std::vector<std::string>& locations) {
        std::string document = std::string(declaration) + "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>\n";
        for (const std::string& location : locations) document += "<track><location>" + location + "</location></track>\n";
        return document + "</trackList></playlist>\n";
    };
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // A library cut in its fifth track, as a copy made while it was written.
    std::string library = utf8 + "<DJ_PLAYLISTS Version=\"1.0.0\"><COLLECTION Entries=\"6\">\n";
    // The missing file is second, so the number of tracks read and the number taken differ: four
    // whole entries come before the cut, and three of them have a file.
    for (const std::string& file : {tracks[0], gone, tracks[1], tracks[2], tracks[3], tracks[4]})
        library += "<TRACK TrackID=\"" + file + "\" Location=\"file://localhost" + file + "\"/>\n";
    // Finds the fourth audio file's path, steps back to the start of its element and keeps 30
    // bytes of that, so the fifth entry is left open and the four before it stay whole.
    library.resize(library.rfind("<TRACK", library.find(tracks[3])) + 30);
    std::string m3u;
    for (const std::string& file : tracks) m3u += file + "\n";
    const QString why = QStringLiteral("\nA track is left out when its file is missing or is not MP3, WAV, AIFF, FLAC or M4A.");
    struct Case {
        const char* file;
        std::string bytes;
        std::size_t taken;  // the first tracks of `tracks`
        const char* message;
    };
    // The break falls in a different entry each time. E9 opens a three-byte sequence in UTF-8,
    // which the "<" after it cannot continue, so lying.xspf ends after track 1. A bare "&" is not
    // well-formed XML and stops the next file after track 2. zeros.m3u keeps three lines and four
    // bytes of the fourth before its zeros, giving track 3.
    const Case cases[] = {
        {"lying.xspf", xspf(utf8, {tracks[0], tracks[1] + "\xE9", tracks[2], tracks[3]}), 1,
         "“lying.xspf” could be read only up to track 1."},
        {"ampersand.xspf", xspf(utf8, {tracks[0], tracks[1], tracks[2] + "&", tracks[3], tracks[4]}), 2,
         "“ampersand.xspf” could be read only up to track 2."},
        {"library.xml", library, 3, "“library.xml” could be read only up to track 4, and 1 of those tracks was left out."},
        {"zeros.m3u", m3u.substr(0, m3u.find(tracks[3]) + 4) + std::string(100, '\0'), 3,
         "“zeros.m3u” could be read only up to track 3."},
        {"utf-16.xspf", xspf("<?xml version=\"1.0\" encoding=\"utf-16\"?>\n", tracks), 0, "“utf-16.xspf” could not be read."},
        {"options.xspf", xspf("<?xml version=\"1.0\" encoding=\"UTF-8; charset=x\"?>\n", tracks), 0,
         "“options.xspf” is written in “UTF-8; charset=x”, an encoding Ravelmint does not know."},
        {"ebcdic.xspf", "\x4C\x6F\xA7\x94\x93\x40\xA5\x85\x99\xA2\x89\x96\x95", 0,
         "“ebcdic.xspf” is written in “EBCDIC”, an encoding Ravelmint does not know."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Files::writeAtomically(path(c.file), c.bytes);
        // A new, empty document for each file, so the names compared at the end are those of this
        // import alone.
        SetDocument document(writeSet({}), setup());
        document.start();
        document.importItems({FileUrl::fromPath(path(c.file).string())}, std::nullopt);
        ASSERT_TRUE(AppTest::processUntil([&] { return document.importReport().has_value(); }, 30));
        EXPECT_EQ(document.importReport()->title(),
                  QString::fromUtf8(c.taken == 0 ? "Nothing to import" : "Some tracks were left out"));
        const QString message = QString::fromUtf8(c.message);
        // Only the library names a missing file, so only its message explains why a track is left
        // out.
        EXPECT_EQ(document.importReport()->message(), std::string_view(c.file) == "library.xml" ? message + why : message);
        if (c.taken > 0) {
            // Waited for only when tracks are expected; with none, the list is compared as it
            // stands once the report is there.
            ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == c.taken; }, 30));
        }
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < c.taken; ++i) expected.push_back("t" + std::to_string(i) + ".wav");
        EXPECT_EQ(fileNames(document.tracks()), expected);
        ASSERT_TRUE(settle(document));
        document.close();
    }
}

// Imports asked side by side say what each left out: a later one joins its words to an
// earlier one's rather than replacing them, and one that left nothing out takes back only
// words said before it was asked. (Each pair asks a folder first, whose scan takes far
// longer than a small playlist's, so that its words cannot come before the second is asked.)
TEST_F(ImportTest, ImportsSideBySideKeepEachOthersWords) {
    // One whole entry followed by zeros: each of these lists gives one track and then breaks off,
    // so it both brings a track and has something to say.
    for (const char* name : {"a", "c"})
        Files::writeAtomically(path(std::string("cut-") + name + ".m3u"),
                               unreadableAudio(path(std::string(name) + ".wav")).path() + "\n" + std::string(20, '\0'));
    std::filesystem::create_directories(path("many"));
    for (int i = 0; i < 50; ++i) unreadableAudio(path("many") / ("f" + std::to_string(i) + ".wav"));
    // Three hundred folders without audio give the scan much to walk through and nothing to take,
    // so this import has words of its own.
    for (int i = 0; i < 300; ++i) {
        std::filesystem::create_directories(path("notes") / std::to_string(i));
        std::ofstream(path("notes") / std::to_string(i) / "n.txt");
    }
    const auto at = [&](const char* name) { return FileUrl::fromPath(path(name).string()); };
    const auto folder = [&](const char* name) { return FileUrl::fromPath(path(name).string(), true); };
    SetDocument document(writeSet({}), setup());
    document.start();
    // Splits the report into its lines, and gives an empty list while there is none, so it can be
    // asked at any moment of a wait.
    const auto lines = [&] { return document.importReport() ? document.importReport()->message().split('\n') : QStringList(); };

    // The folder takes everything, after the playlist said it broke off.
    document.importItems({folder("many")}, std::nullopt);
    document.importItems({at("cut-a.m3u")}, std::nullopt);
    // The folder's 50 tracks and the playlist's one. Reaching 51 means both imports have ended, so
    // the words checked next are final.
    ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 51; }, 60));
    EXPECT_EQ(lines(), QStringList{QStringLiteral("“cut-a.m3u” could be read only up to track 1.")});

    // Said before these were asked, those words are replaced; these two join.
    document.importItems({folder("notes")}, std::nullopt);
    document.importItems({at("cut-c.m3u")}, std::nullopt);
    // Waits for both lines and for c.wav, the 52nd track, as either import may end first.
    ASSERT_TRUE(AppTest::processUntil([&] { return lines().size() == 2 && document.tracks().size() == 52; }, 30))
        << lines().join('|').toStdString();
    QStringList joined = lines();
    // Sorted because the order of the two lines depends on which import ended first.
    joined.sort();
    EXPECT_EQ(joined, (QStringList{QStringLiteral("“cut-c.m3u” could be read only up to track 1."),
                                   QStringLiteral("“notes” holds no audio files.")}));

    // Asked once those words were said, an import that takes everything takes them back.
    document.importItems({unreadableAudio(path("b.wav"))}, std::nullopt);
    ASSERT_TRUE(AppTest::processUntil([&] { return !document.importReport().has_value(); }, 30));
    ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 53; }, 30));
    ASSERT_TRUE(settle(document));
    document.close();
}

// What the user waits on is analysed first: with the playhead in the 18th of 30 tracks, its
// analysis and the next one's start first, and no other starts before they are done. Only the
// playhead's own keeps the default priority: the rest, the next one too, are background work.
TEST_F(ImportTest, TheAnalysisOrderPutsThePlayheadsTrackFirst) {
    const FileUrl source = kicks(120, "source");
    // One real analysis made beforehand serves as the result for the copies, so the test measures
    // the order of starting and not the time of analysing.
    const auto canned = pipeline.analyze(source, true).get();
    std::mutex mutex;
    std::vector<std::string> started;
    std::set<std::string> running;
    std::vector<std::string> besideAwaited;  // analyses started while an awaited one ran
    std::set<std::string> atDefaultPriority;
    SetDocument::Setup logged = setup();
    // The files are named by index from 0, so the 18th track is 17.wav and the one after it
    // 18.wav.
    std::set<std::string> awaited{"17.wav", "18.wav"};
    logged.analyze = [&](const FileUrl& file, bool) {
        const std::string name = file.lastPathComponent();
        {
            std::lock_guard<std::mutex> lock(mutex);
            started.push_back(name);
            if (RealtimeScheduling::awaitedHere()) atDefaultPriority.insert(name);
            // Checked before this analysis adds itself, so it sees only the others. If 3.wav
            // starts while 17.wav runs it is noted; 18.wav starting beside 17.wav is not, as both
            // are awaited.
            for (const std::string& other : running)
                if (awaited.count(other) && !awaited.count(name)) besideAwaited.push_back(name);
            running.insert(name);
        }
        // Sleeps without the lock, so that analyses overlap and one started too early would be
        // seen beside the awaited ones.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> lock(mutex);
        running.erase(name);
        return canned;
    };
    SetDocument document(writeSet({}), logged);
    document.start();
    std::vector<Track> tracks;
    for (int i = 0; i < 30; ++i) {
        // Copies under their own names, as the log tells the analyses apart by file name alone.
        std::filesystem::copy_file(source.path(), path(std::to_string(i) + ".wav"));
        SetEntry placed = entry(FileUrl::fromPath(path(std::to_string(i) + ".wav").string()));
        placed.overlapBars = 0;  // back to back
        Track track = Track::reading(placed);
        // Gives the layout a length for a track that has no analysis yet; the playhead is placed
        // from that layout before the pass begins.
        track.headerDuration = canned.analysis.duration;
        track.status = Track::Status::analyzing();
        tracks.push_back(track);
    }
    document.setTracks(tracks);
    document.setTempo(120.0);
    auto player = std::make_shared<ScriptedPlayer>();
    // Set before process() so that the playhead is known when the first analyses are chosen.
    document.setPlayer(player);
    const SetLayout layout = document.layout();
    player->bar = double(layout.entries[17].startBar) + 0.5;  // in the 18th track, and only there
    // Together these two make sure the half bar lies inside this track and past the end of the one
    // before, so the playhead points to one track only.
    ASSERT_GT(layout.entries[17].lengthBars(), 1);
    ASSERT_LE(double(layout.entries[16].endBar()), player->bar);
    std::vector<Uuid> ids;
    for (const Track& track : tracks) ids.push_back(track.id());
    document.process(ids);
    ASSERT_TRUE(settle(document));

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(started.size(), 30u);
    // The two start side by side, so either may reach the log first.
    EXPECT_EQ(std::set<std::string>(started.begin(), started.begin() + 2), awaited) << "the playhead's track and the next first";
    EXPECT_TRUE(besideAwaited.empty()) << besideAwaited.size() << " started beside them";
    // Comparing the whole set also shows that 18.wav, though started first as well, ran in the
    // background.
    EXPECT_EQ(atDefaultPriority, std::set<std::string>{"17.wav"});
    document.setPlayer(nullptr);
}

// A finished analysis reaches the players once 0.1 s have passed, not only with the next result.
TEST_F(ImportTest, AResultIsAppliedWithinATenthOfASecondWithoutWaitingForTheNext) {
    SetFile set;
    set.entries = {entry(kicks(120, "quick")), entry(kicks(124, "slow"))};
    // Written by the test and read by the analysis that waits on it, hence atomic.
    std::atomic<bool> release = false;
    SetDocument::Setup held = setup();
    held.analyze = [&release, analyze = held.analyze](const FileUrl& file, bool needsKey) {
        // The wait gives up after 4000 * 5 ms = 20 s, so a test that fails before releasing it
        // still comes to an end.
        if (file.lastPathComponent() == "slow.wav")
            for (int i = 0; i < 4000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return analyze(file, needsKey);
    };
    SetDocument document(writeSet(set), held);
    auto player = std::make_shared<RecordingPlayer>();
    document.setPlayer(player);
    document.start();
    ASSERT_TRUE(AppTest::processUntil([&] { return usage->analyses == 1; }, 30)) << "the quick one analysed";
    // The condition never holds, so this pumps events for the full 0.05 s. The finished result can
    // arrive meanwhile, but the fixture's clock has not moved, so the batch is not due.
    AppTest::processUntil([] { return false; }, 0.05);
    EXPECT_FALSE(document.tracks()[0].analysis) << "batched for a tenth of a second";
    // No events are pumped between this and the checks: advancing the clock must itself bring the
    // batch to the tracks and the player.
    clock.advance(0.1);
    EXPECT_EQ(document.tracks()[0].status, Track::Status::ready()) << "applied without the next result";
    ASSERT_FALSE(player->loads().empty());
    EXPECT_TRUE(player->loads().back().entries[0].grid) << "and sent to the player";
    EXPECT_TRUE(document.tracks()[1].status.isPending());
    // Lets the slow analysis go, without which the document would not settle until the wait above
    // ran out.
    release = true;
    ASSERT_TRUE(settle(document));
    document.setPlayer(nullptr);
}

// A second import while the first is analysed, the playhead moved into it: its track there and
// the one after it join the pass under way and are analysed next, not after the whole first
// import; each track is analysed once.
TEST_F(ImportTest, TheTrackAtThePlayheadInALaterImportJoinsThePassUnderWay) {
    const FileUrl source = kicks(120, "source");
    const auto canned = pipeline.analyze(source, true).get();
    std::mutex mutex;
    std::vector<std::string> started;
    SetDocument::Setup logged = setup();
    logged.analyze = [&](const FileUrl& file, bool) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            started.push_back(file.lastPathComponent());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return canned;
    };
    SetDocument document(writeSet({}), logged);
    document.start();
    ASSERT_TRUE(settle(document));
    // Appends tracks to whatever the document holds by then and starts a pass for the new ones
    // only, as a further import would.
    const auto add = [&](int from, int count) {
        std::vector<Track> tracks = document.tracks();
        std::vector<Uuid> ids;
        for (int i = from; i < from + count; ++i) {
            std::filesystem::copy_file(source.path(), path(std::to_string(i) + ".wav"));
            SetEntry placed = entry(FileUrl::fromPath(path(std::to_string(i) + ".wav").string()));
            placed.overlapBars = 0;  // back to back: the playhead is in one track only
            Track track = Track::reading(placed);
            track.headerDuration = canned.analysis.duration;
            track.status = Track::Status::analyzing();  // as an import leaves them, tags read
            ids.push_back(track.id());
            tracks.push_back(track);
        }
        document.setTracks(tracks);
        document.process(ids);
    };
    document.setTempo(120.0);
    add(0, 30);
    // Asked without waiting in between, so the second pass meets the first still at work.
    add(30, 6);
    auto player = std::make_shared<ScriptedPlayer>();
    document.setPlayer(player);
    const SetLayout layout = document.layout();
    // Index 33 is the fourth of the six tracks added later. Taken strictly in the order asked, it
    // would wait for all 30 of the first import.
    player->bar = double(layout.entries[33].startBar) + 0.5;
    ASSERT_TRUE(settle(document));

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(started.size(), 36u) << "each once";
    // Gives the place of a name in the starting order. A name that is missing gives the size of
    // the log, 36, which fails the upper bounds below.
    const auto at = [&](const std::string& name) { return std::ranges::find(started, name) - started.begin(); };
    // The first slots were filled before the player was there to ask; the next ones go to them.
    EXPECT_LE(at("33.wav"), 13) << "the playhead's track";
    EXPECT_LE(at("34.wav"), 13) << "and the one after it";
    EXPECT_LT(at("33.wav"), at("29.wav")) << "before the first import's last";
    for (const Track& track : document.tracks()) EXPECT_EQ(track.status, Track::Status::ready());
    document.setPlayer(nullptr);
}

// Work follows what is open. Twelve tracks imported into a set, analysed three at a time
// through the analysis worker (with a cache): while the first analyses are held (the set's
// first two, which Play would wait on, and beside which nothing else starts), the set closes,
// its import is undone or its tracks are removed. Nothing more is analysed for it; the two
// under way finish and are cached for later, and the worker owes nothing. A second set
// importing beside it is analysed to its end all the same.
TEST_F(ImportTest, NothingMoreIsAnalysedForASetThatClosedOrTracksThatLeftIt) {
    AnalysisWorker::enable(RAVELMINT_ANALYSIS_WORKER_PATH, {"analysis-worker"});
    // Turns the worker off when the test ends, also when a failed ASSERT returns early, so that
    // later tests do not run with it.
    struct Disable {
        ~Disable() { AnalysisWorker::enable({}, {}); }
    } disable;
    // Each act is a different way for the tracks to lose their place in the set; what is expected
    // afterwards is the same for all three.
    struct Case {
        const char* what;
        std::function<void(SetDocument&)> act;
    };
    const std::vector<Case> cases{
        {"the set closes", [](SetDocument& document) { document.close(); }},
        {"the import is undone", [](SetDocument& document) { document.undoStack()->undo(); }},
        {"the tracks are removed",
         [](SetDocument& document) {
             std::set<Uuid> ids;
             for (const Track& track : document.tracks()) ids.insert(track.id());
             document.remove(ids);
         }},
    };
    // Two are held although three may run at once: the third slot stays empty, because nothing
    // starts beside the set's first two tracks.
    constexpr int tracks = 12, atOnce = 3, held = 2;
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New names for each round keep its files, sets and cache folder apart from the others, so
        // the cache entries counted at the end are this round's alone.
        const std::string prefix = "r" + std::to_string(++round);
        std::vector<FileUrl> ours, theirs;
        for (int i = 0; i < tracks; ++i) {
            ours.push_back(kicks(118 + i, prefix + "a" + std::to_string(i)));
            theirs.push_back(kicks(118 + i, prefix + "b" + std::to_string(i)));
        }
        const std::filesystem::path cacheFolder = path(prefix + "-cache");
        const AnalysisPipeline cached{AppConfig::current().analysis, AnalysisCache{FileUrl::fromPath(cacheFolder.string()),
                                                                                   AppConfig::current().analysis}};
        SetDocument::Setup made = setup();
        made.config.analysis.maxConcurrentTracks = atOnce;
        made.analyze = [cached](const FileUrl& url, bool needsKey) { return cached.analyze(url, needsKey).get(); };
        std::atomic<int> started{0};
        // Only the first set goes through the gate. The one beside it uses the ungated Setup, with
        // the same cache and limit, and can run on while the first is held.
        AnalysisGate gate;
        SetDocument::Setup gated = gate.gated(made);
        // Counts outside the gate, so an analysis is counted when it is asked for and not when the
        // gate lets it through.
        gated.analyze = [&started, analyze = gated.analyze](const FileUrl& url, bool needsKey) {
            ++started;
            return analyze(url, needsKey);
        };
        QUndoGroup group;
        SetDocument document(writeSet(SetFile{}, prefix + "-ours.rvm"), gated);
        document.setUndoGroup(&group);
        document.start();
        SetDocument beside(writeSet(SetFile{}, prefix + "-theirs.rvm"), made);
        beside.start();
        document.importItems(ours, std::nullopt);
        beside.importItems(theirs, std::nullopt);
        ASSERT_TRUE(AppTest::processUntil([&] { return started == held; }, 60)) << started;
        // All twelve tracks are in by now, so there are ten waiting analyses for the act to call
        // off.
        ASSERT_EQ(document.tracks().size(), std::size_t(tracks));

        // Done while the gate is still closed, so the two analyses finish only after their tracks
        // have lost their place.
        c.act(document);
        gate.open();
        ASSERT_TRUE(settle(document, 120));
        // The other import may still be on its way, and a document with nothing to do could settle
        // too early, so its tracks are awaited first.
        ASSERT_TRUE(AppTest::processUntil([&] { return beside.tracks().size() == std::size_t(tracks); }, 60));
        ASSERT_TRUE(settle(beside, 120));

        EXPECT_EQ(started, held) << "no analysis started for the set after";
        EXPECT_EQ(AnalysisWorker::pendingCount(), 0u) << "the worker owes nothing";
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(cacheFolder)) ++entries;
        // One entry for each file analysed: the 2 that were under way and the other set's 12, so
        // 14.
        EXPECT_EQ(entries, std::size_t(held + tracks)) << "those under way were cached, and the other set's";
        EXPECT_EQ(countWith(beside, Track::Status::Kind::ready), std::size_t(tracks)) << "the other set went on";
    }
}
