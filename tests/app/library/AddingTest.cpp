// Adding tracks to sets, open or closed, the duplicates question and its queue, and what drops
// on the sets sidebar do to the sets folder.
#include "LibraryFixture.h"

#include "app/support/MainThreadProbe.h"
#include "core/tags/TagBytes.h"
#include "fixtures/InPlaceWriter.h"
#include "set/SetFile.h"
#include "tags/DARUrav.h"

#include <QUrl>

// Gives each test a running model with one open set, `loadedSet`, and one closed set, `closed`,
// that holds just alpha. The difference matters throughout: tracks for a closed set are written to
// its file, which entries() reads back, while tracks for an open set go through its document and
// reach the file later.
struct LibraryAdding : LibraryFixture {
    FileUrl loadedSet, closed;
    FileUrl alpha, beta, gamma, alphaCopy;
    std::unique_ptr<SetLibraryModel> model;

    // A tagged FLAC file (tags only) below the home's "Audio" folder.
    FileUrl audio(const std::string& name, std::initializer_list<std::string_view> comments) {
        using namespace TagBytes;
        const auto file = home.path() / "Audio" / name;
        // `name` may hold a subfolder, as in "copy/a2.flac", so the parent of the final path is
        // created, not just "Audio".
        std::filesystem::create_directories(file.parent_path());
        writeFile(file, bytes("fLaC") + flacBlock(4, vorbisBody(comments), true));
        return FileUrl::fromPath(file.string());
    }
    static SetFile setOf(std::initializer_list<FileUrl> files) {
        SetFile file;
        for (const FileUrl& each : files) file.entries.push_back(DocumentFixture::entry(each));
        return file;
    }

    void SetUp() override {
        alpha = audio("a.flac", {"TITLE=Alpha", "ARTIST=Ann"});
        beta = audio("b.flac", {"TITLE=Beta", "ARTIST=Bob"});
        gamma = audio("c.flac", {"TITLE=Gamma", "ARTIST=Cid"});
        // The same song as a.flac under another file.
        alphaCopy = audio("copy/a2.flac", {"TITLE=alpha", "ARTIST= ANN "});
        loadedSet = writeSet("Loaded.rvm");
        closed = writeSet("Closed.rvm", setOf({alpha}));
        // Has to be stored before the model is made: the model restores this set at its start,
        // which is what leaves `closed` closed.
        setLastSet(loadedSet.path());
        // The fixtures hold tags but no audio: their tags are read without the header probe.
        SetLibraryModel::Setup made = setup();
        // Wraps the fixture's document setup and replaces the tag reader alone. The duration is
        // given as 0, since the files have no audio to measure.
        made.documentSetup = [this] {
            SetDocument::Setup document = documentSetup();
            document.readTags = [](const FileUrl& file) { return AnalysisPipeline::TagsAndDuration{DARUrav::read(file), 0}; };
            return document;
        };
        model = std::make_unique<SetLibraryModel>(made);
        ASSERT_TRUE(settled(*model));
        ASSERT_NE(model->loaded(), nullptr);
        ASSERT_TRUE(model->loaded()->fileURL().isSameFile(loadedSet));
    }

    // Reads the paths from the file on disk, in set order, and not from the model or a document.
    // For an open set it can therefore lag behind what the document holds.
    std::vector<std::string> entries(const FileUrl& set) const {
        std::vector<std::string> found;
        for (const SetEntry& entry : SetFile::decode(Files::readAll(set.path())).entries) found.push_back(entry.file.path());
        return found;
    }
    static QUrl qurl(const FileUrl& file) { return QUrl::fromLocalFile(QString::fromStdString(file.path())); }
    // Walks the model's tree with a stack of child lists and returns a copy of the match. An
    // unlisted file gives nullopt, which drop() takes as the top level, so a test that writes a
    // set or group after SetUp has to wait with listed() before it passes item() to drop().
    // `closed` is there from the start and needs no such wait.
    std::optional<SetLibrary::Item> item(const FileUrl& url) const {
        std::vector<const std::vector<SetLibrary::Item>*> pending{&model->items()};
        while (!pending.empty()) {
            const auto* items = pending.back();
            pending.pop_back();
            for (const SetLibrary::Item& each : *items) {
                if (each.url.isSameFile(url)) return each;
                if (each.children) pending.push_back(&*each.children);
            }
        }
        return std::nullopt;
    }
    // Waits for the folder watcher to list `url`.
    bool listed(const FileUrl& url) const {
        return AppTest::processUntil([&] { return item(url).has_value(); });
    }
    bool waitForEntries(const FileUrl& set, std::size_t count) {
        // Ends as soon as the count is met, so it cannot show that a further entry arrives
        // afterwards.
        return AppTest::processUntil([&] { return entries(set).size() == count; });
    }
};

