/*
 * Checks how FileDrop gathers the URLs of a drop and hands them over in one go. A test passes a
 * list of providers or a QMimeData to loadURLs together with the completion of a Delivery, then
 * waits on that Delivery, which runs the event loop until the completion has stored its URLs.
 * Providers run on threads of their own, so the first test uses Gates to force the order in which
 * they finish. The last test puts a fixture library into a temporary home and takes its
 * collections from there.
 */
#include "app/tracklist/FileDrop.h"

#include "app/support/AppTestSupport.h"
#include "core/tags/playlists/MixedInKeyLibrary.h"
#include "fixtures/TempHome.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace {

// The URLs of one drop, once its completion ran, and the thread it ran on.
struct Delivery {
    // Empty until the completion runs, so a drop that delivered no URLs can be told from one that
    // has not delivered yet.
    std::optional<std::vector<QUrl>> urls;
    QThread* thread = nullptr;
    int calls = 0;

    // The returned function keeps a pointer to this Delivery, so the Delivery must stay where it
    // is until the completion has run.
    std::function<void(std::vector<QUrl>)> completion() {
        return [this](std::vector<QUrl> delivered) {
            urls = std::move(delivered);
            thread = QThread::currentThread();
            ++calls;
        };
    }
    // False when nothing was delivered in time; the tests assert on it before they dereference
    // `urls`.
    bool wait() { return AppTest::processUntil([this] { return urls.has_value(); }, 10); }
};

