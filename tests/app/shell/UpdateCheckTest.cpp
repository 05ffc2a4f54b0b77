// The update checks: the feed, the versions, the checker against a feed served on loopback,
// and the dialog that tells the user.

#include "DelegateFixture.h"

#include "app/document/UserDefaults.h"
#include "app/net/ServiceAddress.h"
#include "app/settings/UpdateChecker.h"
#include "app/settings/UpdateDialog.h"
#include "app/settings/UpdateFeed.h"
#include "app/settings/UpdateProgress.h"
#include "fixtures/InLocale.h"
#include "telemetry/client/HttpTestServer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>

#include <thread>

// Takes the place of the browser for https links.
class OpenedPages : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
    OpenedPages() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~OpenedPages() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

namespace {

using Item = UpdateFeed::Item;

std::string feed(const std::string& items) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:rm="https://ravelmint.example/xml/update">
  <channel><title>Ravelmint</title>)" +
           items + "</channel></rss>";
}

std::string release(const std::string& version, const std::string& extra = {}) {
    return "<item><title>Ravelmint " + version + "</title><rm:version>" + version +
           "</rm:version><link>https://ravelmint.example/download/" + version + "</link>" + extra + "</item>";
}

}  // namespace

TEST(UpdateFeed, ReadsEachReleaseOfTheFeed) {
    const std::string document = feed(
        release("0.2.0", "<rm:shortVersionString>0.2</rm:shortVersionString>"
                         "<rm:releaseNotesLink>https://ravelmint.example/notes/0.2</rm:releaseNotesLink>"
                         "<description><![CDATA[<h2>New</h2><ul><li>Faster   import</li><li>Fixes &amp; more</li></ul>]]></description>") +
        // The version as an attribute of the enclosure, under another prefix.
        R"(<item><title>Ravelmint 0.3.0</title><enclosure url="https://x.example/r.tar.gz" up:version="0.3.0" up:shortVersionString="0.3"/></item>)"
        "<item><title>No version</title><link>https://ravelmint.example/</link></item>");
    const auto items = UpdateFeed::parse(document);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u) << "an item without a version is no release";
    const Item& first = (*items)[0];
    EXPECT_EQ(first.version, "0.2.0");
    EXPECT_EQ(first.shownVersion(), "0.2");
    EXPECT_EQ(first.releaseNotesLink, "https://ravelmint.example/notes/0.2");
    EXPECT_EQ(first.downloadPage, "https://ravelmint.example/download/0.2.0");
    EXPECT_EQ(first.notes, "<h2>New</h2><ul><li>Faster   import</li><li>Fixes &amp; more</li></ul>") << "the dialog renders it";
    EXPECT_EQ((*items)[1].version, "0.3.0");
    EXPECT_EQ((*items)[1].shownVersion(), "0.3");
    EXPECT_EQ(UpdateFeed::newest(*items)->version, "0.3.0");

    for (const char* broken : {"", "<rss><channel>", "not xml", "<feed><entry/></feed>",
                               R"(<!DOCTYPE rss [<!ENTITY a "aaaa">]><rss><channel/></rss>)"})
        EXPECT_FALSE(UpdateFeed::parse(broken)) << broken;
    EXPECT_EQ(UpdateFeed::parse(feed(""))->size(), 0u);
    EXPECT_FALSE(UpdateFeed::newest({}));
}

