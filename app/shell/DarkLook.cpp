#include "app/shell/DarkLook.h"

#include "app/widgets/Theme.h"

#include <QApplication>

namespace DarkLook {

QPalette palette() {
    QPalette palette;
    const auto both = [&](QPalette::ColorRole role, const QColor& color) {
        palette.setColor(QPalette::Active, role, color);
        palette.setColor(QPalette::Inactive, role, color);
    };
    const auto all = [&](QPalette::ColorRole role, const QColor& color) { palette.setColor(role, color); };
    all(QPalette::Window, Theme::window);
    all(QPalette::Base, Theme::panel);
    all(QPalette::AlternateBase, Theme::field);
    all(QPalette::Button, Theme::field);
    all(QPalette::ToolTipBase, Theme::control);
    all(QPalette::ToolTipText, Theme::text);
    all(QPalette::PlaceholderText, Theme::tertiaryText);
    all(QPalette::Light, Theme::controlHover);
    all(QPalette::Midlight, Theme::control);
    all(QPalette::Mid, Theme::field);
    all(QPalette::Dark, Theme::mixer);
    all(QPalette::Shadow, Qt::black);
    all(QPalette::Highlight, Theme::selection);
    all(QPalette::HighlightedText, Qt::white);
    all(QPalette::Link, Theme::selection);
    all(QPalette::BrightText, Theme::error);
    both(QPalette::WindowText, Theme::text);
    both(QPalette::Text, Theme::text);
    both(QPalette::ButtonText, Theme::text);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, Theme::tertiaryText);
    return palette;
}

void apply(QApplication& application) {
    QApplication::setStyle(QStringLiteral("Fusion"));
    application.setPalette(palette());
}

}  // namespace DarkLook