// A one-shot signal between provider threads, waited for at most 10 s.
class Gate {
public:
    void open() {
        std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock guard(lock_);
        // The predicate makes an open() that came before this wait count as well. The result is
        // ignored: after the timeout the provider simply goes on, so a wrong order fails an
        // expectation instead of hanging the test.
        changed_.wait_for(guard, std::chrono::seconds(10), [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

QUrl file(const char* path) { return QUrl::fromLocalFile(QString::fromLatin1(path)); }

}  // namespace

TEST(FileDrop, DeliversInProviderOrderWhateverOrderLoadsFinish) {
    // Provider 2 finishes first, then 0, then 1.
    Gate twoDone;
    Gate zeroDone;
    std::vector<int> finished;
    std::mutex finishedLock;
    // Called from several provider threads, hence the lock around the shared vector.
    const auto record = [&](int index) {
        std::lock_guard guard(finishedLock);
        finished.push_back(index);
    };
    Delivery delivery;
    // Each provider records itself before it opens the gate of the next, which makes the recorded
    // order certain. Provider 0 waits for provider 2, so this also needs the providers to run side
    // by side.
    FileDrop::loadURLs({[&] {
                            twoDone.wait();
                            record(0);
                            zeroDone.open();
                            return std::vector<QUrl>{file("/a/0.mp3")};
                        },
                        [&] {
                            zeroDone.wait();
                            record(1);
                            return std::vector<QUrl>{file("/a/1.mp3"), file("/a/1b.mp3")};
                        },
                        [&] {
                            record(2);
                            twoDone.open();
                            return std::vector<QUrl>{file("/a/2.mp3")};
                        }},
                       delivery.completion());
    ASSERT_TRUE(delivery.wait());
    // Finished as 2, 0, 1 yet delivered as 0, 1, 1b, 2: the place in the provider list decides,
    // and a provider's own URLs stay together.
    EXPECT_EQ(finished, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(*delivery.urls,
              (std::vector<QUrl>{file("/a/0.mp3"), file("/a/1.mp3"), file("/a/1b.mp3"), file("/a/2.mp3")}));
    EXPECT_EQ(delivery.thread, QCoreApplication::instance()->thread());
    // One more round of events would bring out a second call of the completion.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivery.calls, 1);
}

TEST(FileDrop, FailingProvidersLeaveNoGapAndNoneGivesEmptyLater) {
    Delivery delivery;
    // Four providers, of which one throws and one returns nothing: the two remaining URLs follow
    // each other directly.
    FileDrop::loadURLs({[] { return std::vector<QUrl>{file("/a/first.wav")}; },
                        []() -> std::vector<QUrl> { throw std::runtime_error("unreadable"); },
                        [] { return std::vector<QUrl>{}; },
                        [] { return std::vector<QUrl>{file("/a/last.wav")}; }},
                       delivery.completion());
    ASSERT_TRUE(delivery.wait());
    EXPECT_EQ(*delivery.urls, (std::vector<QUrl>{file("/a/first.wav"), file("/a/last.wav")}));

    Delivery nothing;
    // The empty list names its type because loadURLs also takes a QMimeData.
    FileDrop::loadURLs(std::vector<FileDrop::Provider>{}, nothing.completion());
    EXPECT_FALSE(nothing.urls.has_value()) << "the completion runs later, never inside the call";
    ASSERT_TRUE(nothing.wait());
    EXPECT_TRUE(nothing.urls->empty());
    EXPECT_EQ(nothing.thread, QCoreApplication::instance()->thread());
}

TEST(FileDrop, UrlsOfADropAreDeliveredUnchangedAndCallersKeepLocalFiles) {
    QMimeData data;
    const QUrl web(QStringLiteral("https://example.com/track.mp3"));
    // A space in the name, a web address and a folder with a trailing slash: three forms that have
    // to come through as they are.
    data.setUrls({file("/music/a b.mp3"), web, file("/music/folder/")});
    EXPECT_TRUE(FileDrop::accepts(data));
    Delivery delivery;
    FileDrop::loadURLs(data, delivery.completion());
    ASSERT_TRUE(delivery.wait());
    EXPECT_EQ(*delivery.urls, (std::vector<QUrl>{file("/music/a b.mp3"), web, file("/music/folder/")}));

    // Three URLs become two files, as the web address is left out. The folder's path loses its
    // slash, but it is still known as a directory.
    const std::vector<FileUrl> local = FileDrop::localFiles(*delivery.urls);
    ASSERT_EQ(local.size(), 2u);
    EXPECT_EQ(local[0].path(), "/music/a b.mp3");
    EXPECT_EQ(local[1].path(), "/music/folder");
    EXPECT_TRUE(local[1].hasDirectoryPath());

    QMimeData text;
    // Plain text is refused even when it reads like a path.
    text.setText(QStringLiteral("/music/a.mp3"));
    EXPECT_FALSE(FileDrop::accepts(text));
}

TEST(FileDrop, CollectionsResolveThroughTheLibraryInRowOrder) {
    Fixtures::TempHome home;
    // The mime data below carries row numbers only, so the library has to be found in this folder
    // under the temporary home.
    const auto folder = home.path() / "Library" / "Application Support" / "Mixedinkey";
    std::filesystem::create_directories(folder);
    const MixedInKeyLibrary::Library library(folder);
    // XML property list naming the top-level collection "Second" (row 4), then "First" (row 3).
    const QByteArray rows = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array><integer>4</integer><integer>3</integer></array></plist>)";
    QMimeData data;
    data.setData(FileDrop::mixedInKeyPlaylist(), rows);
    // A drag offering a collection and a URL is read as the collection.
    data.setUrls({file("/elsewhere/ignored.mp3")});
    EXPECT_TRUE(FileDrop::accepts(data));
    // Two collections and one URL still make a single provider.
    ASSERT_EQ(FileDrop::providers(data).size(), 1u);

    Delivery delivery;
    FileDrop::loadURLs(data, delivery.completion());
    ASSERT_TRUE(delivery.wait());
    std::vector<QString> names;
    // Row 4 gives s4, row 3 gives s2, s1, s4, s3. The second s4 stays: tracks reached twice are
    // delivered twice.
    for (const QUrl& url : *delivery.urls) names.push_back(url.fileName());
    // "Second" holds s4; "First" holds s2, then its children A (s1, grandchild s4) and B (s3).
    EXPECT_EQ(names, (std::vector<QString>{"s4.mp3", "s2.mp3", "s1.mp3", "s4.mp3", "s3.mp3"}));

    // With the library file gone the same drag still completes, with an empty list.
    std::filesystem::remove(library.path());
    Delivery missing;
    FileDrop::loadURLs(data, missing.completion());
    ASSERT_TRUE(missing.wait());
    EXPECT_TRUE(missing.urls->empty());
}
