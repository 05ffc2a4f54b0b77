/*
 * Builds one palette out of the theme's colours and installs it together with the custom style.
 * `apply` is the step that changes the application; `palette` only returns a value, so it can be
 * called on its own.
 */
#include "app/shell/DarkLook.h"

#include "app/widgets/DarkStyle.h"
#include "app/widgets/Theme.h"

#include <QApplication>

#include <utility>

namespace DarkLook {

QPalette palette() {
    const std::pair<QPalette::ColorRole, QColor> colors[] = {
        {QPalette::Window, Theme::window},          {QPalette::Base, Theme::panel},
        {QPalette::AlternateBase, Theme::field},    {QPalette::Button, Theme::field},
        {QPalette::ToolTipBase, Theme::control},    {QPalette::ToolTipText, Theme::text},
        {QPalette::PlaceholderText, Theme::secondaryText},
        {QPalette::Light, Theme::controlHover},     {QPalette::Midlight, Theme::control},
        {QPalette::Mid, Theme::field},              {QPalette::Dark, Theme::mixer},
        {QPalette::Shadow, Qt::black},              {QPalette::Highlight, Theme::selectedFill},
        {QPalette::HighlightedText, Qt::white},     {QPalette::Link, Theme::selection},
        {QPalette::BrightText, Theme::error},       {QPalette::WindowText, Theme::text},
        {QPalette::Text, Theme::text},              {QPalette::ButtonText, Theme::text},
    };
    QPalette palette;
    // `setColor` without a group writes the active, inactive and disabled groups alike, so this
    // loop must run before the disabled text colours are set; the other way round it would
    // overwrite them.
    for (const auto& [role, color] : colors) palette.setColor(role, color);
    // Disabled text is dimmed like disabled icons.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, Theme::tertiaryText);
    return palette;
}

void apply(QApplication& application) {
    // The application takes ownership of the style, so nothing here deletes it.
    QApplication::setStyle(new DarkStyle);
    application.setPalette(palette());
}

}  // namespace DarkLook
