// The Remote settings tab over a real remote control and a test web service: what shows with
// the switch off and on, the statuses, the account key, the link as text, QR code and copied
// text, and making a new link.
#include "ControlFixture.h"

#include "app/remote/RemoteSettings.h"
#include "app/settings/SettingsWindow.h"
#include "app/support/AccessibleCrawl.h"
#include "app/support/AccessibleNames.h"
#include "app/support/Screenshot.h"
#include "config/JsonCoding.h"
#include "platform/Files.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// Each test puts the secrets, the bus or the file permissions in the state it needs, builds a tab
// over a control, switches the control on and lets events run until a status or a widget shows the
// result. The label texts, button texts and visibility are then compared with what a user should
// see. The tab follows the control it was made with, so tests that swap in a new control reset the
// tab first. Most waits end on a condition, because secrets, streams and statuses arrive through
// the event loop.
struct RemoteTab : ControlFixture {
    std::unique_ptr<RemoteSettings> tab;

    // Starts a control only if the test has not put one in place, so a control built for a
    // particular session or store is kept. The tab is shown because isVisible() is false for every
    // child of a widget that is not shown itself, and the visibility checks would then mean
    // nothing.
    RemoteSettings& makeTab() {
        if (!control) startControl();
        tab = std::make_unique<RemoteSettings>(*control);
        tab->resize(SettingsWindow::tabWidth, 400);
        tab->show();
        return *tab;
    }
    // The derived destructor runs before the base's members go, so the tab is destroyed while its
    // control still lives.
    ~RemoteTab() override { tab.reset(); }

    // What zbarimg reads from an image, or the reason it read nothing.
    static QString decoded(const QImage& image) {
        // zbarimg is a separate program and reads a file, so the image goes through a PNG in a
        // folder that is removed again when this returns.
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("code.png"));
        if (!image.save(file)) return QStringLiteral("(not saved)");
        QProcess zbar;
        // With --raw only the code's data is printed, without the "QR-Code:" prefix, and -q leaves
        // out the summary, so the output can be compared with the link directly.
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        // False both when the program could not start and when it ran longer than 20 seconds. The
        // reason comes back as the decoded text: it equals no link, so the caller's comparison
        // fails and prints it.
        if (!zbar.waitForFinished(20000)) return QStringLiteral("(zbarimg did not run: install zbar-tools)");
        // The output ends in a newline that is not part of the link. An image without a readable
        // code gives an empty string here, not one of the reasons above.
        return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    }
};

}  // namespace

TEST_F(RemoteTab, WithTheSwitchOffOnlyTheSwitchShows) {
    makeTab();
    EXPECT_FALSE(tab->enabledSwitch()->isChecked());
    EXPECT_TRUE(tab->enabledSwitch()->isVisible());
    // A braced list in a range-for needs elements of a single type, hence the cast of the line
    // edit to QWidget*.
    for (QWidget* hidden : {tab->statusRow(), tab->linkSection(), static_cast<QWidget*>(tab->accountKey())})
        EXPECT_FALSE(hidden->isVisible());

    // Switching on shows the status row at once, before any event is processed; the link section
    // has to be waited for, as it depends on what the secret store answers. Switching off below
    // hides it again without a wait.
    tab->enabledSwitch()->click();
    EXPECT_TRUE(control->isEnabled());
    EXPECT_TRUE(tab->statusRow()->isVisible());
    // The link and the key once the secrets are read.
    EXPECT_TRUE(processUntil([&] { return tab->linkSection()->isVisible(); }));
    EXPECT_TRUE(tab->accountKey()->isVisible());
    EXPECT_FALSE(tab->unlockButton()->isVisible());
    tab->enabledSwitch()->click();
    EXPECT_FALSE(control->isEnabled());
    EXPECT_FALSE(tab->linkSection()->isVisible());
}

TEST_F(RemoteTab, TheStatusFollowsTheRemoteControl) {
    makeTab();
    control->setEnabled(true);
    // Read before any event is processed, so the text has to be set by setEnabled() itself and not
    // by an answer from the service.
    EXPECT_EQ(tab->statusLabel()->text(), "Connecting…");
    ASSERT_TRUE(waitForStreams(1));
    // The service's events are pushed by hand, one per step: "ready" without a peer leads to
    // waiting, "peer" makes a peer object, its Connected event leads to listening, and "replaced"
    // ends that. The label is read after each status is reached, so it must have changed along
    // with the status.
    push("ready", R"({"iceServers":[],"peer":false})");
    ASSERT_TRUE(statusBecomes(RemoteControl::Status::waiting));
    EXPECT_EQ(tab->statusLabel()->text(), "Ready");
    push("peer", R"({"present":true})");
    // The peer is made while events are processed, and back() on an empty list is undefined, so
    // its arrival is asserted before it is used.
    ASSERT_TRUE(processUntil([&] { return !peers.empty(); }));
    peers.back()->raise(RemotePeer::Event::Connected{});
    ASSERT_TRUE(statusBecomes(RemoteControl::Status::listening));
    EXPECT_EQ(tab->statusLabel()->text(), "Listening");
    push("replaced", "{}");
    ASSERT_TRUE(statusBecomes(RemoteControl::Status::replaced));
    EXPECT_EQ(tab->statusLabel()->text(), "In use on another computer");
}