TEST_F(LibraryAdding, NewSongsAreAppendedToAClosedSetWithoutAQuestion) {
    // "new.flac" is never created. The set ends with alpha and the three added files, four
    // entries, and the new ones keep the order they were passed in.
    model->addTracks({beta, gamma, alphaCopy.deletingLastPathComponent().appending("new.flac")}, closed);
    // The unreadable third file still counts as a song of its own (by its file name).
    ASSERT_TRUE(waitForEntries(closed, 4));
    EXPECT_EQ(entries(closed)[1], beta.path());
    EXPECT_EQ(entries(closed)[2], gamma.path());
    EXPECT_FALSE(model->pendingAdd());
    EXPECT_FALSE(model->error());
}

// alphaCopy has another path than alpha, but its tags "alpha" and " ANN " match "Alpha" and "Ann"
// once case and outer spaces are ignored. So of the two files added, the first is the duplicate
// and beta is new.
TEST_F(LibraryAdding, DuplicatesWaitForTheAnswer) {
    struct Case {
        const char* answer;
        std::size_t added;
    };
    for (const Case& c : {Case{"Skip Duplicates", 1}, Case{"Add All", 2}, Case{"Cancel", 0}}) {
        SCOPED_TRACE(c.answer);
        // Each answer gets a set of its own, so each case starts from one entry: skipping ends at
        // 2, adding all at 3 and cancelling at 1.
        const FileUrl set = writeSet(std::string(c.answer) + ".rvm", setOf({alpha}));
        model->addTracks({alphaCopy, beta}, set);
        ASSERT_TRUE(AppTest::processUntil([&] { return model->pendingAdd().has_value(); }));
        // Refers to the question held by the model, so it must not be read once the answer has
        // cleared it.
        const auto& pending = *model->pendingAdd();
        EXPECT_TRUE(pending.set.isSameFile(set));
        ASSERT_EQ(pending.pending.tracks.size(), 2u);
        EXPECT_EQ(pending.pending.duplicates, (std::set<Uuid>{pending.pending.tracks[0].id()}));
        EXPECT_EQ(pending.pending.inSet(), 1u) << "a copy of the set's track";
        EXPECT_EQ(pending.pending.tracks[1].tags.title, "Beta") << "tags are read for the question";
        EXPECT_FALSE(pending.pending.index);
        EXPECT_EQ(entries(set).size(), 1u) << "nothing is written before the answer";

        // Wrapped in std::string because comparing two `const char*` would compare addresses.
        // Cancelling means clearing the question; resolveAdd(true) leaves the duplicates out and
        // resolveAdd(false) adds them too.
        if (c.answer == std::string("Cancel"))
            model->setPendingAdd(std::nullopt);
        else
            model->resolveAdd(c.answer == std::string("Skip Duplicates"));
        EXPECT_FALSE(model->pendingAdd());
        EXPECT_TRUE(waitForEntries(set, 1 + c.added));
        // After Cancel the count is 1 from the start, so the wait above returns at once. This
        // extra time lets an unwanted write show up before the entries are counted again.
        AppTest::processFor(0.1);
        EXPECT_EQ(entries(set).size(), 1 + c.added);
    }
}

TEST_F(LibraryAdding, AFileTwiceInOneAddIsADuplicateButNotOneOfTheSet) {
    model->addTracks({beta, beta}, closed);
    ASSERT_TRUE(AppTest::processUntil([&] { return model->pendingAdd().has_value(); }));
    const auto& pending = model->pendingAdd()->pending;
    // The first beta counts as new and the second as its duplicate. The set holds alpha alone, so
    // the duplicate is a repeat within the add and inSet() stays 0.
    EXPECT_EQ(pending.duplicates, (std::set<Uuid>{pending.tracks[1].id()}));
    EXPECT_EQ(pending.repeats, pending.duplicates);
    EXPECT_EQ(pending.inSet(), 0u);
}

