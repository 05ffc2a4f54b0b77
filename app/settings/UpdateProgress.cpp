/*
 * Stacks a label, an endless bar and a Cancel button in a small dark dialog. Nothing here starts
 * or stops a check: the dialog only turns a press of Cancel into its own rejection.
 */
#include "app/settings/UpdateProgress.h"

#include "app/widgets/DarkLook.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

UpdateProgress::UpdateProgress(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Software Update"));
    setPalette(DarkLook::palette());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(10);
    layout->addWidget(new QLabel(tr("Checking for updates…"), this));
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0);  // busy: how long the server takes is not known
    bar->setTextVisible(false);
    layout->addWidget(bar);
    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    // Wired from the button itself; the button box's own rejected signal is not connected.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}
