#include "app/settings/SettingsForm.h"

#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

QVBoxLayout* SettingsForm::pageLayout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(6);
    return layout;
}

QFormLayout* SettingsForm::section(QVBoxLayout* page, const QString& header) {
    if (!header.isEmpty()) {
        auto* title = new QLabel(header);
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
        page->addSpacing(6);
        page->addWidget(title);
    }
    auto* box = new QFrame;
    box->setFrameShape(QFrame::StyledPanel);
    auto* rows = new QFormLayout(box);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setHorizontalSpacing(16);
    rows->setVerticalSpacing(8);
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    rows->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    page->addWidget(box);
    return rows;
}

namespace {

// The control a row's title names: the field when it takes the focus, else the first control
// in it that does (in the order the row was built); none in a field without one.
QWidget* titledControl(QWidget* field) {
    if (field->focusPolicy() & Qt::TabFocus) return field;
    for (QWidget* inside : field->findChildren<QWidget*>())
        if (inside->focusPolicy() & Qt::TabFocus) return inside;
    return nullptr;
}

}  // namespace

QLabel* SettingsForm::row(QFormLayout* rows, const QString& title, QWidget* field) {
    auto* label = new QLabel(title);
    rows->addRow(label, field);
    QWidget* control = titledControl(field);
    if (control == nullptr) return label;
    label->setBuddy(control);
    // Qt's accessibility names a control after a label beside it in the same parent only; a
    // control in a row of its own gets the title as its name.
    if (control->parentWidget() != label->parentWidget()) control->setAccessibleName(label->text());
    return label;
}

QLabel* SettingsForm::warningLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    // The system orange, as the timeline's stretch warning.
    palette.setColor(QPalette::WindowText, QColor(255, 159, 10));
    label->setPalette(palette);
    return label;
}

QLabel* SettingsForm::warning(QVBoxLayout* page, const QString& text) {
    QLabel* label = warningLabel(text);
    label->hide();
    page->addWidget(label);
    return label;
}