TEST(UpdateFeed, MarkupWrittenIntoTheDescriptionIsKept) {
    // XHTML written into the feed as elements rather than escaped text is written back as
    // HTML for the notes: names without prefix, no attribute, text escaped, empty elements short.
    const auto items = UpdateFeed::parse(feed(release(
        "0.3.0", "<description xmlns:x=\"http://www.w3.org/1999/xhtml\">\n  Intro &amp; <x:p class=\"a\">Fixed the <b>crash</b> when "
                 "1 &lt; 2.</x:p><br/><ul><li>Faster<![CDATA[ <import> ]]></li></ul>\n</description>")));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().notes, "Intro &amp; <p>Fixed the <b>crash</b> when 1 &lt; 2.</p><br/><ul><li>Faster &lt;import&gt; </li></ul>");

    Item item;
    item.version = "0.3.0";
    item.notes = items->front().notes;
    UpdateDialog dialog({UpdateCheckOutcome::Newer{item}}, "0.2.0");
    ASSERT_NE(dialog.notes(), nullptr);
    EXPECT_EQ(dialog.notes()->toPlainText(), "Intro &\nFixed the crash when 1 < 2.\n• Faster <import>");

    // Without elements the description is its text: escaped HTML, or plain text.
    EXPECT_EQ(UpdateFeed::parse(feed(release("0.3.0", "<description> &lt;p&gt;Escaped&lt;/p&gt; </description>")))->front().notes,
              "<p>Escaped</p>");
}

