/*
 * Lays out a caption and a thin line in one row. The caption keeps its own size and the line, with
 * the only stretch in the row, takes up the remaining width. Both end up as children of the
 * header, which deletes them.
 */
#include "app/visuals/SectionHeader.h"

#include "app/widgets/Caption.h"
#include "app/widgets/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>

SectionHeader::SectionHeader(const QString& title, QWidget* parent) : QWidget(parent) {
    title_ = makeCaption(QLocale().toUpper(title), 10, QFont::DemiBold, 0.8, this);  // follows the locale: shown only
    // Never cut or wrapped.
    title_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A plain widget does not paint its palette's window colour unless told to; without this the
    // line would not show.
    rule->setAutoFillBackground(true);
    QPalette fill = rule->palette();
    fill.setColor(QPalette::Window, Theme::hairline);
    rule->setPalette(fill);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 14, 0, 2);
    row->setSpacing(8);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addWidget(rule, 1, Qt::AlignVCenter);
}

QString SectionHeader::shownTitle() const { return title_->text(); }
