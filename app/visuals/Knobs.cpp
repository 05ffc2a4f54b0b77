/*
 * Appends the reset button to a form and hands it back to the caller; a click runs the given
 * function.
 */
#include "app/visuals/Knobs.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QPushButton>

QPushButton* KnobSections::addReset(QFormLayout& form, std::function<void()> reset) {
    auto* button = new QPushButton(QCoreApplication::translate("Knobs", "Reset Scene"));
    button->setObjectName(QStringLiteral("resetScene"));
    // The lambda owns `reset` and goes with the button; an empty function makes the click do
    // nothing.
    QObject::connect(button, &QPushButton::clicked, button, [reset = std::move(reset)] {
        if (reset) reset();
    });
    form.addRow(button);
    return button;
}
