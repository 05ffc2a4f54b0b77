// Adding a found track to a set that is not open goes through the set library, which appends
// it to the set file or asks about a duplicate.
#include "SearchFixture.h"

#include "set/SetFile.h"

namespace {

std::vector<FileUrl> files(const FileUrl& set) {
    std::vector<FileUrl> found;
    for (const SetEntry& entry : SetFile::decode(Files::readAll(set.path())).entries) found.push_back(entry.file);
    return found;
}

}  // namespace

struct SearchAddToSet : SearchFixture {};

TEST_F(SearchAddToSet, AddingToAClosedSetAppendsToItsFile) {
    indexed();
    ASSERT_FALSE(library->browsed() && library->browsed()->fileURL().isSameFile(peak));
    ASSERT_FALSE(item("Beta").isIn(peak));
    search->add(item("Beta"), peak);
    EXPECT_TRUE(item("Beta").isIn(peak)) << "the set is recorded at once";
    ASSERT_TRUE(AppTest::processUntil([&] { return files(peak).size() == 3; }));
    EXPECT_TRUE(files(peak)[2].isSameFile(beta));
    EXPECT_FALSE(library->pendingAdd());
}

TEST_F(SearchAddToSet, AddingADuplicateToAClosedSetAsks) {
    indexed();
    search->add(item("untitled tune"), peak);
    ASSERT_TRUE(AppTest::processUntil([&] { return library->pendingAdd().has_value(); }));
    EXPECT_TRUE(library->pendingAdd()->set.isSameFile(peak));
    EXPECT_EQ(library->pendingAdd()->pending.duplicates.size(), 1u);
    EXPECT_EQ(files(peak).size(), 2u);
}