TEST_F(LibraryAdding, ASecondQuestionWaitsForTheFirst) {
    // Holds beta, so that adding beta to it raises a question as well.
    const FileUrl other = writeSet("Other.rvm", setOf({beta}));
    model->addTracks({alphaCopy}, closed);
    ASSERT_TRUE(AppTest::processUntil([&] { return model->pendingAdd().has_value(); }));
    model->addTracks({beta}, other);
    // queuedAdds() counts the questions waiting behind the shown one: 1 here, and 0 once the
    // second has moved up.
    ASSERT_TRUE(AppTest::processUntil([&] { return model->queuedAdds() == 1; }));
    EXPECT_TRUE(model->pendingAdd()->set.isSameFile(closed)) << "the first question stays";

    // Adds the duplicate as well, so `closed` grows from one entry to two.
    model->resolveAdd(false);
    EXPECT_TRUE(waitForEntries(closed, 2));
    ASSERT_TRUE(model->pendingAdd());
    EXPECT_TRUE(model->pendingAdd()->set.isSameFile(other)) << "the second question follows";
    EXPECT_EQ(model->queuedAdds(), 0u);
    model->setPendingAdd(std::nullopt);
    EXPECT_FALSE(model->pendingAdd());
    EXPECT_EQ(entries(other).size(), 1u);
}

TEST_F(LibraryAdding, AnOpenSetImportsTheFilesItself) {
    SetDocument& document = *model->loaded();
    model->addTracks({beta, gamma}, loadedSet);
    // Waits on the document's tracks and not on the file, because an open set takes the files in
    // through its document.
    ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 2; }));
    EXPECT_TRUE(entries(loadedSet).empty()) << "the document writes its file itself, later";
}

TEST_F(LibraryAdding, ASetOpenedBeforeTheAnswerGetsTheFilesThroughItsDocument) {
    model->addTracks({alphaCopy, beta}, closed);
    ASSERT_TRUE(AppTest::processUntil([&] { return model->pendingAdd().has_value(); }));
    model->browse(closed);
    ASSERT_TRUE(settled(*model));
    SetDocument* document = model->browsed();
    ASSERT_TRUE(document && document->fileURL().isSameFile(closed));

    // Whether the set is open is decided at the answer, not when the add was asked for: it was
    // closed then and is browsed now. Skipping the duplicate leaves alpha and beta, with beta at
    // index 1.
    model->resolveAdd(true);
    ASSERT_TRUE(AppTest::processUntil([&] { return document->tracks().size() == 2; }));
    EXPECT_EQ(document->tracks()[1].entry.file, beta);
    // The document saves it; the model wrote nothing its next save would take back.
    EXPECT_EQ(entries(closed).size(), 1u);
}

TEST_F(LibraryAdding, AnUnreadableSetSetsTheErrorAndAddsNothing) {
    SetFile future;
    // A set file with this version is refused even though it is otherwise well formed; the second
    // case is cut off after its first brace.
    future.version = 2;
    for (const auto& [name, contents] : {std::pair{"Future.rvm", future.encoded()}, std::pair{"Broken.rvm", std::string("{")}}) {
        SCOPED_TRACE(name);
        Files::writeAtomically(path(name), contents);
        // Clears the error of the case before; left in place, it would end the wait below at once.
        model->setError(std::nullopt);
        model->addTracks({beta}, url(name));
        EXPECT_TRUE(AppTest::processUntil([&] { return model->error().has_value(); }, 30));
        AppTest::processFor(0.05);
        // Compares the whole contents, since a set that could not be read must not be rewritten in
        // any form.
        EXPECT_EQ(Files::readAll(path(name)), contents);
    }
}