TEST_F(RemoteTab, ListeningWithoutAStreamerSaysSo) {
    // Set before makeTab() starts the control, so the failure is in place for the connection that
    // connected() brings about. The status is still listening; only the label's text differs from
    // that of a working streamer.
    streamerFails = true;
    makeTab();
    connected();
    EXPECT_EQ(tab->statusLabel()->text(), "Listening (no audio)");
}

TEST_F(RemoteTab, TheAccountKeyGoesToTheSecretStoreAndIsNeverShownBack) {
    // The placeholder tells whether a key is kept, so any key already in the store has to go for
    // the field to start at "None".
    secrets->remove(RemoteControl::credentialSecret);
    makeTab();
    control->setEnabled(true);
    QLineEdit* key = tab->accountKey();
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    ASSERT_TRUE(secretsKnown());
    ASSERT_TRUE(key->isVisible());
    EXPECT_EQ(key->placeholderText(), "None");
    // Typed and entered through key events, as a user would do it, so the path from the field
    // through the control to the store is tested as a whole.
    QTest::keyClicks(key, QStringLiteral("account-key-9"));
    QTest::keyClick(key, Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return control->credential() == QStringLiteral("account-key-9"); }));
    EXPECT_EQ(secrets->read(RemoteControl::credentialSecret).value, std::optional<std::string>("account-key-9"));
    EXPECT_EQ(key->placeholderText(), "Kept in ~/.config/Ravelmint/secrets.json") << "no keyring here";
    // After Return the field is emptied; that a key exists is then told by the placeholder alone,
    // which names the place and not the key.
    EXPECT_TRUE(key->text().isEmpty());
    EXPECT_FALSE(key->placeholderText().contains(QStringLiteral("account-key-9")));

    // A second tab over the same control, which by now knows the key: the field has to start empty
    // even so.
    RemoteSettings again(*control);
    EXPECT_TRUE(again.accountKey()->text().isEmpty()) << "a new tab does not show it either";
    // Settings still waiting to be written would be missing from the file, and the search below
    // would pass without proving anything.
    defaults.flush();
    const std::string settings = Files::readAll(defaults.fileName().toStdString());
    EXPECT_EQ(settings.find("account-key-9"), std::string::npos);
}

TEST_F(RemoteTab, TextCodeAndCopiedLinkAreTheSameLink) {
    secrets->remove(RemoteControl::credentialSecret);  // the tab as a first start shows it
    makeTab();
    control->setEnabled(true);
    ASSERT_TRUE(secretsKnown());
    // One form of the link is taken as the measure for the label, the clipboard and the code, so a
    // difference in percent-encoding between them would show as a failure.
    const QString link = control->link().toString(QUrl::FullyEncoded);
    EXPECT_EQ(tab->linkLabel()->text(), link);

    tab->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), link) << "exactly the shown text, no newline";

    const QImage code = tab->codeLabel()->pixmap().toImage();
    // Asserted, not just expected, because the loop below maps every pixel by the picture's width
    // and height.
    ASSERT_EQ(code.size(), QSize(RemoteSettings::codeSize, RemoteSettings::codeSize));
    EXPECT_EQ(decoded(code), link);

    // Unsmoothed: only black and white, and every module a block of whole pixels.
    const std::optional<QImage> modules = RemoteSettings::code(control->link());
    ASSERT_TRUE(modules.has_value());
    for (int y = 0; y < code.height(); ++y)
        for (int x = 0; x < code.width(); ++x) {
            // Smoothed scaling would leave grays between 0 and 255 at the edges of the modules.
            // The checks in this loop are assertions, so the first wrong pixel ends the test
            // instead of one failure being printed for each of thousands.
            const int gray = qGray(code.pixel(x, y));
            ASSERT_TRUE(gray == 0 || gray == 255) << x << "," << y;
            // Nearest-neighbour scaling samples each pixel's centre.
            const int mx = int((x + 0.5) * modules->width() / code.width());
            const int my = int((y + 0.5) * modules->height() / code.height());
            ASSERT_EQ(gray, qGray(modules->pixel(mx, my))) << x << "," << y;
        }
}

