#include "app/shell/SettingsAlert.h"

#include "app/document/UserDefaults.h"

#include <QMessageBox>

SettingsAlert::SettingsAlert(UserDefaults& defaults, QWidget* window) : QObject(window), defaults_(defaults), window_(window) {
    connect(&defaults_, &UserDefaults::problemsChanged, this, &SettingsAlert::update);
    update();
}

void SettingsAlert::update() {
    if (box_) return;
    const std::vector<UserDefaults::Problem> problems = defaults_.problems();
    if (shown_ >= problems.size()) return;
    const UserDefaults::Problem& problem = problems[shown_++];
    box_ = new QMessageBox(QMessageBox::Warning, problem.title(), problem.title(), QMessageBox::Ok, window_);
    box_->setInformativeText(problem.message());
    box_->setAttribute(Qt::WA_DeleteOnClose);
    // The next one follows once this one is closed.
    connect(box_, &QObject::destroyed, this, &SettingsAlert::update, Qt::QueuedConnection);
    box_->open();
}
