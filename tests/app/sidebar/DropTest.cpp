// What the rows, the list's background and the header accept, how a drop is proposed, and what
// a drop does, with synthetic drag data (drag sessions cannot run headless).
#include "SidebarFixture.h"

#include "app/sidebar/LibraryDrag.h"
#include "app/sidebar/LibraryDrop.h"
#include "app/tracklist/FileDrop.h"
#include "app/widgets/Theme.h"

#include <QDragEnterEvent>
#include <QMimeData>

// Tests drops at two levels, both with synthetic QMimeData. Two tests build a LibraryDrop for a
// row, or for no row at all, and ask it directly: one for its proposal, the other to perform the
// drop and then watch the sets folder and the model's error. The other two send Qt drag events to
// the list's viewport and to the header, and check the answer together with which target is lit.
// The sidebar exists only after show(), and the row and item lookups go through it, so each test
// calls show() first.
struct SidebarDrop : SidebarFixture {
    enum class Kind { libraryItem, files, webLink, text, collection };
    std::unique_ptr<QMimeData> data(Kind kind) const {
        // LibraryDrag builds its own QMimeData and hands over a raw pointer, which the unique_ptr
        // takes into ownership. Returning here leaves the switch below only the kinds that fill an
        // empty object.
        if (kind == Kind::libraryItem) return std::unique_ptr<QMimeData>(LibraryDrag::mimeData({value(inner)}));
        auto made = std::make_unique<QMimeData>();
        switch (kind) {
            case Kind::files:
                // Only a URL is made; no test here writes a.flac, so the expected answers can't
                // depend on the content of an audio file.
                made->setUrls({QUrl::fromLocalFile(QString::fromStdString((home.path() / "a.flac").string()))});
                break;
            case Kind::webLink:
                made->setUrls({QUrl(QStringLiteral("https://example.org/track.mp3"))});
                break;
            case Kind::text:
                made->setText(QStringLiteral("just words"));
                break;
            case Kind::collection:
                made->setData(FileDrop::mixedInKeyPlaylist(), "1,2");
                break;
            default:
                break;
        }
        return made;
    }
    // Needs show() first. An unknown URL gives nullopt, which LibraryDrop takes as the top level,
    // so a row missing from the sidebar would be tested as the top level rather than fail here.
    std::optional<SetLibrary::Item> item(const FileUrl& url) const { return sidebar->find(value(url)); }
};

TEST_F(SidebarDrop, RowsGroupsAndTheTopLevelProposeMovesCopiesOrRefuse) {
    show();
    constexpr auto move = Qt::MoveAction, copy = Qt::CopyAction, refuse = Qt::IgnoreAction;
    struct Case {
        Kind kind;
        Qt::DropAction onSet, onGroup, onTop;
    };
    // Library items move wherever they land, while files and collection data are copied. Links and
    // text are taken by a set's row only: for webLink the expected actions are copy on the set,
    // refuse on the group and refuse at the top level.
    for (const Case& c : {Case{Kind::libraryItem, move, move, move}, Case{Kind::files, copy, copy, copy},
                          Case{Kind::collection, copy, copy, copy}, Case{Kind::webLink, copy, refuse, refuse},
                          Case{Kind::text, copy, refuse, refuse}}) {
        // The trace shows the kind as its position in the enum, so a failure under 2 is the web
        // link.
        SCOPED_TRACE(int(c.kind));
        const auto drag = data(c.kind);
        EXPECT_EQ(LibraryDrop(item(top), *model).proposal(*drag), c.onSet);
        EXPECT_EQ(LibraryDrop(item(group), *model).proposal(*drag), c.onGroup);
        EXPECT_EQ(LibraryDrop(std::nullopt, *model).proposal(*drag), c.onTop);
        // validate has to agree with the proposal: for a web link on a group the proposal is
        // IgnoreAction, so validate must return false.
        EXPECT_EQ(LibraryDrop(item(group), *model).validate(*drag), c.onGroup != refuse);
    }
}

TEST_F(SidebarDrop, HoveringLightsOnlyTargetsThatTakeTheDrag) {
    show();
    SetsSidebarList& list = *sidebar->list();
    // Sends one drag-enter and gives back the view's answer. An event that wasn't accepted still
    // holds a drop action, so a refusal is read from isAccepted() and returned as IgnoreAction.
    // The event keeps only a pointer to the drag data, which must outlive the call.
    const auto hover = [&](QWidget* target, const QPoint& at, const QMimeData& drag) {
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &drag, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &enter);
        return enter.isAccepted() ? enter.dropAction() : Qt::IgnoreAction;
    };
    const auto leave = [](QWidget* target) {
        QDragLeaveEvent left;
        QCoreApplication::sendEvent(target, &left);
    };
    const auto web = data(Kind::webLink);
    EXPECT_EQ(hover(list.viewport(), centre(row(inner)), *web), Qt::CopyAction);
    EXPECT_EQ(list.targetedRow(), row(inner));
    // No leave is sent after the hover over Inner, so the refused enter itself has to clear the
    // light left on that row.
    EXPECT_EQ(hover(list.viewport(), centre(row(group)), *web), Qt::IgnoreAction);
    EXPECT_FALSE(list.targetedRow().isValid()) << "a refused drag leaves the row unlit";

    const auto files = data(Kind::files);
    EXPECT_EQ(hover(list.viewport(), centre(row(group)), *files), Qt::CopyAction);
    EXPECT_EQ(list.targetedRow(), row(group));
    leave(list.viewport());
    EXPECT_FALSE(list.targetedRow().isValid());

    EXPECT_EQ(hover(sidebar->header(), {20, 10}, *web), Qt::IgnoreAction);
    EXPECT_FALSE(sidebar->isHeaderTargeted());
    EXPECT_EQ(hover(sidebar->header(), {20, 10}, *files), Qt::CopyAction);
    EXPECT_TRUE(sidebar->isHeaderTargeted());
    // The flag alone would not show that anything is painted, so a pixel near the corner is
    // compared too: the hover colour while targeted, the panel colour again after the leave.
    EXPECT_EQ(sidebar->header()->grab().toImage().pixelColor(4, 4).rgb(), Theme::controlHover.rgb());
    leave(sidebar->header());
    EXPECT_FALSE(sidebar->isHeaderTargeted());
    EXPECT_EQ(sidebar->header()->grab().toImage().pixelColor(4, 4).rgb(), Theme::panel.rgb());
}

