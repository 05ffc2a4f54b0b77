#pragma once

#include <QComboBox>
#include <QStringList>

// A picker's items as the user sees them: each title, "—" for a divider.
inline QStringList comboItems(const QComboBox* picker) {
    QStringList titles;
    for (int index = 0; index < picker->count(); ++index)
        titles.append(picker->itemData(index, Qt::AccessibleDescriptionRole).toString() == "separator"
                          ? QStringLiteral("—")
                          : picker->itemText(index));
    return titles;
}