TEST_F(RemoteTab, ANewLinkIsMadeOnlyWhenConfirmed) {
    makeTab();
    control->setEnabled(true);
    ASSERT_TRUE(waitForStreams(1));
    push("ready", R"({"iceServers":[],"peer":false})");
    ASSERT_TRUE(statusBecomes(RemoteControl::Status::waiting));
    // The token and the picture from before, to tell below whether the link was kept or replaced.
    const QString token = control->token();
    const QImage code = tab->codeLabel()->pixmap().toImage();

    tab->newLinkButton()->click();
    // click() has returned and the question is still open, so it does not block in a loop of its
    // own, and the test can press its buttons from here.
    ASSERT_NE(tab->confirmation(), nullptr);
    EXPECT_EQ(tab->confirmation()->text(), "The link you have now stops working.");
    tab->confirmation()->button(QMessageBox::Cancel)->click();
    // That nothing happens cannot be waited for as a condition, so events run for a short fixed
    // time in which a wrongly made link would show.
    AppTest::processFor(0.05);
    EXPECT_EQ(control->token(), token);
    EXPECT_EQ(control->status(), RemoteControl::Status::waiting) << "the connection is untouched";
    // Still the first stream: a cancelled question must not make the control connect again.
    EXPECT_EQ(streamCount(), 1u);

    tab->newLinkButton()->click();
    ASSERT_NE(tab->confirmation(), nullptr);
    QPushButton* confirm = nullptr;
    // Cancel is a standard button and can be asked for by its id; this one has its own text and
    // role and is looked up by the text. The assertion after the loop keeps a changed text from
    // ending in a null pointer.
    for (QAbstractButton* button : tab->confirmation()->buttons())
        if (button->text() == "New Link") confirm = qobject_cast<QPushButton*>(button);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(tab->confirmation()->buttonRole(confirm), QMessageBox::DestructiveRole);
    confirm->click();
    ASSERT_TRUE(processUntil([&] { return control->token() != token; }));
    // Checked as soon as the control has the new token: the store has to hold it already, or the
    // next start would come up with another link than the one shown.
    EXPECT_EQ(secrets->read(RemoteControl::tokenSecret).value, std::optional<std::string>(control->token().toStdString()));
    // The connection belonged to the old token, so the control goes from waiting back to
    // connecting for the new one.
    EXPECT_EQ(control->status(), RemoteControl::Status::connecting);
    EXPECT_EQ(tab->statusLabel()->text(), "Connecting…");
    const QString link = control->link().toString(QUrl::FullyEncoded);
    EXPECT_TRUE(link.endsWith(control->token()));
    EXPECT_EQ(tab->linkLabel()->text(), link);
    // The picture has to be drawn anew along with the text; an old code beside a new link would
    // send a phone to an address that has stopped working.
    EXPECT_NE(tab->codeLabel()->pixmap().toImage(), code);
    EXPECT_EQ(decoded(tab->codeLabel()->pixmap().toImage()), link);
}

TEST_F(RemoteTab, Screenshot) {
    // A fixed link: a service address on loopback that answers nothing, so the tab stays
    // connecting.
    RemoteControl::Setup setup = controlSetup();
    setup.config.service.server = "http://127.0.0.1:9/";
    startControl(std::move(setup));
    // Written before the control is switched on and reads its secrets. A token made at random
    // would change the link and its QR code on each run, and the grab would not match the
    // reference picture.
    secrets->write(RemoteControl::tokenSecret, "Zr5qFh2bDv1i8T-sI5jKnA0wXn8GpX2nIi4Rh7TjOjc");
    control->setEnabled(true);
    ASSERT_TRUE(secretsKnown());
    SettingsWindow::Pages pages;
    pages.remote = [this] { return new RemoteSettings(*control); };
    // Set before the window is made, so that it opens on the tab to be grabbed.
    defaults.set(QStringLiteral("settingsTab"), QStringLiteral("remote"));
    SettingsWindow window(defaults, pages);
    window.show();
    EXPECT_TRUE(AppTest::matchesReference(AppTest::settledGrab(window), QStringLiteral("settings-remote")));
}

TEST_F(RemoteTab, ALockedKeyringIsSaidAndOfferedForUnlocking) {
    TestSession keyring(TestSession::Kind::keyring);
    ASSERT_TRUE(keyring.ready()) << "gnome-keyring-daemon did not answer";
    // The answer is asserted because a secret that went to the file instead would stay readable
    // with the keyring locked, and the test would not reach the locked status.
    ASSERT_EQ(secrets->write(RemoteControl::tokenSecret, "the-phones-link"), SecretStore::Answer::keyring);
    ASSERT_TRUE(keyring.lock());
    makeTab();
    // Nothing is said about the keyring before the remote is switched on, although it is locked
    // already.
    EXPECT_FALSE(tab->unlockButton()->isVisible());
    control->setEnabled(true);
    ASSERT_TRUE(statusBecomes(RemoteControl::Status::locked));
    EXPECT_EQ(tab->statusLabel()->text(), "The keyring is locked.");
    EXPECT_TRUE(tab->unlockButton()->isVisible());
    EXPECT_EQ(tab->unlockButton()->text(), "Unlock Keyring…");
    EXPECT_FALSE(tab->linkSection()->isVisible()) << "no link is known";
    EXPECT_FALSE(tab->accountKey()->isVisible()) << "a key could not be kept";

    // The keyring's prompt cannot show on this bus: asking leaves it locked, and the tab
    // responsive.
    tab->unlockButton()->click();
    // Time for the request to fail. The status must still be locked afterwards, and the event loop
    // must have kept running meanwhile.
    AppTest::processFor(0.3);
    EXPECT_EQ(control->status(), RemoteControl::Status::locked);

    // The keyring is opened from outside the tab, and the button is not pressed again: the control
    // has to notice this by itself, read the token written above and show the link that ends in
    // it.
    ASSERT_TRUE(keyring.unlock());
    ASSERT_TRUE(statusBecomes(RemoteControl::Status::connecting));
    ASSERT_TRUE(processUntil([&] { return tab->linkSection()->isVisible(); }));
    EXPECT_FALSE(tab->unlockButton()->isVisible());
    EXPECT_TRUE(tab->linkLabel()->text().endsWith(QStringLiteral("/rc/the-phones-link")));
}