TEST(UpdateFeed, VersionsCompareByTheirParts) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"0.1.0", "0.1.0", 0},  {"0.1.0", "0.2.0", -1}, {"0.10.0", "0.9.9", 1}, {"1.2", "1.2.0", 0},
        {"1.2.1", "1.2", 1},     {"1.02", "1.2", 0},     {"1.2b1", "1.2", -1},   {"1.2-rc1", "1.2-beta3", 1},
        {"2", "10", -1},         {"1.2.0", "1.2.0.1", -1}, {"", "0.1", -1},      {"99999999999999999999", "1", 1},
    };
    // Digits and letters are ASCII classes, the same in every language.
    const std::string missing = Fixtures::inEachFileLocale([&](const std::string& language) {
        for (const auto& c : cases) {
            EXPECT_EQ(UpdateFeed::compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b << " in " << language;
            EXPECT_EQ(UpdateFeed::compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a << " in " << language;
        }
    });
    if (!missing.empty()) GTEST_SKIP() << missing;
}

TEST(UpdateFeed, OnlyHttpsLinksWithAHostOpen) {
    const struct {
        const char* link;
        bool openable;
    } cases[] = {
        {"https://ravelmint.example/download", true},
        {"HTTPS://ravelmint.example", true},
        {"https://ravelmint.example:8443/notes?v=0.3#new", true},
        {"https://[::1]/x", true},
        {"http://ravelmint.example/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ravelmint.example", false},
        {"smb://host/share", false},
        {"https://", false},
        {"https:///x", false},
        {"https://:80/", false},
        {"https://#frag", false},
        {"https://?q", false},
        {"https://user@/x", false},
        {"https://[::1/x", false},
        {"https://a.example/ b", false},
        {"https://exa mple.example/", false},
        {"https://a.example:port/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(UpdateFeed::isOpenable(c.link), c.openable) << c.link;

    // A link longer than a web server takes is not opened.
    const std::string site = "https://ravelmint.example/";
    EXPECT_TRUE(UpdateFeed::isOpenable(site + std::string(UpdateFeed::maxLinkBytes - site.size(), 'x')));
    EXPECT_FALSE(UpdateFeed::isOpenable(site + std::string(UpdateFeed::maxLinkBytes - site.size() + 1, 'x')));
}

namespace {

struct UpdateCheckTest : DelegateFixture {
    HttpTestServer server;
    UserDefaults defaults{QStringLiteral("test.ravelmint.updatecheck")};
    std::vector<UpdateCheckOutcome> presented;
    double clock = 1'000'000;

    UpdateCheckTest() {
        defaults.remove(UpdateChecker::automaticKey);
        defaults.remove(UpdateChecker::lastCheckKey);
    }

    Updater::Setup updaterSetup() {
        Updater::Setup setup;
        setup.deployment = Deployment(std::map<std::string, std::string>{{Updater::feedKey, server.url() + "/appcast.xml"}});
        setup.link = link;
        return setup;
    }
    UpdateChecker::Setup checkerSetup(const std::string& url) {
        UpdateChecker::Setup setup;
        setup.feedUrl = url;
        setup.currentVersion = "0.2.0";
        setup.defaults = &defaults;
        setup.now = [this] { return clock; };
        setup.present = [this](const UpdateCheckOutcome& outcome) -> QWidget* {
            presented.push_back(outcome);
            return nullptr;
        };
        return setup;
    }
    void serve(int status, std::string body) {
        server.setHandler([status, body](const HttpTestServer::Request&, std::size_t) { return HttpTestServer::Response{status, body}; });
    }
    // Runs `start` and waits for the check it begins to end.
    static UpdateCheckOutcome finished(UpdateChecker& checker, const std::function<void()>& start) {
        QSignalSpy spy(&checker, &UpdateChecker::checkFinished);
        start();
        EXPECT_TRUE(spy.count() > 0 || spy.wait(20000));
        return spy.isEmpty() ? UpdateCheckOutcome{UpdateCheckOutcome::Failed{"no outcome"}} : spy.first().first().value<UpdateCheckOutcome>();
    }
};

QString reasonOf(const UpdateCheckOutcome& outcome) {
    const auto* failed = std::get_if<UpdateCheckOutcome::Failed>(&outcome.value);
    return failed ? failed->reason : QString();
}

}  // namespace

TEST_F(UpdateCheckTest, AUserCheckAlwaysTellsWhatItFound) {
    Updater updater(updaterSetup());
    UpdateChecker checker(updater, checkerSetup(server.url() + "/appcast.xml"));
    struct Case {
        const char* name;
        int status;
        std::string body;
        const char* expected;  // "newer", "current", or the start of the failure's reason
    };
    const Case cases[] = {
        {"a newer release", 200, feed(release("0.1.0") + release("0.3.0") + release("0.2.5")), "newer"},
        {"this release is the newest", 200, feed(release("0.2.0") + release("0.1.9")), "current"},
        {"server error", 503, "busy", "The update server answered with status 503."},
        {"not a feed", 200, "<html><body>moved</body></html>", "The update feed is not a valid feed."},
        {"no release", 200, feed(""), "The update feed names no release."},
        {"too large", 200, feed(std::string(2 * 1024 * 1024, ' ')), "The update feed is larger than an update feed can be."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presented.clear();
        serve(c.status, c.body);
        const UpdateCheckOutcome outcome = finished(checker, [&] { checker.checkForUpdates(); });
        ASSERT_EQ(presented.size(), 1u) << "a check the user asked for always shows its outcome";
        if (std::string(c.expected) == "newer") {
            const auto* newer = std::get_if<UpdateCheckOutcome::Newer>(&outcome.value);
            ASSERT_NE(newer, nullptr) << reasonOf(outcome).toStdString();
            EXPECT_EQ(newer->item.version, "0.3.0");
        } else if (std::string(c.expected) == "current") {
            EXPECT_TRUE(std::holds_alternative<UpdateCheckOutcome::UpToDate>(outcome.value)) << reasonOf(outcome).toStdString();
        } else {
            EXPECT_EQ(reasonOf(outcome), QString::fromUtf8(c.expected));
        }
    }
    EXPECT_EQ(server.requests().front().path, "/appcast.xml");
}

// The one rule of the update feed and the remote's signalling service.
TEST(ServiceAddress, HttpsAnywhereAndPlainHttpOnlyToThisComputer) {
    struct Case {
        const char* scheme;
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        {"https", "updates.example", true}, {"https", "127.0.0.1", true},   {"http", "localhost", true},
        {"http", "127.0.0.1", true},        {"http", "127.8.9.10", true},   {"http", "[::1]", true},
        {"http", "updates.example", false}, {"http", "128.0.0.1", false},   {"http", "[::2]", false},
        {"http", "localhost.example", false}, {"http", "", false},          {"ftp", "127.0.0.1", false},
        {"file", "", false},                {"HTTPS", "updates.example", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ServiceAddress::isAllowed(c.scheme, c.host), c.allowed) << c.scheme << "://" << c.host;
}

TEST_F(UpdateCheckTest, OnlyHttpsLeavesThisComputer) {
    Updater updater(updaterSetup());
    const std::string port = server.url().substr(server.url().rfind(':'));
    for (const std::string& url : std::vector<std::string>{"http://updates.example.invalid/appcast.xml", "ftp://127.0.0.1" + port + "/",
                                                            "file:///etc/hostname", "not a url"}) {
        SCOPED_TRACE(url);
        UpdateChecker checker(updater, checkerSetup(url));
        EXPECT_EQ(reasonOf(finished(checker, [&] { checker.checkForUpdates(); })), "The update feed is not an https address.");
    }
    // https is never given up for plain HTTP: a server that does not answer the TLS handshake
    // (this one waits for a plain request) is a server that could not be reached.
    UpdateChecker::Setup setup = checkerSetup("https://127.0.0.1" + port + "/appcast.xml");
    setup.fetch.timeoutSeconds = 1;
    UpdateChecker tls(updater, setup);
    EXPECT_TRUE(reasonOf(finished(tls, [&] { tls.checkForUpdates(); })).startsWith("The update server could not be reached: "));
    for (const HttpTestServer::Request& request : server.requests()) EXPECT_TRUE(request.path.empty()) << request.path;
}

// A server that sends the answer's head with `start` of the body, and then a byte every
// `interval` (0.2 s), until the client goes.
struct TricklingFeed {
    std::shared_ptr<HttpTestServer::Stream> stream = std::make_shared<HttpTestServer::Stream>();
    std::jthread sender;
    explicit TricklingFeed(HttpTestServer& server, std::chrono::milliseconds interval = std::chrono::milliseconds(200),
                           std::string start = "<?xml version=\"1.0\"?>")
        : sender([stream = stream, interval](std::stop_token stop) {
              while (!stop.stop_requested() && !stream->waitUntilClosed(interval)) stream->push(" ");
          }) {
        server.setHandler([stream = stream, start](const HttpTestServer::Request&, std::size_t) {
            return HttpTestServer::Response{200, start, std::chrono::milliseconds(0), stream};
        });
    }
};

TEST_F(UpdateCheckTest, ACheckEndsAtItsTimeLimitAndShowsThatItRuns) {
    Updater updater(updaterSetup());
    TricklingFeed trickle(server);
    UpdateChecker::Setup setup = checkerSetup(server.url() + "/appcast.xml");
    setup.fetch.totalSeconds = 1.5;
    UpdateChecker checker(updater, setup);
    QSignalSpy spy(&checker, &UpdateChecker::checkFinished);

    checker.checkForUpdates();
    ASSERT_NE(checker.progress(), nullptr) << "a check the user asked for shows that it runs";
    EXPECT_TRUE(checker.progress()->isVisible());
    // Asked again while it runs (its end comes through this thread's event loop, so it runs
    // until this case waits), the check shows its window again and asks the server nothing more.
    checker.progress()->hide();
    checker.checkForUpdates();
    ASSERT_NE(checker.progress(), nullptr);
    EXPECT_TRUE(checker.progress()->isVisible());
    checker.progress()->showMinimized();
    checker.checkForUpdates();
    ASSERT_NE(checker.progress(), nullptr);
    EXPECT_FALSE(checker.progress()->isMinimized());

    ASSERT_TRUE(spy.count() > 0 || spy.wait(20000)) << "a trickling feed keeps the check busy";
    EXPECT_EQ(reasonOf(spy.first().first().value<UpdateCheckOutcome>()).toStdString(), "The update server did not send the feed within 1.5 seconds.");
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(reasonOf(presented.front()).toStdString(), "The update server did not send the feed within 1.5 seconds.");
    EXPECT_EQ(checker.progress(), nullptr);
    EXPECT_FALSE(checker.isChecking());
    EXPECT_TRUE(trickle.stream->waitUntilClosed(std::chrono::seconds(10))) << "the connection is given up";
    EXPECT_EQ(server.requests().size(), 1u);
}

// A feed that comes slower than a byte a second but never stops for the stall limit runs to
// the total limit, and says that it was too slow; one that stops sending says that it stopped.
// Neither says that the server could not be reached. (A stall limit taken as an average speed
// of a byte a second ends the first at one to two times its stall limit, before the total
// limit here.) The stall limit leaves a busy machine seconds beyond the gap between two bytes
// as the stall clock sees them (the interval and up to a second between its looks).
TEST_F(UpdateCheckTest, ASlowFeedIsNamedForWhatItIs) {
    Updater updater(updaterSetup());
    {
        TricklingFeed trickle(server, std::chrono::milliseconds(1500), "");
        UpdateChecker::Setup setup = checkerSetup(server.url() + "/appcast.xml");
        setup.fetch.timeoutSeconds = 5;
        setup.fetch.totalSeconds = 14;
        UpdateChecker checker(updater, setup);
        EXPECT_EQ(reasonOf(finished(checker, [&] { checker.checkForUpdates(); })).toStdString(),
                  "The update server did not send the feed within 14 seconds.");
    }
    const auto silent = std::make_shared<HttpTestServer::Stream>();
    server.setHandler([silent](const HttpTestServer::Request&, std::size_t) {
        return HttpTestServer::Response{200, "<?xml version=\"1.0\"?>", std::chrono::milliseconds(0), silent};
    });
    UpdateChecker::Setup setup = checkerSetup(server.url() + "/appcast.xml");
    setup.fetch.timeoutSeconds = 2;
    setup.fetch.totalSeconds = 60;
    UpdateChecker checker(updater, setup);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(reasonOf(finished(checker, [&] { checker.checkForUpdates(); })).toStdString(),
              "The update server stopped sending the feed: nothing came for 2 seconds.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "the stall ends the check, not the total limit";

    // A server that takes the request and never answers is named for that.
    server.setHandler([](const HttpTestServer::Request&, std::size_t) {
        HttpTestServer::Response silence;
        silence.delay = std::chrono::seconds(60);
        return silence;
    });
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(reasonOf(finished(checker, [&] { checker.checkForUpdates(); })).toStdString(),
              "The update server did not answer within 2 seconds.");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(30)) << "the stall ends the check, not the total limit";
}

TEST_F(UpdateCheckTest, CancellingACheckEndsItAtOnceAndShowsNothing) {
    Updater updater(updaterSetup());
    TricklingFeed trickle(server);
    // Automatic checks on, the last one more than a day ago: a scheduled check is due.
    const double lastCheck = clock - 30 * 60 * 60;
    defaults.set(UpdateChecker::automaticKey, true);
    defaults.set(UpdateChecker::lastCheckKey, lastCheck);
    UpdateChecker checker(updater, checkerSetup(server.url() + "/appcast.xml"));  // the real time limit
    QSignalSpy spy(&checker, &UpdateChecker::checkFinished);
    checker.checkForUpdates();
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(10)));
    ASSERT_NE(checker.progress(), nullptr);
    checker.progress()->cancelButton()->click();
    EXPECT_EQ(checker.progress(), nullptr);
    ASSERT_TRUE(spy.count() > 0 || spy.wait(20000));
    EXPECT_EQ(reasonOf(spy.first().first().value<UpdateCheckOutcome>()), "The update check was cancelled.");
    EXPECT_TRUE(presented.empty());
    EXPECT_TRUE(trickle.stream->waitUntilClosed(std::chrono::seconds(10)));
    // A cancelled check is no check: the last one stays, and the due check waits an hour
    // instead of going out again at once.
    EXPECT_EQ(defaults.number(UpdateChecker::lastCheckKey), lastCheck);
    EXPECT_NEAR(checker.secondsToNextCheck(), 60 * 60, 5);

    // A check asked for again runs anew and ends in its outcome, which counts.
    serve(200, feed(release("0.2.0")));
    clock += 60;
    const UpdateCheckOutcome outcome = finished(checker, [&] { checker.checkForUpdates(); });
    EXPECT_TRUE(std::holds_alternative<UpdateCheckOutcome::UpToDate>(outcome.value)) << reasonOf(outcome).toStdString();
    EXPECT_EQ(presented.size(), 1u);
    EXPECT_EQ(defaults.number(UpdateChecker::lastCheckKey), clock);
    EXPECT_NEAR(checker.secondsToNextCheck(), 24 * 60 * 60, 5);
}

namespace {

// The update dialogs on screen.
std::vector<UpdateDialog*> shownDialogs() {
    std::vector<UpdateDialog*> dialogs;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<UpdateDialog*>(window); dialog && dialog->isVisible()) dialogs.push_back(dialog);
    return dialogs;
}

}  // namespace

TEST_F(UpdateCheckTest, OneOutcomeDialogAtATime) {
    Updater updater(updaterSetup());
    serve(200, feed(release("0.3.0")));
    UpdateChecker::Setup setup = checkerSetup(server.url() + "/appcast.xml");
    setup.present = nullptr;  // the update dialog
    UpdateChecker checker(updater, setup);

    finished(checker, [&] { checker.checkForUpdates(); });
    std::vector<UpdateDialog*> dialogs = shownDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(checker.outcomeWindow(), dialogs.front());

    // Asked again while the outcome is open: the dialog comes to the front, nothing is checked.
    for (int again = 0; again < 3; ++again) checker.checkForUpdates();
    EXPECT_FALSE(checker.isChecking());
    EXPECT_EQ(checker.progress(), nullptr);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(shownDialogs(), dialogs);
    // Minimized, it comes back; still nothing is checked.
    dialogs.front()->showMinimized();
    checker.checkForUpdates();
    EXPECT_FALSE(dialogs.front()->isMinimized());
    EXPECT_EQ(server.requests().size(), 1u);

    // A scheduled check that finds a newer version meanwhile shows it in place of the open one.
    serve(200, feed(release("0.4.0")));
    checker.setAutomaticallyChecksForUpdates(true);
    finished(checker, [&] { checker.runScheduledCheck(); });
    dialogs = shownDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs.front()->message()->text(), "Ravelmint 0.4.0 is available.");
    EXPECT_EQ(server.requests().size(), 2u);

    // Once it is closed, a check goes out again.
    dialogs.front()->close();
    EXPECT_EQ(checker.outcomeWindow(), nullptr);
    finished(checker, [&] { checker.checkForUpdates(); });
    EXPECT_EQ(server.requests().size(), 3u);
    ASSERT_EQ(shownDialogs().size(), 1u);
    shownDialogs().front()->close();
    checker.setAutomaticallyChecksForUpdates(false);
}

TEST_F(UpdateCheckTest, AutomaticChecksRunDailyAndSpeakOnlyOfANewerVersion) {
    Updater updater(updaterSetup());
    serve(200, feed(release("0.2.0")));
    UpdateChecker checker(updater, checkerSetup(server.url() + "/appcast.xml"));
    EXPECT_FALSE(checker.automaticallyChecksForUpdates()) << "off until the user turns it on";
    EXPECT_LT(checker.secondsToNextCheck(), 0);

    // Turned on with no check yet: one is due at once; it finds nothing new and says nothing.
    UpdateCheckOutcome outcome = finished(checker, [&] { checker.setAutomaticallyChecksForUpdates(true); });
    EXPECT_TRUE(std::holds_alternative<UpdateCheckOutcome::UpToDate>(outcome.value));
    EXPECT_TRUE(presented.empty());
    EXPECT_EQ(defaults.number(UpdateChecker::lastCheckKey), clock);
    EXPECT_NEAR(checker.secondsToNextCheck(), 24 * 60 * 60, 5);

    // A later launch continues the day from the stored check.
    clock += 20 * 60 * 60;
    {
        UpdateChecker relaunched(updater, checkerSetup(server.url() + "/appcast.xml"));
        EXPECT_NEAR(relaunched.secondsToNextCheck(), 4 * 60 * 60, 5);
    }

    // While the main player plays, the scheduled check waits an hour and asks nothing.
    startEngine(engineState(true, false));
    const std::size_t asked = server.requests().size();
    checker.runScheduledCheck();
    EXPECT_FALSE(checker.isChecking());
    EXPECT_EQ(server.requests().size(), asked);
    EXPECT_NEAR(checker.secondsToNextCheck(), 60 * 60, 5);

    // Paused, a newer release is shown.
    engine.reset();
    link->lose();
    serve(200, feed(release("0.4.0")));
    outcome = finished(checker, [&] { checker.runScheduledCheck(); });
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<UpdateCheckOutcome::Newer>(presented.front().value));

    // A failing background check says nothing either; turned off, nothing is scheduled.
    serve(500, "");
    outcome = finished(checker, [&] { checker.runScheduledCheck(); });
    EXPECT_FALSE(reasonOf(outcome).isEmpty());
    EXPECT_EQ(presented.size(), 1u);
    checker.setAutomaticallyChecksForUpdates(false);
    EXPECT_LT(checker.secondsToNextCheck(), 0);
    checker.runScheduledCheck();
    EXPECT_FALSE(checker.isChecking());
}

