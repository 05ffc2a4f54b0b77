/*
 * Loads the icon from an SVG in the Qt resources.
 */
#include "app/shell/AppIcon.h"

QIcon AppIcon::icon() { return QIcon(QStringLiteral(":/app.ravelmint.Ravelmint.svg")); }