TEST_F(RemoteTab, TheKeyFieldSaysWhereTheKeyIsKept) {
    struct Case {
        const char* name;
        TestSession::Kind session;
        QString placeholder;
    };
    const Case cases[] = {
        {"no keyring", TestSession::Kind::busWithoutKeyring, QStringLiteral("Kept in ~/.config/Ravelmint/secrets.json")},
        {"a keyring", TestSession::Kind::keyring, QStringLiteral("Kept in your keyring")},
    };
    startControl();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves its key in the secrets file; without this the second would start
        // with a key and not show "None".
        secrets->remove(RemoteControl::credentialSecret);
        // Made before the control, so the control finds this session's bus. It lives to the end of
        // the loop body, and the tab and the control are reset before that, so neither outlives
        // the session it used.
        TestSession session(c.session);
        ASSERT_TRUE(session.ready());
        control = std::make_unique<RemoteControl>(controlSetup());
        makeTab();
        control->setEnabled(true);
        ASSERT_TRUE(secretsKnown());
        EXPECT_EQ(tab->accountKey()->placeholderText(), "None");
        QTest::keyClicks(tab->accountKey(), QStringLiteral("account-key-5"));
        QTest::keyClick(tab->accountKey(), Qt::Key_Return);
        ASSERT_TRUE(processUntil([&] { return !control->credential().isEmpty(); }));
        EXPECT_EQ(tab->accountKey()->placeholderText(), c.placeholder) << "when typed";

        // And when read at the next launch.
        tab.reset();
        control = std::make_unique<RemoteControl>(controlSetup());
        makeTab();
        control->setEnabled(true);
        ASSERT_TRUE(secretsKnown());
        EXPECT_EQ(tab->accountKey()->placeholderText(), c.placeholder) << "when read";
        tab.reset();
        control.reset();
    }
}

TEST_F(RemoteTab, AKeyringThatDoesNotAnswerIsOfferedToBeAskedAgain) {
    // Held in an optional so that the session can be ended in the middle of the test.
    std::optional<TestSession> silent(std::in_place, TestSession::Kind::silentKeyring);
    ASSERT_TRUE(silent->ready());
    // Short limits, so that each of the two unanswered requests is given up soon. The store is
    // replaced before makeTab() starts the control, which is to use it.
    secrets = std::make_shared<SecretStore>(SecretStore::standardFile(), SecretStore::Limits{0.5, 0.5});
    makeTab();
    control->setEnabled(true);
    ASSERT_TRUE(statusBecomes(RemoteControl::Status::unanswered));
    EXPECT_EQ(tab->statusLabel()->text(), "The keyring does not answer.");
    ASSERT_TRUE(tab->unlockButton()->isVisible());
    EXPECT_EQ(tab->unlockButton()->text(), "Try Again");

    tab->unlockButton()->click();
    // Read straight after the click: the tab shows the new attempt at once and takes the button
    // away while it runs. That also proves the status left unanswered, so the wait below is for a
    // second failure and not the first one still standing.
    EXPECT_EQ(tab->statusLabel()->text(), "Connecting…");
    EXPECT_FALSE(tab->unlockButton()->isVisible());
    ASSERT_TRUE(statusBecomes(RemoteControl::Status::unanswered)) << "still no answer";

    // The session's keyring is gone now: asked again, the remote starts.
    silent.reset();
    TestSession without(TestSession::Kind::busWithoutKeyring);
    tab->unlockButton()->click();
    ASSERT_TRUE(processUntil([&] { return tab->linkSection()->isVisible(); }));
    EXPECT_EQ(tab->statusLabel()->text(), "Connecting…");
}

TEST_F(RemoteTab, ANewLinkConfirmedWhileTheKeyringIsLockedIsSaidAndMadeOnceItOpens) {
    TestSession keyring(TestSession::Kind::keyring);
    ASSERT_TRUE(keyring.ready()) << "gnome-keyring-daemon did not answer";
    makeTab();
    control->setEnabled(true);
    ASSERT_TRUE(waitForStreams(1));
    // The link is made and shown while the keyring is open; it is locked only afterwards, so what
    // fails is keeping the new token, not reading the old one.
    const QString before = tab->linkLabel()->text();
    ASSERT_TRUE(keyring.lock());

    tab->newLinkButton()->click();
    ASSERT_NE(tab->confirmation(), nullptr);
    for (QAbstractButton* button : tab->confirmation()->buttons())
        if (button->text() == "New Link") button->click();
    ASSERT_TRUE(statusBecomes(RemoteControl::Status::locked));
    // Not the plain locked text: here a confirmed link is still to be made, and the label says so.
    // The old link stays on show until the new one has been kept.
    EXPECT_EQ(tab->statusLabel()->text(), "The keyring is locked. The new link is made once it opens.");
    EXPECT_EQ(tab->linkLabel()->text(), before);

    ASSERT_TRUE(keyring.unlock());
    // Unlocking is enough. The confirmation given earlier still counts, and the question is not
    // asked a second time.
    ASSERT_TRUE(processUntil([&] { return tab->linkLabel()->text() != before; }));
    EXPECT_EQ(tab->linkLabel()->text(), control->link().toString(QUrl::FullyEncoded));
    EXPECT_EQ(tab->statusLabel()->text(), "Connecting…");
}