TEST_F(UpdateCheckTest, TheDialogOpensOnlyTheReleasesHttpsPages) {
    OpenedPages pages;
    Item item;
    item.version = "0.3.0";
    item.shortVersionString = "0.3";
    item.notes = "Faster import\n• Fixes & more, 1 < 2";
    item.downloadPage = "https://ravelmint.example/download";
    item.releaseNotesLink = "https://ravelmint.example/notes";
    {
        UpdateDialog dialog({UpdateCheckOutcome::Newer{item}}, "0.2.0");
        EXPECT_EQ(dialog.message()->text(), "Ravelmint 0.3 is available.");
        EXPECT_EQ(dialog.detail()->text(),
                  "You have version 0.2.0. Install the new version from its download page or with your package manager.");
        ASSERT_NE(dialog.notes(), nullptr);
        EXPECT_EQ(dialog.notes()->toPlainText(), QString::fromStdString(item.notes));
        ASSERT_NE(dialog.downloadButton(), nullptr);
        ASSERT_NE(dialog.releaseNotesButton(), nullptr);
        dialog.releaseNotesButton()->click();
        dialog.downloadButton()->click();
        EXPECT_EQ(pages.urls, (std::vector<QUrl>{QUrl("https://ravelmint.example/notes"), QUrl("https://ravelmint.example/download")}));
    }
    {
        item.downloadPage = "file:///usr/bin/env";
        item.releaseNotesLink = "http://ravelmint.example/notes";
        item.notes.clear();
        UpdateDialog dialog({UpdateCheckOutcome::Newer{item}}, "0.2.0");
        EXPECT_EQ(dialog.detail()->text(), "You have version 0.2.0. Install the new version with your package manager.")
            << "no download page to speak of";
        EXPECT_EQ(dialog.downloadButton(), nullptr);
        EXPECT_EQ(dialog.releaseNotesButton(), nullptr);
        EXPECT_EQ(dialog.notes(), nullptr);
    }
    {
        UpdateDialog current({UpdateCheckOutcome::UpToDate{}}, "0.2.0");
        EXPECT_EQ(current.message()->text(), "Ravelmint is up to date.");
        EXPECT_EQ(current.detail()->text(), "Version 0.2.0 is the newest version available.");
        UpdateDialog failed({UpdateCheckOutcome::Failed{"The update server answered with status 503."}}, "0.2.0");
        EXPECT_EQ(failed.message()->text(), "The update check failed.");
        EXPECT_EQ(failed.detail()->text(), "The update server answered with status 503.");
    }
}

