// The note of what the end of a run kept, for the next start to say: in the first folder that
// can take it, read back in order and removed once read; a note that is none says nothing.
#include "app/document/KeptChanges.h"
#include "fixtures/TempDir.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

TEST(KeptChanges, WhatWasNotedIsSaidOnceInOrderFromWhereverItCouldBeWritten) {
    const Fixtures::TempDir dir;
    const fs::path data = dir.path() / "data" / "Ravelmint";
    const fs::path runtime = dir.path() / "runtime" / "Ravelmint";
    const KeptChanges::Places places{{data, runtime}};
    const KeptChanges::Said friday{QStringLiteral("A set could not be saved"), QStringLiteral("kept as “Friday (edited here)”")};
    const KeptChanges::Said saturday{QStringLiteral("A set could not be saved"), QStringLiteral("kept as /run/Saturday.rvm")};

    KeptChanges::record(friday, places);
    KeptChanges::record(saturday, places);
    EXPECT_TRUE(fs::exists(data / "kept-changes.json"));
    EXPECT_EQ(KeptChanges::take(places), (std::vector<KeptChanges::Said>{friday, saturday}));
    EXPECT_TRUE(KeptChanges::take(places).empty()) << "said twice";

    // The data folder cannot be made (a file where it would go): the runtime folder takes it.
    fs::remove_all(data.parent_path());
    Files::writeAtomically(data.parent_path(), "not a folder");
    KeptChanges::record(friday, places);
    EXPECT_TRUE(fs::exists(runtime / "kept-changes.json"));
    EXPECT_EQ(KeptChanges::take(places), std::vector<KeptChanges::Said>{friday});
    fs::remove(data.parent_path());

    // Notes that are none: nothing said, and gone.
    for (const std::string& bytes : {std::string("{\"title\": "), std::string("[1, 2, \"x\"]"),
                                     "[{\"title\": \"" + std::string(2 << 20, 'x') + "\"}]"}) {
        fs::create_directories(data);
        Files::writeAtomically(data / "kept-changes.json", bytes);
        EXPECT_TRUE(KeptChanges::take(places).empty());
        EXPECT_FALSE(fs::exists(data / "kept-changes.json"));
    }
}
