// Tracks added to a set that is not open against another program at the worst moment: its save
// renamed in right before the add's own rename (fixtures/FileRaces.h).
#include "../LibraryFixture.h"
#include "app/document/set/SetFileFixture.h"
#include "fixtures/FileRaces.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using LibraryAddRace = LibraryFixture;

std::vector<FileUrl> filesOf(const SetFile& set) {
    std::vector<FileUrl> files;
    for (const SetEntry& entry : set.entries) files.push_back(entry.file);
    return files;
}

}  // namespace

// The add is written beside the main thread, and only over the file it read: another program's
// version saved right before the add's rename is read again and added to, never written over.
TEST_F(LibraryAddRace, AnAddToAClosedSetKeepsAVersionSavedAtTheLastMoment) {
    setLastSet(writeSet("Loaded.rvm").path());
    SetFile first;
    first.entries = {DocumentFixture::entry(FileUrl::fromPath("/Audio/a.wav"))};
    const FileUrl closed = writeSet("Closed.rvm", first);
    const auto model = start();
    ASSERT_FALSE(model->loaded()->fileURL().isSameFile(closed));

    SetFile theirs = first;
    theirs.bpm = 128;
    theirs.entries.push_back(DocumentFixture::entry(FileUrl::fromPath("/Audio/b.wav")));
    std::atomic<int> onMainThread = -1;
    FileRaces::atLastMoment(closed.path(), [&] {
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread() ? 1 : 0;
        SetFileFixture::renameIn(closed.path(), theirs.encoded());
    });
    const FileUrl added = FileUrl::fromPath("/Audio/c.wav");
    model->addTracks({added}, closed);
    ASSERT_TRUE(AppTest::processUntil(
        [&] { return FileRaces::lastMomentCame() && SetFile::decode(Files::readAll(closed.path())).entries.size() == 3; }, 30));
    EXPECT_EQ(onMainThread, 0) << "the add was written on the main thread";
    const SetFile written = SetFile::decode(Files::readAll(closed.path()));
    EXPECT_EQ(written.bpm, 128.0) << "the other program's version was written over";
    std::vector<FileUrl> expected = filesOf(theirs);
    expected.push_back(added);
    EXPECT_EQ(filesOf(written), expected);
    AppTest::processFor(0.1);
    EXPECT_FALSE(model->error());
    model->closeAll();
}