TEST_F(RemoteTab, ARefusalIsShownInTheServicesWordsOrByItsStatus) {
    struct Answer { Response answer; QString shown; };
    // The first body is JSON with an "error" text, which is shown with a full stop added. The
    // second is a web page as a proxy might send it; it has no such text, so the HTTP status is
    // shown instead of the markup.
    const Answer answers[] = {
        {{401, R"({"error":"unknown account key"})"}, QStringLiteral("The service refused the account key: unknown account key.")},
        {{401, "<html><body><h1>401 Authorization Required</h1></body></html>"},
         QStringLiteral("The service refused the connection (HTTP status 401).")},
    };
    makeTab();
    for (const Answer& a : answers) {
        service.setHandler([&](const HttpTestServer::Request&, std::size_t) { return a.answer; });
        control->setEnabled(true);
        ASSERT_TRUE(statusBecomes(RemoteControl::Status::refused));
        EXPECT_EQ(tab->statusLabel()->text(), a.shown);
        EXPECT_EQ(tab->statusLabel()->textFormat(), Qt::PlainText) << "the service's words are never markup";
        EXPECT_TRUE(tab->accountKey()->isVisible()) << "a new key can be typed";
        // Switched off so that the next round's setEnabled(true) connects anew and meets that
        // round's answer.
        control->setEnabled(false);
    }

    const std::string longer(500, 'x');
    struct Case { QString refusal; long status; QString shown; };
    // White space is trimmed and joined, so " two\nlines " becomes "two lines", and one that is
    // blank counts as no text at all. A full stop is added only where the text has no ending:
    // "Unknown key." keeps its one. The 500 letters are cut to 199 and an ellipsis, 200 characters
    // in all, with no full stop after it.
    const Case cases[] = {
        {QStringLiteral("Unknown key."), 401, QStringLiteral("The service refused the account key: Unknown key.")},
        {QStringLiteral(" two\nlines "), 400, QStringLiteral("The service refused the account key: two lines.")},
        {QString::fromStdString(longer), 403, QStringLiteral("The service refused the account key: ") + QString(199, QLatin1Char('x')) +
                                                   QStringLiteral("….")},
        {QString(), 403, QStringLiteral("The service refused the connection (HTTP status 403).")},
        {QStringLiteral(" \n"), 401, QStringLiteral("The service refused the connection (HTTP status 401).")},
    };
    for (const Case& c : cases) EXPECT_EQ(RemoteSettings::refusalText(c.refusal, c.status), c.shown);
}

TEST_F(RemoteTab, WithoutAnAccountKeyTheTabAsksForOne) {
    secrets->remove(RemoteControl::credentialSecret);
    makeTab();
    control->setEnabled(true);
    ASSERT_TRUE(statusBecomes(RemoteControl::Status::keyNeeded));
    EXPECT_EQ(tab->statusLabel()->text(), "An account key is needed to connect.");
    EXPECT_TRUE(tab->accountKey()->isVisible());
    // The link does not depend on the account key, so it is shown while the key is still missing.
    EXPECT_TRUE(tab->linkSection()->isVisible());
    // Without a key the control does not even try: no request has reached the service.
    EXPECT_TRUE(service.requests().empty());

    QTest::keyClicks(tab->accountKey(), QStringLiteral("account-key-5"));
    QTest::keyClick(tab->accountKey(), Qt::Key_Return);
    // Entering the key is enough to connect; the switch is not touched again.
    ASSERT_TRUE(waitForStreams(1));
    EXPECT_EQ(tab->statusLabel()->text(), "Connecting…");
}

TEST_F(RemoteTab, WhereNoKeyringRunsTheTabSaysWhichSecretItKeepsAndOffersNoRetry) {
    // A secret kept in the keyring by an earlier session, read in one without a keyring.
    struct Case {
        const char* name;
        const char* inKeyring;
        RemoteControl::Secret secret;
        QString shown;
    };
    const Case cases[] = {
        {"the link", RemoteControl::tokenSecret, RemoteControl::Secret::link,
         QStringLiteral("No keyring runs in this session, and the link is kept in your keyring.")},
        {"the account key", RemoteControl::credentialSecret, RemoteControl::Secret::accountKey,
         QStringLiteral("No keyring runs in this session, and the account key is kept in your keyring.")},
    };
    startControl();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case keeps one secret in the keyring and the other in the file, and the next case
        // swaps them. What the case before left in both places would otherwise make the secret
        // that should be out of reach readable.
        std::filesystem::remove(secrets->fallbackFile());
        std::filesystem::remove_all(home.path() / ".local" / "share" / "keyrings");
        {
            TestSession keyring(TestSession::Kind::keyring);
            ASSERT_TRUE(keyring.ready()) << "gnome-keyring-daemon did not answer";
            ASSERT_EQ(secrets->write(c.inKeyring, "kept-there"), SecretStore::Answer::keyring);
        }
        // The other one is kept in the file.
        TestSession without(TestSession::Kind::busWithoutKeyring);
        // With the other secret readable from the file, just one is out of reach, and
        // keyringKeeps() and the status have to name that one.
        const char* other = c.secret == RemoteControl::Secret::link ? RemoteControl::credentialSecret : RemoteControl::tokenSecret;
        ASSERT_EQ(secrets->write(other, "kept-here"), SecretStore::Answer::file);
        control = std::make_unique<RemoteControl>(controlSetup());
        makeTab();
        control->setEnabled(true);
        ASSERT_TRUE(statusBecomes(RemoteControl::Status::noKeyring));
        EXPECT_EQ(control->keyringKeeps(), c.secret);
        EXPECT_EQ(tab->statusLabel()->text(), c.shown);
        EXPECT_FALSE(tab->unlockButton()->isVisible()) << "asking again cannot help";
        // Called on the control directly, since the tab shows no button for it. Asking again in
        // the same session must not change the status.
        control->retrySecrets();
        EXPECT_EQ(control->status(), RemoteControl::Status::noKeyring);
        // A token or key written to the file now would stand beside the one in the keyring, and
        // the link on a phone would no longer be the one in use.
        EXPECT_FALSE(JsonCoding::parse(Files::readAll(secrets->fallbackFile())).contains(c.inKeyring)) << "no second one is made";
        EXPECT_TRUE(service.requests().empty());
        tab.reset();
        control.reset();
    }
}

