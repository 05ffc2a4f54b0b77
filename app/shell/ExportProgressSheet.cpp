/*
 * Shows an export's progress and passes on the wish to cancel without closing itself. Progress
 * flows in through `setProgress`, which drives the bar and the label from one clamped value. Both
 * Cancel and Escape end in `reject`, which only calls the callback, and `closeEvent` refuses every
 * close until `finish` has raised `finishing_`.
 */
#include "app/shell/ExportProgressSheet.h"

#include "app/widgets/Theme.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The bar counts in thousandths, the finest step the document reports.
constexpr int barSteps = 1000;

}  // namespace

ExportProgressSheet::ExportProgressSheet(std::function<void()> cancel, QWidget* parent)
    : QDialog(parent), cancel_(std::move(cancel)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Exporting mix…"));
    setFixedWidth(sheetWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* headline = new QLabel(tr("Exporting mix…"), this);
    headline->setFont(Theme::font(13, QFont::DemiBold));
    column->addWidget(headline);

    bar_ = new QProgressBar(this);
    bar_->setRange(0, barSteps);
    bar_->setTextVisible(false);
    column->addWidget(bar_);

    auto* row = new QHBoxLayout;
    percent_ = new QLabel(this);
    percent_->setFont(Theme::font(11));
    QPalette palette = percent_->palette();
    palette.setColor(QPalette::WindowText, Theme::secondaryText);
    percent_->setPalette(palette);
    row->addWidget(percent_);
    row->addStretch(1);
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    // Return must not cancel an export; only the button and Escape do.
    cancelButton_->setAutoDefault(false);
    // `QDialog` sends Escape to `reject` as well, so button and key share one path.
    connect(cancelButton_, &QPushButton::clicked, this, &ExportProgressSheet::reject);
    row->addWidget(cancelButton_);
    column->addLayout(row);

    // Has to come after the bar and the label are made, since it writes to both.
    setProgress(0);
}

void ExportProgressSheet::setProgress(double progress) {
    // NaN and both infinities count as 0, so positive infinity shows an empty bar, not a full one.
    // Finite values are clamped: 1.2 becomes 1.
    progress_ = std::clamp(std::isfinite(progress) ? progress : 0.0, 0.0, 1.0);
    // The bar is finer than the label: 0.4237 sets it to 424 of 1000 while the label reads 42%.
    bar_->setValue(int(std::lround(progress_ * barSteps)));
    percent_->setText(percentText(progress_));
}

QString ExportProgressSheet::percentText(double progress) {
    const QLocale locale;  // follows the locale: shown only
    // Rounds to the nearest percent, so 0.996 already reads 100%.
    return locale.toString(qlonglong(std::lround(std::clamp(progress, 0.0, 1.0) * 100))) + locale.percent();
}

void ExportProgressSheet::finish() {
    // Raised before `done` so that a close event arriving while the dialog ends is let through.
    finishing_ = true;
    done(QDialog::Accepted);
}

void ExportProgressSheet::reject() {
    // Leaves out `QDialog::reject`, which would close the sheet. Each further press calls the
    // callback again.
    if (cancel_) cancel_();
}

void ExportProgressSheet::closeEvent(QCloseEvent* event) {
    if (!finishing_) event->ignore();
    else QDialog::closeEvent(event);
}
