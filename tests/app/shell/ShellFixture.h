#pragma once

#include "app/document/set/DocumentFixture.h"
#include "app/document/set/ScriptedPlayer.h"
#include "app/shell/MainWindow.h"
#include "app/shortcuts/ShortcutSettings.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <memory>

// Documents on set files in a private home, the window's own user defaults and shortcut
// bindings, and a main window made on demand.
struct ShellFixture : DocumentFixture {
    UserDefaults windowDefaults{QStringLiteral("test.ravelmint.shell")};
    ShortcutSettings shortcuts{windowDefaults};
    std::vector<std::unique_ptr<SetDocument>> documents;
    std::unique_ptr<MainWindow> window;

    // A started document of `tracks` tracks (files that need not exist) whose reading has
    // ended, so no late layout reaches the players a test installs.
    SetDocument* open(const std::string& name, int tracks = 2) {
        SetFile set;
        for (int index = 0; index < tracks; ++index)
            set.entries.push_back(entry(FileUrl::fromPath("/music/" + name + std::to_string(index) + ".wav")));
        documents.push_back(std::make_unique<SetDocument>(writeSet(set, name + ".rvm"), setup()));
        documents.back()->start();
        EXPECT_TRUE(settle(*documents.back()));
        return documents.back().get();
    }

    MainWindow& makeWindow(SetDocument* loaded, SetDocument* browsed = nullptr, QSize size = {1500, 880}) {
        window = std::make_unique<MainWindow>(loaded, browsed, windowDefaults, shortcuts);
        window->resize(size);
        return *window;
    }

    // Shows the window and makes it the active one, so it has the keyboard focus.
    void showActive() {
        window->show();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Installs a scripted main player on `document`.
    static std::shared_ptr<ScriptedPlayer> scriptedPlayer(SetDocument& document) {
        auto player = std::make_shared<ScriptedPlayer>();
        document.setPlayer(player);
        return player;
    }
};

// Mouse events at global positions, as a drag across a moving handle delivers them.
inline void sendMouse(QWidget* widget, QEvent::Type type, QPoint global, Qt::MouseButtons buttons = Qt::LeftButton) {
    const QPointF local = widget->mapFromGlobal(QPointF(global));
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, QPointF(global), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A drag on `widget` from its centre along each of `steps` (travel from the press).
inline void drag(QWidget* widget, const std::vector<QPoint>& steps) {
    const QPoint press = widget->mapToGlobal(widget->rect().center());
    sendMouse(widget, QEvent::MouseButtonPress, press);
    for (const QPoint& step : steps) sendMouse(widget, QEvent::MouseMove, press + step);
    sendMouse(widget, QEvent::MouseButtonRelease, press + (steps.empty() ? QPoint() : steps.back()));
}