// A secret kept where others can open the secrets file: the status says it is not used, what
// others can open and the command that closes it; "Try Again" reads it once closed.
TEST_F(RemoteTab, ASecretInAFileOthersCanOpenIsSaidWithHowToCloseIt) {
    const std::filesystem::path file = secrets->fallbackFile();
    const std::filesystem::path folder = file.parent_path();
    // 0755 lets others enter and list the folder, and 0644 lets them read the file. Both are
    // opened, so the status has to name both, and the command has to close both.
    std::filesystem::permissions(folder, std::filesystem::perms(0755), std::filesystem::perm_options::replace);
    std::filesystem::permissions(file, std::filesystem::perms(0644), std::filesystem::perm_options::replace);
    makeTab();
    control->setEnabled(true);
    ASSERT_TRUE(statusBecomes(RemoteControl::Status::notPrivate));
    // The file holds the account key alone (the link could not be kept there either).
    EXPECT_EQ(tab->statusLabel()->text(),
              "The account key kept in ~/.config/Ravelmint/secrets.json is not used: others can open ~/.config/Ravelmint and "
              "~/.config/Ravelmint/secrets.json. To use it, run chmod go= ~/.config/Ravelmint ~/.config/Ravelmint/secrets.json "
              "and try again.");
    EXPECT_FALSE(tab->linkSection()->isVisible());
    EXPECT_FALSE(tab->accountKey()->isVisible());
    ASSERT_TRUE(tab->unlockButton()->isVisible());
    EXPECT_EQ(tab->unlockButton()->text(), "Try Again");

    // owner_all is 0700. Together with 0600 for the file this is what the command in the message,
    // chmod go=, leaves of the modes set above.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    std::filesystem::permissions(file, std::filesystem::perms(0600), std::filesystem::perm_options::replace);
    tab->unlockButton()->click();
    ASSERT_TRUE(waitForStreams(1));
    ASSERT_TRUE(processUntil([&] { return tab->linkSection()->isVisible(); }));
    EXPECT_FALSE(tab->unlockButton()->isVisible());
    EXPECT_EQ(tab->accountKey()->placeholderText(), "Kept in ~/.config/Ravelmint/secrets.json");

    // The link, and paths the shell would split or expand, quoted in the command.
    const std::filesystem::path odd = "/srv/it's here/Ravelmint";
    EXPECT_EQ(RemoteSettings::notPrivateText(RemoteControl::Secret::link, odd / "secrets.json", {odd}),
              "The link kept in /srv/it's here/Ravelmint/secrets.json is not used: others can open /srv/it's here/Ravelmint. To use "
              "it, run chmod go= '/srv/it'\\''s here/Ravelmint' and try again.");
    // The shell expands ~ only where it is not quoted, so the quotes begin after "~/" and enclose
    // the rest, with the space in it. Only the file is listed as open here, so the folder is not
    // named.
    const std::filesystem::path spaced = home.path() / "my config" / "Ravelmint";
    EXPECT_EQ(RemoteSettings::notPrivateText(RemoteControl::Secret::link, spaced / "secrets.json", {spaced / "secrets.json"}),
              "The link kept in ~/my config/Ravelmint/secrets.json is not used: others can open ~/my config/Ravelmint/secrets.json. "
              "To use it, run chmod go= ~/'my config/Ravelmint/secrets.json' and try again.");
}

