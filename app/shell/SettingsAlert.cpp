/*
 * Feeds the problems of the user defaults to the window's notice, once at construction and again
 * at each change signal, with a running count marking how far it has got.
 */
#include "app/shell/SettingsAlert.h"

#include "app/document/UserDefaults.h"
#include "app/shell/WindowNotice.h"

SettingsAlert::SettingsAlert(UserDefaults& defaults, QWidget* window)
    : QObject(window), defaults_(defaults), notice_(WindowNotice::of(window)) {
    connect(&defaults_, &UserDefaults::problemsChanged, this, &SettingsAlert::update);
    update();
}

QFrame* SettingsAlert::notice() const { return notice_.notice(); }
QLabel* SettingsAlert::titleLabel() const { return notice_.titleLabel(); }
QLabel* SettingsAlert::messageLabel() const { return notice_.messageLabel(); }
QPushButton* SettingsAlert::closeButton() const { return notice_.closeButton(); }

void SettingsAlert::update() {
    const std::vector<UserDefaults::Problem> problems = defaults_.problems();
    // With 1 said and 3 listed, indexes 1 and 2 are said. A list that got shorter says nothing
    // until it outgrows the count.
    for (; said_ < problems.size(); ++said_) notice_.say(problems[said_].title(), problems[said_].message());
}
