/*
 * Makes the widgets of the motion section and leaves its rows and behaviour to the caller. build
 * lays out the header, an empty grid and the button row but connects nothing, while the other
 * methods make single cells. Those cells come back without a parent, so they are the caller's
 * until a widget's layout takes them.
 */
#include "app/visuals/MotionSection.h"

#include "app/visuals/SectionHeader.h"
#include "app/widgets/Symbol.h"
#include "app/widgets/Theme.h"

#include <QCoreApplication>
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>

namespace {

// The arrow and the remove button fill what the three pickers and the grid's spacing leave of
// the column's 380 points.
constexpr int routeArrowSize = 8;
constexpr int routeRemoveSize = 12;
constexpr int routePlusSize = 12;

// A borderless button that is only its symbol, in the secondary colour.
class RouteRemoveButton : public QAbstractButton {
public:
    RouteRemoveButton(const QString& symbol, int size) : symbol_(symbol) {
        setFixedSize(size, size);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Being pressed shows in the colour alone.
        drawSymbol(painter, symbol_, QRectF(rect()), isDown() ? Theme::text : Theme::secondaryText, devicePixelRatioF());
    }

private:
    QString symbol_;
};

}  // namespace

// The context is fixed, so translations of these strings must be filed under MotionSection.
QString MotionParts::text(const char* text) { return QCoreApplication::translate("MotionSection", text); }

// Expects a section that has no layout yet. The two buttons come back through add and restore,
// whose earlier values are overwritten.
QGridLayout* MotionParts::build(QWidget& section, QPushButton*& add, QPushButton*& restore) {
    auto* stack = new QVBoxLayout(&section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    stack->addWidget(new SectionHeader(text("Motion")));

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(spacing);
    grid->setVerticalSpacing(spacing);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    stack->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    // Has no parent until stack takes the button row below; from then on the section owns it.
    add = new QPushButton(symbolIcon(QStringLiteral("plus"), Theme::text, routePlusSize), text("Add Motion"));
    add->setObjectName(QStringLiteral("addMotion"));
    restore = new QPushButton(text("Restore Defaults"));
    restore->setObjectName(QStringLiteral("restoreMotion"));
    buttons->addWidget(add, 0, Qt::AlignVCenter);
    // The stretch keeps the two buttons at opposite ends of the row.
    buttons->addStretch(1);
    buttons->addWidget(restore, 0, Qt::AlignVCenter);
    stack->addLayout(buttons);
    return grid;
}

QLabel* MotionParts::arrow() {
    auto* label = new QLabel;
    label->setPixmap(symbolIcon(QStringLiteral("arrow.right"), Theme::secondaryText, routeArrowSize).pixmap(routeArrowSize));
    // Keeps a wider grid cell from stretching the label.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

QAbstractButton* MotionParts::removeButton() {
    auto* button = new RouteRemoveButton(QStringLiteral("xmark.circle.fill"), routeRemoveSize);
    button->setToolTip(text("Remove"));
    button->setAccessibleName(text("Remove"));
    return button;
}

QLabel* MotionParts::amountLabel(RouteMotion motion) {
    // Chosen once from the motion given, so a route that changes between walking and pushing needs
    // its label set anew.
    auto* label = new QLabel(motion.walks() ? text("Step") : text("Amount"));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::secondaryText);
    label->setPalette(palette);
    return label;
}

QComboBox* MotionParts::picker(int width, const QString& accessibleName) {
    auto* box = new QComboBox;
    // The box starts empty, and its width stays the same whatever entries are added.
    box->setFixedWidth(width);
    box->setAccessibleName(accessibleName);
    return box;
}
