#include "app/shell/SettingsAlert.h"

#include "app/document/UserDefaults.h"
#include "app/shell/FootNotice.h"

SettingsAlert::SettingsAlert(UserDefaults& defaults, QWidget* window)
    : QObject(window), defaults_(defaults), notice_(new FootNotice(QStringLiteral("settingsNotice"), window)) {
    connect(notice_, &FootNotice::closed, this, &SettingsAlert::update);
    connect(&defaults_, &UserDefaults::problemsChanged, this, &SettingsAlert::update);
    update();
}

QFrame* SettingsAlert::notice() const { return notice_; }
QLabel* SettingsAlert::titleLabel() const { return notice_->titleLabel(); }
QLabel* SettingsAlert::messageLabel() const { return notice_->messageLabel(); }
QPushButton* SettingsAlert::closeButton() const { return notice_->closeButton(); }

void SettingsAlert::update() {
    if (!notice_->isHidden()) return;
    const std::vector<UserDefaults::Problem> problems = defaults_.problems();
    if (shown_ >= problems.size()) return;
    const UserDefaults::Problem& problem = problems[shown_++];
    notice_->say(problem.title(), problem.message());
}
