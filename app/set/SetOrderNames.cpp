/*
 * Gives the localized texts for a set order criterion: title keeps the two energy directions
 * apart, while actionName names both alike. The lookup happens at each call, so the text follows
 * the translators installed at that moment.
 */
#include "app/set/SetOrderNames.h"

#include <QCoreApplication>

namespace SetOrderNames {

using SetOrder::Criterion;

QString title(Criterion criterion) {
    switch (criterion) {
    case Criterion::setCurve: return QCoreApplication::translate("SetOrder", "By Set Curve");
    case Criterion::energy: return QCoreApplication::translate("SetOrder", "By Energy, Rising");
    case Criterion::energyDescending: return QCoreApplication::translate("SetOrder", "By Energy, Falling");
    case Criterion::key: return QCoreApplication::translate("SetOrder", "By Key");
    case Criterion::bpm: return QCoreApplication::translate("SetOrder", "By BPM");
    }
    // Reached only by a value outside the enumerators above; without a default label, compilers
    // can warn about a criterion that has no case.
    return {};
}

QString actionName(Criterion criterion) {
    switch (criterion) {
    case Criterion::setCurve: return QCoreApplication::translate("SetOrder", "Order by Set Curve");
    case Criterion::energy:
    case Criterion::energyDescending: return QCoreApplication::translate("SetOrder", "Order by Energy");
    case Criterion::key: return QCoreApplication::translate("SetOrder", "Order by Key");
    case Criterion::bpm: return QCoreApplication::translate("SetOrder", "Order by BPM");
    }
    return {};
}

}  // namespace SetOrderNames