TEST_F(LibraryAdding, AFolderDroppedOnASetAddsItsAudioInNaturalOrder) {
    const auto folder = home.path() / "Crate";
    for (const char* name : {"track 10.flac", "track 2.flac", "sub/track 1.flac", ".hidden.flac", "notes.txt"}) {
        std::filesystem::create_directories((folder / name).parent_path());
        // The files are empty, so they have no tags and count as songs by their file names. Those
        // names differ, so no duplicates question holds up the add.
        Files::writeAtomically(folder / name, "");
    }
    EXPECT_TRUE(model->drop({qurl(FileUrl::fromPath(folder.string(), true))}, item(closed)));
    // Alpha plus three files: the hidden one and the text file are left out. Numbers are compared
    // by value, so "track 2" comes before "track 10", which a plain character order would reverse.
    ASSERT_TRUE(waitForEntries(closed, 4));
    const auto added = entries(closed);
    EXPECT_EQ(std::vector<std::string>(added.begin() + 1, added.end()),
              (std::vector<std::string>{(folder / "sub/track 1.flac").string(), (folder / "track 2.flac").string(),
                                        (folder / "track 10.flac").string()}));
}

TEST_F(LibraryAdding, APlaylistDroppedOnASetSaysWhatItLeftOut) {
    const auto list = home.path() / "Gone.m3u";
    Files::writeAtomically(list, "/gone/a.mp3\n" + beta.path() + "\n");
    std::vector<ImportReport> reports;
    // drop() returns true for a drop it takes on, before the files are read; what was left out
    // comes later through this signal.
    QObject::connect(model.get(), &SetLibraryModel::importReported, [&](const ImportReport& report) { reports.push_back(report); });
    EXPECT_TRUE(model->drop({qurl(FileUrl::fromPath(list.string()))}, item(closed)));
    ASSERT_TRUE(waitForEntries(closed, 2)) << "the track that is there is added";
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].title(), QStringLiteral("Some tracks were left out"));
    EXPECT_TRUE(reports[0].message().startsWith(QStringLiteral("“Gone.m3u”: 1 of its 2 tracks was left out."))) << reports[0].message().toStdString();

    // A folder without audio adds nothing and says so.
    std::filesystem::create_directories(home.path() / "Empty");
    // Accepted like the folder with audio: that there is nothing to add is learned from the second
    // report, not from the return value.
    EXPECT_TRUE(model->drop({qurl(FileUrl::fromPath((home.path() / "Empty").string(), true))}, item(closed)));
    ASSERT_TRUE(AppTest::processUntil([&] { return reports.size() == 2; }, 30));
    EXPECT_EQ(reports[1].title(), QStringLiteral("Nothing to import"));
    EXPECT_EQ(reports[1].message(), QStringLiteral("“Empty” holds no audio files."));
    EXPECT_EQ(entries(closed).size(), 2u);
}

TEST_F(LibraryAdding, FoldersDroppedOnAGroupBecomeFollowingSets) {
    const FileUrl group = makeGroup("Group");
    const auto house = home.path() / "House";
    const auto techno = home.path() / "Techno";
    std::filesystem::create_directories(house);
    std::filesystem::create_directories(techno);
    // Waiting for the set inside the group also ensures that the group itself is listed, which
    // item(group) below relies on.
    ASSERT_TRUE(listed(writeSet("Group/House.rvm")));

    // Beta is passed over without making the drop fail, because the two folders can be used.
    EXPECT_TRUE(model->drop({qurl(FileUrl::fromPath(house.string(), true)), qurl(FileUrl::fromPath(techno.string(), true)),
                             qurl(beta)},
                            item(group)));
    // "House.rvm" is taken, so the new set gets the next free name and the old one stays. The
    // files are checked straight after drop(), without a wait, so they have to exist when it
    // returns.
    EXPECT_EQ(names(path("Group")), (std::vector<std::string>{"House 2.rvm", "House.rvm", "Techno.rvm"}));
    for (const auto& [name, followed] : {std::pair{"Group/House 2.rvm", house}, std::pair{"Group/Techno.rvm", techno}}) {
        const SetFile made = SetFile::decode(Files::readAll(path(name)));
        ASSERT_TRUE(made.folder) << name;
        EXPECT_TRUE(made.folder->url.isSameFile(FileUrl::fromPath(followed.string(), true))) << name;
    }
    ASSERT_TRUE(settled(*model));
    ASSERT_NE(model->browsed(), nullptr);
    EXPECT_TRUE(model->browsed()->fileURL().isSameFile(url("Group/Techno.rvm"))) << "the last one is browsed";
}

