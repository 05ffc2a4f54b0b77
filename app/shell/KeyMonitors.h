#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QKeyEvent;

// One key with its exact modifiers that a window answers wherever its focus is.
struct KeyMonitor {
    std::uint16_t keyCode = 0;       // as Shortcut::keyCode
    std::uint64_t modifiers = 0;     // exactly these of Shortcut's modifier bits
    bool repeats = false;            // also run for the automatic repeats of a held key
    std::function<bool()> when = [] { return true; };  // whether the monitor answers now
    std::function<void()> action = [] {};
};

// The key monitors of one window: a single application event filter that sees the window's
// key presses before its widgets and its shortcuts do. A press answers the first monitor
// whose key code and modifiers match exactly:
// - while the focused control takes the key for itself (typed text in an editable text widget,
//   Space on a button or a picker), the key goes to it and nothing runs (the shortcut-override
//   stage is still taken, so a menu item showing the key does not run it);
// - when the monitor's `when` is false, the key goes on as usual;
// - otherwise the monitor takes the key (also at the shortcut-override stage, so a menu
//   item showing the same key never runs it too) and runs its action, for an automatic
//   repeat only when it `repeats`.
// Keys of other windows are never touched. Main thread.
class KeyMonitors : public QObject {
public:
    // Filters the application's events for `window` while this object lives.
    explicit KeyMonitors(QWidget* window, QObject* parent = nullptr);
    ~KeyMonitors() override;

    // Replaces the monitors; the first match in this order wins.
    void setMonitors(std::vector<KeyMonitor> monitors);
    const std::vector<KeyMonitor>& monitors() const { return monitors_; }

    // Whether `widget` takes typed text now (a line edit, text edit, spin box or editable
    // combo box that is not read-only).
    static bool isEditingText(const QWidget* widget);
    // Whether `widget`, having the focus, takes `event` for itself: any key while it takes typed
    // text, Space while it is a button or a picker.
    static bool takesKey(const QWidget* widget, const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the window takes `event`, running the action for a key press.
    bool handle(QWidget* receiver, QKeyEvent& event, bool isPress);

    QPointer<QWidget> window_;
    std::vector<KeyMonitor> monitors_;
};