// A secrets file that is a link to a file only the user can open, in a folder only they can
// open, is used; when what it names is open to others, the status names that and the command
// that closes it, and "Try Again" uses the secret once it is closed.
TEST_F(RemoteTab, ASecretsFileThatIsALinkIsJudgedByTheFileItNames) {
    const std::filesystem::path file = secrets->fallbackFile();
    const std::filesystem::path dotfiles = home.path() / "dotfiles";
    const std::filesystem::path named = dotfiles / "secrets.json";
    std::filesystem::create_directories(dotfiles);
    std::filesystem::permissions(dotfiles, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    // The real file moves to the other folder and a symbolic link takes its place, as in a home
    // folder whose settings are kept together elsewhere.
    std::filesystem::rename(file, named);
    std::filesystem::create_symlink(named, file);
    makeTab();
    control->setEnabled(true);
    ASSERT_TRUE(waitForStreams(1));
    ASSERT_TRUE(processUntil([&] { return tab->linkSection()->isVisible(); }));
    EXPECT_FALSE(tab->unlockButton()->isVisible());
    // The first start made a link and kept it through this path. Writing a new file and renaming
    // it over the path would have put a plain file where the symbolic link was.
    EXPECT_TRUE(std::filesystem::is_symlink(file)) << "the link stays";

    tab.reset();
    control = std::make_unique<RemoteControl>(controlSetup());
    // Only the folder of the named file is opened; the file and the folder that holds the symbolic
    // link stay closed. The status must therefore name ~/dotfiles alone, while the secret is still
    // said to be kept at the usual path. It speaks of the link because the first start added one
    // to the file.
    std::filesystem::permissions(dotfiles, std::filesystem::perms(0755), std::filesystem::perm_options::replace);
    makeTab();
    control->setEnabled(true);
    ASSERT_TRUE(statusBecomes(RemoteControl::Status::notPrivate));
    EXPECT_EQ(tab->statusLabel()->text(),
              "The link kept in ~/.config/Ravelmint/secrets.json is not used: others can open ~/dotfiles. To use it, run chmod go= "
              "~/dotfiles and try again.");
    std::filesystem::permissions(dotfiles, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    tab->unlockButton()->click();
    ASSERT_TRUE(processUntil([&] { return tab->linkSection()->isVisible(); }));
    EXPECT_FALSE(tab->unlockButton()->isVisible());
}

TEST_F(RemoteTab, ASecretThatCouldNotBeKeptIsSaidWithTheReason) {
    const std::filesystem::path folder = secrets->fallbackFile().parent_path();
    makeTab();
    control->setEnabled(true);
    ASSERT_TRUE(processUntil([&] { return tab->linkSection()->isVisible(); }));
    EXPECT_FALSE(tab->secretFailureLabel()->isVisible());
    const QString link = tab->linkLabel()->text();

    // From here on the store refuses to write, as its folder is open to others, while the control
    // still holds the link and the key it read before.
    std::filesystem::permissions(folder, std::filesystem::perms(0755), std::filesystem::perm_options::replace);
    // Asked of the control directly, so no confirmation comes in between.
    control->newLink();
    ASSERT_TRUE(processUntil([&] { return tab->secretFailureLabel()->isVisible(); }));
    EXPECT_EQ(tab->secretFailureLabel()->text(),
              "The new link could not be kept: ~/.config/Ravelmint is not a folder only you can open. Run chmod go= "
              "~/.config/Ravelmint to close it, then try again.");
    // A link that could not be kept is not put to use: the one on show is still the one a phone
    // can connect with.
    EXPECT_EQ(tab->linkLabel()->text(), link);
    QTest::keyClicks(tab->accountKey(), QStringLiteral("account-key-5"));
    QTest::keyClick(tab->accountKey(), Qt::Key_Return);
    // The label is visible already, with the failure of the link, so the wait is for its text to
    // change to the later failure.
    ASSERT_TRUE(processUntil([&] { return tab->secretFailureLabel()->text().startsWith("The account key"); }));
    EXPECT_EQ(tab->secretFailureLabel()->text(),
              "The account key could not be kept: ~/.config/Ravelmint is not a folder only you can open. Run chmod go= "
              "~/.config/Ravelmint to close it, then try again.");
    EXPECT_EQ(tab->accountKey()->placeholderText(), "Kept in ~/.config/Ravelmint/secrets.json") << "the key before";

    // Without any link kept (nor a key, which the open folder would keep from use), the status
    // says why and offers to try again.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    secrets->remove(RemoteControl::tokenSecret);
    secrets->remove(RemoteControl::credentialSecret);
    std::filesystem::permissions(folder, std::filesystem::perms(0755), std::filesystem::perm_options::replace);
    tab.reset();
    control = std::make_unique<RemoteControl>(controlSetup());
    makeTab();
    control->setEnabled(true);
    ASSERT_TRUE(statusBecomes(RemoteControl::Status::notKept));
    // With no secret kept yet, the status gives the command as well.
    EXPECT_EQ(tab->statusLabel()->text(),
              "The link could not be kept: ~/.config/Ravelmint is not a folder only you can open. Run chmod go= ~/.config/Ravelmint "
              "to close it, then try again.");
    EXPECT_FALSE(tab->linkSection()->isVisible()) << "no link that would change at the next start";
    ASSERT_TRUE(tab->unlockButton()->isVisible());
    EXPECT_EQ(tab->unlockButton()->text(), "Try Again");
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    tab->unlockButton()->click();
    ASSERT_TRUE(processUntil([&] { return tab->linkSection()->isVisible(); }));
    EXPECT_FALSE(tab->unlockButton()->isVisible());
    // Once the link has been kept, the failure from before must not stay on show.
    EXPECT_FALSE(tab->secretFailureLabel()->isVisible());

    // Other reasons name the file and the system's words.
    struct Case {
        SecretStore::Failure failure;
        QString shown;
    };
    const std::filesystem::path file = SecretStore::standardFile();
    // An error number adds the system's words in brackets, and 0 adds nothing. The words are taken
    // from strerror(), so the test holds in any language. Paths under the home folder are
    // shortened to ~, and others are given in full.
    const Case cases[] = {
        {SecretStore::Failure(SecretStore::Failure::Case::notWritten, file, ENOSPC, "full"),
         QStringLiteral("~/.config/Ravelmint/secrets.json could not be written (%1).").arg(QString::fromLocal8Bit(std::strerror(ENOSPC)))},
        {SecretStore::Failure(SecretStore::Failure::Case::notWritten, "/elsewhere/secrets.json", 0, "?"),
         QStringLiteral("/elsewhere/secrets.json could not be written.")},
        // A folder of another user's, or a link, is not closed by a chmod of the user's.
        {SecretStore::Failure(SecretStore::Failure::Case::folderNotPrivate, "/elsewhere/Ravelmint", 0, "?"),
         QStringLiteral("/elsewhere/Ravelmint is not a folder only you can open.")},
    };
    for (const Case& c : cases) EXPECT_EQ(RemoteSettings::failureReason(c.failure), c.shown);
}

// A secrets file a hand edit left without a comma: nothing of it is used and nothing is written
// over it, not even a typed key or a new link; the status names the file, the line and column
// and what to do, and "Try Again" uses the secrets once it is mended.
TEST_F(RemoteTab, ASecretsFileThatCannotBeReadIsLeftAsItIsAndSaidWhereToMendIt) {
    const std::filesystem::path file = secrets->fallbackFile();
    const std::string damaged = "{\n \"remoteToken\": \"Tok3n-abcdefghijklmnopqrstuv\"\n \"accountKey\": \"acct-KEY-1234\"\n}\n";
    Files::writeAtomically(file, damaged);
    makeTab();
    control->setEnabled(true);
    ASSERT_TRUE(statusBecomes(RemoteControl::Status::unreadable));
    const QString said = tab->statusLabel()->text();
    EXPECT_EQ(said,
              "The secrets file " + QString::fromStdString(file.string()) +
                  " could not be read (line 3, column 2: syntax error while parsing object - unexpected string literal; expected "
                  "'}'). It is left as it is and nothing is written to it, so the link and the account key it holds are kept: "
                  "mend it, then choose Try Again (or remove it to start with a new link and type the account key again).");
    // A parser's message can quote the text around the error, which here would be the token or the
    // key.
    EXPECT_FALSE(said.contains(QStringLiteral("Tok3n")) || said.contains(QStringLiteral("acct-KEY"))) << "no secret is shown";
    EXPECT_FALSE(tab->linkSection()->isVisible());
    ASSERT_TRUE(tab->unlockButton()->isVisible());
    EXPECT_EQ(tab->unlockButton()->text(), "Try Again");

    // A key typed meanwhile is refused, and why is said; the file stays as it was.
    control->setCredential(QStringLiteral("typed-key"));
    ASSERT_TRUE(processUntil([&] { return control->secretFailure().has_value(); }));
    EXPECT_EQ(control->secretFailure()->why.failureCase, SecretStore::Failure::Case::unreadable);
    EXPECT_TRUE(RemoteSettings::failureReason(control->secretFailure()->why).contains(QStringLiteral("line 3, column 2")));
    EXPECT_EQ(Files::readAll(file), damaged);
    tab->unlockButton()->click();
    ASSERT_TRUE(statusBecomes(RemoteControl::Status::unreadable));
    EXPECT_EQ(Files::readAll(file), damaged) << "asked again, still not written over";

    // The same text with the comma put in. The link must then end in the token from the file: a
    // new one made while it could not be read would have cut off the phones that use the old link.
    Files::writeAtomically(file, "{\n \"remoteToken\": \"Tok3n-abcdefghijklmnopqrstuv\",\n \"accountKey\": \"acct-KEY-1234\"\n}\n");
    tab->unlockButton()->click();
    ASSERT_TRUE(waitForStreams(1));
    ASSERT_TRUE(processUntil([&] { return tab->linkSection()->isVisible(); }));
    EXPECT_TRUE(control->link().toString().endsWith(QStringLiteral("/rc/Tok3n-abcdefghijklmnopqrstuv"))) << "the link kept is the one";
    EXPECT_FALSE(tab->unlockButton()->isVisible());
}

// Every object of the tab with the remote on, a key being typed into its Account Key field,
// answers what a screen reader asks (in a forked child, each call bounded); the field tells
// nothing of the key but its length.
TEST_F(RemoteTab, EveryObjectAnswersScreenReaders) {
    QAccessible::setActive(true);
    makeTab();
    tab->enabledSwitch()->click();
    ASSERT_TRUE(processUntil([&] { return tab->accountKey()->isVisible(); }));
    // "!" never stands in the link's random token (letters, digits, "-" and "_"), which the
    // walk reads too: "8A" alone sometimes did.
    QTest::keyClicks(tab->accountKey(), "key !8A");
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(tab->accountKey());
    EXPECT_EQ(field->text(QAccessible::Name), "Account Key");
    EXPECT_FALSE(field->textInterface()->text(0, -1).contains(QStringLiteral("!8A")));
    const AppTest::BoundedRun run = AppTest::crawlBounded({{QAccessible::queryAccessibleInterface(tab.get()), "Remote tab"}});
    // Compared with an empty list instead of asking for empty(), so that a failure prints the
    // names of the controls concerned.
    EXPECT_EQ(AppTest::misnamedControls(tab.get()), std::vector<std::string>{}) << "every control the keyboard reaches is named by its label";
    EXPECT_EQ(AppTest::blankCells(tab.get()), std::vector<std::string>{}) << "no cell is blank";
    EXPECT_EQ(run.fault, "");
    // The message after << is evaluated only when the check fails, and then the list has a first
    // element.
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    // The walk reports what each object answered, so the key is searched for in the whole tab and
    // not in its own field alone.
    for (const std::string& line : run.reports) EXPECT_EQ(line.find("!8A"), std::string::npos) << line;
}
