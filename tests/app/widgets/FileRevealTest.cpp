/*
 * Checks both ways `FileReveal::showItems` can make files visible: a `ShowItems` call to the file
 * manager on the D-Bus connection it is given, and, where no file manager answers, opening the
 * folders that hold the files. A fake file manager and a fake handler for file URLs record what
 * reaches them. Each test has its own bus, and since the recorders live on the test's thread, the
 * calls arrive while the event loop is being run.
 */
#include "app/widgets/FileReveal.h"

#include "app/support/AppTestSupport.h"
#include "app/support/PrivateBus.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// A session bus of the test's own, so no real file manager is reached or started.
class PrivateSessionBus {
public:
    // A new connection to the bus under `name` (Qt's name for the connection).
    QDBusConnection connect(const QString& name) const { return QDBusConnection::connectToBus(bus_.address(), name); }
    const QString& address() const { return bus_.address(); }

private:
    AppTest::PrivateBus bus_{QStringLiteral("session")};
};

}  // namespace

// The file manager's side of the call: records what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry per call in both lists, so the same index belongs to the same call.
    std::vector<QStringList> shown;
    std::vector<QString> startupIDs;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupID) {
        shown.push_back(uris);
        startupIDs.push_back(startupID);
    }
};

// Takes the place of the desktop's URL handling for file URLs.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
    // The handler is registered for the whole process and called by slot name, so `open` must stay
    // a slot, and the destructor must unregister it before the object is gone.
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

namespace {

// Three files in two folders, the first with a space in its name: this covers both the escaping of
// URIs and the merging of folders.
const QList<QUrl> files = {QUrl::fromLocalFile(QStringLiteral("/music/a b.flac")), QUrl::fromLocalFile(QStringLiteral("/music/c.mp3")),
                           QUrl::fromLocalFile(QStringLiteral("/other/d.wav"))};

}  // namespace

TEST(FileReveal, TheFileManagerOnTheSessionBusShowsTheFiles) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection service = bus.connect(QStringLiteral("file-manager"));
    ASSERT_TRUE(service.isConnected());
    FakeFileManager manager;
    // The object and the service name must both be registered before `showItems` runs, or the call
    // finds no file manager and takes the folder route.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    OpenedUrls opened;

    FileReveal::showItems(files, bus.connect(QStringLiteral("application")));
    ASSERT_TRUE(AppTest::processUntil([&] { return !manager.shown.empty(); }));
    EXPECT_EQ(manager.shown.front(), (QStringList{QStringLiteral("file:///music/a%20b.flac"), QStringLiteral("file:///music/c.mp3"),
                                                  QStringLiteral("file:///other/d.wav")}));
    EXPECT_EQ(manager.startupIDs.front(), QString());
    // A folder opened by mistake might come only after the call was recorded, so events run a
    // little longer before the check.
    AppTest::processFor(0.1);
    EXPECT_TRUE(opened.urls.empty()) << "the file manager answered: no folder is opened";
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
    QDBusConnection::disconnectFromBus(QStringLiteral("application"));
}

TEST(FileReveal, WithoutAFileManagerTheFoldersAreOpened) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    OpenedUrls opened;
    FileReveal::showItems(files, bus.connect(QStringLiteral("lonely")));
    // Two folders for three files: `/music` holds two of them but is opened once, and the folders
    // come in the order of the files.
    ASSERT_TRUE(AppTest::processUntil([&] { return opened.urls.size() == 2; }));
    EXPECT_EQ(opened.urls, (std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/music")), QUrl::fromLocalFile(QStringLiteral("/other"))}));
    QDBusConnection::disconnectFromBus(QStringLiteral("lonely"));

    // No bus at all: at once.
    opened.urls.clear();
    // A name no connection was made under gives an unconnected `QDBusConnection`. No events are
    // processed before the check, so the folder must be opened within the call itself.
    FileReveal::showItems({files.front()}, QDBusConnection(QStringLiteral("not connected")));
    EXPECT_EQ(opened.urls, (std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/music"))}));
    // Nothing to show: nothing happens.
    opened.urls.clear();
    FileReveal::showItems({}, QDBusConnection(QStringLiteral("not connected")));
    EXPECT_TRUE(opened.urls.empty());
}

#include "FileRevealTest.moc"
