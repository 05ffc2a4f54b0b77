// The sidebar's rows over the library: the tree, the loaded markers, the row of a loaded set
// from outside the sets folder, and what a dragged row carries.
#include "SidebarFixture.h"

#include "app/sidebar/LibraryDrag.h"

#include <QMimeData>

// Checks the item model behind the sidebar without building any view. Each test reads rows by
// index or by value and compares labels, tooltips and drag data with the library on disk that the
// fixture made. Loading a set from outside the sets folder adds a first row, which shifts the
// top-level rows, so indexes are looked up after such a change.
struct SidebarRows : SidebarFixture {
    std::unique_ptr<SetLibraryRows> rows;
    // The base has to run first, because it creates the model that the rows refer to. As a member
    // of the derived struct, rows is also destroyed before that model.
    void SetUp() override {
        SidebarFixture::SetUp();
        rows = std::make_unique<SetLibraryRows>(*model);
    }
    // Reads direct children only; the default invalid index stands for the top level.
    std::vector<QString> names(const QModelIndex& parent = {}) const {
        std::vector<QString> found;
        for (int i = 0; i < rows->rowCount(parent); ++i) found.push_back(rows->label(rows->index(i, 0, parent)).name);
        return found;
    }
    FileUrl loadOutside() {
        const auto file = home.path() / "Elsewhere" / "Outside.rvm";
        std::filesystem::create_directories(file.parent_path());
        Files::writeAtomically(file, SetFile{}.encoded());
        model->load(FileUrl::fromPath(file.string()), false);
        settle();
        return FileUrl::fromPath(file.string());
    }
};

TEST_F(SidebarRows, ShowTheTreeWithTheLoadedMarker) {
    // Groups come before sets: by name alone Top would precede Warmups, just as Deep precedes
    // Inner inside the group.
    EXPECT_EQ(names(), (std::vector<QString>{"Warmups", "Top"}));
    const QModelIndex warmups = rows->index(0, 0);
    EXPECT_EQ(names(warmups), (std::vector<QString>{"Deep", "Inner"}));
    EXPECT_EQ(rows->parent(rows->index(1, 0, warmups)), warmups);
    EXPECT_TRUE(rows->label(warmups).isGroup);
    EXPECT_TRUE(rows->label(rows->indexOf(value(top))).isLoaded);
    EXPECT_FALSE(rows->label(rows->indexOf(value(inner))).isLoaded);
    const QModelIndex deep = rows->indexOf(value(followed));
    EXPECT_EQ(rows->data(deep, Qt::ToolTipRole).toString(),
              "Follows " + QString::fromStdString(followedFolder.path()));
    EXPECT_FALSE(rows->data(warmups, Qt::ToolTipRole).isValid()) << "no tooltip";

    // After the loaded set moves into the group, the marker shows there.
    model->move({top}, group);
    // The set's value derives from its URL, so after the move it has to be looked up under
    // Warmups/Top.rvm.
    const QModelIndex moved = rows->indexOf(value(url("Warmups/Top.rvm")));
    ASSERT_TRUE(moved.isValid());
    EXPECT_TRUE(rows->label(moved).isLoaded);
}

TEST_F(SidebarRows, ALoadedSetFromOutsideComesFirstInItalics) {
    EXPECT_FALSE(rows->isLoadedRow(rows->index(0, 0)));
    loadOutside();
    const QModelIndex first = rows->index(0, 0);
    EXPECT_TRUE(rows->isLoadedRow(first));
    // This row is identified by a fixed value instead of a path, which keeps it apart from the
    // library's own rows.
    EXPECT_EQ(rows->value(first), SetLibraryModel::loadedSet);
    EXPECT_EQ(rows->label(first), (SetLabel{"Outside", false, std::nullopt, true}));
    EXPECT_FALSE(rows->item(first)) << "no library item stands behind it";
    EXPECT_EQ(names(), (std::vector<QString>{"Outside", "Warmups", "Top"}));
    // Top was loaded by the fixture, so this shows that the marker left it when the outside set
    // was loaded.
    EXPECT_FALSE(rows->label(rows->indexOf(value(top))).isLoaded);
}

TEST_F(SidebarRows, ADraggedRowCarriesTheLibraryTypeAndItsURL) {
    loadOutside();
    struct Case {
        QModelIndex row;
        QUrl url;
    };
    for (const Case& c : {Case{rows->indexOf(value(inner)), QUrl::fromLocalFile(QString::fromStdString(inner.standardizedPath()))},
                          Case{rows->indexOf(value(group)), QUrl::fromLocalFile(QString::fromStdString(group.standardizedPath()))},
                          Case{rows->index(0, 0), QUrl(QStringLiteral("ravelmint:loaded-set"))}}) {
        SCOPED_TRACE(c.url.toString().toStdString());
        const std::unique_ptr<QMimeData> data(rows->mimeData({c.row}));
        ASSERT_TRUE(data);
        EXPECT_TRUE(data->hasFormat("application/x-ravelmint-library-item"));
        // The custom format is only a mark that tells library drags from other URL drags; what is
        // dragged is named by the URL list.
        EXPECT_TRUE(data->data("application/x-ravelmint-library-item").isEmpty());
        EXPECT_EQ(data->urls(), QList<QUrl>{c.url});
        EXPECT_TRUE(rows->flags(c.row) & Qt::ItemIsDragEnabled);
    }
}