TEST_F(LibraryAdding, AudioFilesOnAGroupOrTheTopLevelChangeNothing) {
    const FileUrl group = makeGroup("Group");
    ASSERT_TRUE(listed(group));
    const auto before = names(folder.path());
    // Neither a local audio file nor a web address can become a set here, so the drop is refused
    // with false. An empty drop is refused too, even on a set.
    EXPECT_FALSE(model->drop({qurl(beta), QUrl(QStringLiteral("https://example.org/x.mp3"))}, item(group)));
    EXPECT_FALSE(model->drop({qurl(beta)}, std::nullopt));
    EXPECT_FALSE(model->drop({}, item(closed)));
    // Checks the top level and the group separately, as a set made by mistake could appear in
    // either.
    EXPECT_EQ(names(folder.path()), before);
    EXPECT_TRUE(names(path("Group")).empty());
    EXPECT_FALSE(model->error());
}

TEST_F(LibraryAdding, LibraryEntriesMoveButAudioInsideTheSetsFolderIsAdded) {
    writeSet("Group/Target.rvm");
    const FileUrl moving = writeSet("Moving.rvm");
    // Below the sets folder, unlike the files made by audio(), so its location alone would suggest
    // an entry of the library.
    const auto inside = path("Audio/inside.flac");
    std::filesystem::create_directories(inside.parent_path());
    std::filesystem::copy_file(beta.path(), inside);
    ASSERT_TRUE(listed(url("Group/Target.rvm")));
    ASSERT_TRUE(listed(moving));

    const FileUrl insideUrl = FileUrl::fromPath(inside.string());
    // One drop is split by kind: the set file is moved into the target's group, and the audio file
    // is added to the target.
    EXPECT_TRUE(model->drop({qurl(moving), qurl(insideUrl)}, item(url("Group/Target.rvm"))));
    EXPECT_TRUE(std::filesystem::exists(path("Group/Moving.rvm"))) << "the set moves next to the target";
    EXPECT_FALSE(std::filesystem::exists(moving.path()));
    ASSERT_TRUE(waitForEntries(url("Group/Target.rvm"), 1));
    EXPECT_EQ(entries(url("Group/Target.rvm"))[0], inside.string()) << "the audio file stays where it is";
    EXPECT_TRUE(std::filesystem::exists(inside));
    EXPECT_TRUE(entries(url("Group/Moving.rvm")).empty()) << "nothing is added to the moved set";
}

// A closed set that another program is writing in place as tracks are added to it: the add
// reads it beside the main thread, whose event loop turns all along, waits until it is whole
// (never calling it unreadable) and adds to that version.
TEST_F(LibraryAdding, AnAddWaitsForAClosedSetBeingWrittenAndAddsToTheWholeFile) {
    // Differs from what `closed` holds now in both tracks and tempo. An add based on the old
    // version would end with alpha and beta and without the 128.
    SetFile theirs = setOf({alpha, gamma});
    theirs.bpm = 128;
    // Started before the writer and the add, so that its longest stall covers the whole wait for
    // the file.
    AppTest::MainThreadProbe probe;
    {
        const Fixtures::InPlaceWriter writer(closed.path(), theirs.encoded(), 20, 0.1);
        model->addTracks({beta}, closed);
        ASSERT_TRUE(AppTest::processUntil([&] { return writer.written(); }, 30));
    }
    // entries() decodes whatever is on disk, so this polling starts after the writer has finished
    // and not while the file is partial.
    ASSERT_TRUE(waitForEntries(closed, 3));
    EXPECT_LT(probe.longest(), AppTest::longestStallSeconds);
    // The message is evaluated just when the check fails, so the error is read only if there is
    // one.
    EXPECT_FALSE(model->error()) << model->error()->toStdString();
    const SetFile written = SetFile::decode(Files::readAll(closed.path()));
    EXPECT_EQ(written.bpm, 128.0) << "the other program's version is added to";
    EXPECT_EQ(entries(closed), (std::vector<std::string>{alpha.path(), gamma.path(), beta.path()}));
}