TEST_F(SidebarDrop, DroppedRowsMoveAndTheLoadedSetFromOutsideIsCopied) {
    show();
    // A set row dropped on a set at the top level moves next to it.
    std::unique_ptr<QMimeData> drag(LibraryDrag::mimeData({value(inner)}));
    // The dragged set takes the place of a sibling of the target: Warmups/Inner.rvm dropped on
    // Top.rvm becomes Inner.rvm. The result is awaited in the event loop, not expected as soon as
    // perform returns.
    EXPECT_TRUE(LibraryDrop(item(top), *model).perform(*drag));
    ASSERT_TRUE(AppTest::processUntil([&] { return std::filesystem::exists(path("Inner.rvm")); }));
    EXPECT_FALSE(std::filesystem::exists(inner.path()));
    EXPECT_TRUE(SetFile::decode(Files::readAll(top.path())).entries.empty()) << "nothing is added to the target";

    // A web link is taken on a set's row but adds nothing.
    const auto link = data(Kind::webLink);
    EXPECT_TRUE(LibraryDrop(item(top), *model).perform(*link));
    // There is no event to wait for when nothing should happen, so the loop runs for a fixed short
    // time to let a late change or error show.
    AppTest::processFor(0.1);
    EXPECT_TRUE(SetFile::decode(Files::readAll(top.path())).entries.empty());
    EXPECT_FALSE(model->error());

    // A group dropped on its own set: refused by the library with its message.
    drag.reset(LibraryDrag::mimeData({value(group)}));
    // The result of perform is not what counts here; the refusal is read from the model's error.
    // The target lies inside Warmups, so moving next to it would put Warmups into itself.
    LibraryDrop(item(followed), *model).perform(*drag);
    ASSERT_TRUE(AppTest::processUntil([&] { return model->error().has_value(); }));
    EXPECT_EQ(*model->error(), "A group can't go inside itself.");

    // The loaded set from elsewhere: a copy in the group, which the loaded document follows.
    const auto outside = home.path() / "Elsewhere" / "Gig.rvm";
    std::filesystem::create_directories(outside.parent_path());
    Files::writeAtomically(outside, SetFile{}.encoded());
    model->load(FileUrl::fromPath(outside.string()), false);
    settle();
    // Row 0 is the loaded set only because that set lies outside the sets folder; before the load
    // it was Warmups. The load must therefore have settled before this index is taken.
    drag.reset(sidebar->rows().mimeData({sidebar->rows().index(0, 0)}));
    LibraryDrop(item(group), *model).perform(*drag);
    ASSERT_TRUE(AppTest::processUntil([&] { return model->loaded()->fileURL().isSameFile(url("Warmups/Gig.rvm")); }));
    EXPECT_TRUE(std::filesystem::exists(path("Warmups/Gig.rvm")));
    EXPECT_TRUE(std::filesystem::exists(outside)) << "the outside file stays";
}

TEST_F(SidebarDrop, ADropOnTheViewsIsRefusedOrTakenWithItsProposedAction) {
    show();
    SetsSidebarList& list = *sidebar->list();
    const auto drop = [&](QWidget* target, const QPoint& at, const QMimeData& data) {
        // As a drag session does: the drag enters where it is then dropped.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent event(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
    };
    // A web link on a group or the header: refused, and nothing changes.
    const auto web = data(Kind::webLink);
    EXPECT_EQ(drop(list.viewport(), centre(row(group)), *web), Qt::IgnoreAction);
    EXPECT_EQ(drop(sidebar->header(), {20, 10}, *web), Qt::IgnoreAction);
    EXPECT_FALSE(list.targetedRow().isValid()) << "a drop unlights its row";

    // A set row dropped on a set at the top level moves next to it.
    std::unique_ptr<QMimeData> drag(LibraryDrag::mimeData({value(inner)}));
    // The action answered to the drag source must match what happens on disk: a move, after which
    // Warmups no longer holds the set.
    EXPECT_EQ(drop(list.viewport(), centre(row(top)), *drag), Qt::MoveAction);
    ASSERT_TRUE(AppTest::processUntil([&] { return std::filesystem::exists(path("Inner.rvm")); }));
    EXPECT_FALSE(std::filesystem::exists(inner.path()));
}