// However long a feed's version, the dialog shows at most so many characters of it, cut with
// an ellipsis, and stays narrower than a small screen.
TEST_F(UpdateCheckTest, TheDialogShowsAVersionOfBoundedLength) {
    const std::string longest(UpdateFeed::maxShownCharacters, '7');
    std::string accented;
    for (int i = 0; i < 100; ++i) accented += "\u00E9";
    const struct {
        std::string version;
        std::optional<std::string> shortVersionString;
        QString shown;
    } cases[] = {
        {"1.2.3", std::string(1 << 20, '4'), QString(UpdateFeed::maxShownCharacters - 1, QLatin1Char('4')) + QChar(0x2026)},
        {std::string(1 << 20, '5'), std::nullopt, QString(UpdateFeed::maxShownCharacters - 1, QLatin1Char('5')) + QChar(0x2026)},
        {"1.2.3", longest, QString::fromStdString(longest)},
        {"1.2.3", accented, QString(UpdateFeed::maxShownCharacters - 1, QChar(0xE9)) + QChar(0x2026)},
    };
    Item item;
    item.notes = "Faster import.";
    for (const auto& c : cases) {
        item.version = c.version;
        item.shortVersionString = c.shortVersionString;
        UpdateDialog dialog({UpdateCheckOutcome::Newer{item}}, "0.2.0");
        EXPECT_EQ(dialog.message()->text().toStdString(), QStringLiteral("Ravelmint %1 is available.").arg(c.shown).toStdString());
        EXPECT_LE(dialog.sizeHint().width(), 1024);
    }
}

