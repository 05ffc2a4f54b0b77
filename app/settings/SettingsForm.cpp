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

QLabel* SettingsForm::warning(QVBoxLayout* page, const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    // The system orange, as the timeline's stretch warning.
    palette.setColor(QPalette::WindowText, QColor(255, 159, 10));
    label->setPalette(palette);
    label->hide();
    page->addWidget(label);
    return label;
}
