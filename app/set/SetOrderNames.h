#pragma once

#include "set/SetOrder.h"

#include <QString>

// The user-facing texts of the ordering criteria, localized through the string catalogue
// (the English text when there is no translation).
namespace SetOrderNames {

// The menu item: "By Set Curve", "By Energy, Rising", "By Energy, Falling", "By Key", "By BPM".
QString title(SetOrder::Criterion criterion);
// The undo step: "Order by Set Curve", "Order by Energy" (both energy orderings),
// "Order by Key", "Order by BPM".
QString actionName(SetOrder::Criterion criterion);

}  // namespace SetOrderNames
