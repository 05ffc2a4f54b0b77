#pragma once

// A private sets folder with a group holding a set and a set that follows a folder, a set at
// the top level, the library model with the top-level set loaded, and a sets sidebar over it.
#include "app/library/LibraryFixture.h"
#include "app/sidebar/SetLibraryRows.h"
#include "app/sidebar/SetsSidebar.h"
#include "app/sidebar/SetsSidebarList.h"
#include "set/SetFile.h"

#include <QTest>

#include "app/support/Screenshot.h"

struct SidebarFixture : LibraryFixture {
    FileUrl group, inner, followed, top, followedFolder;
    std::unique_ptr<SetLibraryModel> model;
    std::unique_ptr<SetsSidebar> sidebar;

    void SetUp() override {
        followedFolder = FileUrl::fromPath((home.path() / "Crates" / "Deep").string(), true);
        std::filesystem::create_directories(followedFolder.path());
        group = makeGroup("Warmups");
        inner = writeSet("Warmups/Inner.rvm");
        SetFile following;
        following.folder = SetFolder{followedFolder, {}, false};
        followed = writeSet("Warmups/Deep.rvm", following);
        top = writeSet("Top.rvm");
        setLastSet(top.path());
        model = start();
        ASSERT_NE(model->loaded(), nullptr);
        ASSERT_TRUE(model->loaded()->fileURL().isSameFile(top));
    }

    void TearDown() override { sidebar.reset(); }
    // Runs the event loop until the sets asked for are read and shown.
    void settle() { ASSERT_TRUE(settled(*model)); }

    SetsSidebar& show(QSize size = {240, 320}) {
        sidebar = std::make_unique<SetsSidebar>(*model);
        sidebar->resize(size);
        sidebar->show();
        sidebar->list()->doItemsLayout();
        return *sidebar;
    }

    static QString value(const FileUrl& url) { return SetLibraryRows::value(url); }
    QModelIndex row(const FileUrl& url) const { return sidebar->rows().indexOf(value(url)); }
    QPoint centre(const QModelIndex& index) const { return sidebar->list()->visualRect(index).center(); }
    void click(const QModelIndex& index) const {
        QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {}, centre(index));
    }
    void doubleClick(const QModelIndex& index) const {
        QTest::mouseDClick(sidebar->list()->viewport(), Qt::LeftButton, {}, centre(index));
    }
};