TEST_F(UpdateCheckTest, ReleaseNotesReadAsWritten) {
    const struct {
        const char* notes;
        const char* shown;  // the text the notes show, a line per paragraph or list item
    } cases[] = {
        {"<ul><li>Faster</li><li>Enjoy.</li></ul>", "• Faster\n• Enjoy."},
        {"<p>First paragraph.</p><div>A division.</div>", "First paragraph.\nA division."},
        {"<div>One.</div><div>Two.</div>", "One.\nTwo."},
        {"<p>Needs a version &lt; 2.0 and a screen &gt; 720p.</p>", "Needs a version < 2.0 and a screen > 720p."},
        {"Needs a version < 2.0 and a screen > 720p.", "Needs a version < 2.0 and a screen > 720p."},
        {"Write &lt; as &amp;lt; in the notes.", "Write &lt; as &amp;lt; in the notes."},
        {"Fixed: a < b & R&B\nSecond line: x<y & y>z", "Fixed: a < b & R&B\nSecond line: x<y & y>z"},
        {"<p>Before.</p><script>if (a < b) alert('x');</script><p>After.</p>", "Before.\nAfter."},
        {"<p>Before.</p><SCRIPT type=\"text/javascript\">document.write('<b>x</b>')</SCRIPT>", "Before."},
        {"<p>Open</p><script>never closed <p>", "Open\nPart of these notes cannot be shown here."},
        {"Fixes & more: 1 < 2\n<b> stays as written", "Fixes & more: 1 < 2\n<b> stays as written"},
        {"  Plain notes.  ", "  Plain notes.  "},
    };
    Item item;
    item.version = "0.3.0";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notes);
        item.notes = c.notes;
        UpdateDialog dialog({UpdateCheckOutcome::Newer{item}}, "0.2.0");
        ASSERT_NE(dialog.notes(), nullptr);
        EXPECT_EQ(dialog.notes()->toPlainText(), QString::fromUtf8(c.shown));
        EXPECT_TRUE(dialog.notes()->isReadOnly());
    }

    // Nothing the notes name is loaded: not from the network, not from this computer.
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("picture.png"));
    QImage(4, 4, QImage::Format_RGB32).save(picture);
    const std::string remote = server.url() + "/picture.png";
    item.notes = "<html><head><link rel=\"stylesheet\" href=\"" + server.url() + "/style.css\"></head><body><p>Look:</p><img src=\"" +
                 remote + "\"><img src=\"" + QUrl::fromLocalFile(picture).toString().toStdString() +
                 "\"><p style=\"background-image: url(" + remote + ")\">Styled</p></body></html>";
    UpdateDialog dialog({UpdateCheckOutcome::Newer{item}}, "0.2.0");
    dialog.QDialog::show();
    dialog.notes()->viewport()->repaint();
    QTextDocument* document = dialog.notes()->document();
    EXPECT_FALSE(document->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(picture)).isValid());
    EXPECT_FALSE(document->resource(QTextDocument::ImageResource, QUrl(QString::fromStdString(remote))).isValid());
    EXPECT_TRUE(dialog.notes()->toPlainText().contains(QStringLiteral("Styled"))) << dialog.notes()->toPlainText().toStdString();
    EXPECT_TRUE(server.requests().empty());
}

#include "UpdateCheckTest.moc"
