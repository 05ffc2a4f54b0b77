#pragma once

#include "app/visuals/FloatSlider.h"
#include "app/visuals/Titled.h"
#include "app/visuals/VisualsModel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <vector>

// What the route editor shares whatever the visual: its fixed measures and its small parts.
namespace MotionParts {

// The widths of the source, target and motion pickers, and the grid's spacing (points).
constexpr int sourceWidth = 86;
constexpr int targetWidth = 118;
constexpr int motionWidth = 132;
constexpr int spacing = 6;

// The section's header "Motion", grid and button row in `section`; returns the grid.
QGridLayout* build(QWidget& section, QPushButton*& add, QPushButton*& restore);
// The parts of one route's rows that do not depend on its visual: the arrow, the remove
// button, the amount's label ("Amount" for a push, "Step" for a walk).
QLabel* arrow();
QAbstractButton* removeButton();
QLabel* amountLabel(RouteMotion motion);
// `text` in the interface language (the route editor's catalogue context).
QString text(const char* text);
// A picker of fixed width, labelled for accessibility only.
QComboBox* picker(int width, const QString& accessibleName);

}  // namespace MotionParts

// The editor of one visual's motion routes, for the target type `Target` (`LineTarget`,
// `TerrainTarget` or `UniverseTarget`): the header "Motion", then per route, in stored order, a
// row of its source, an arrow, its knob target (a push offers every target, a walk only those
// with a setting), its motion and a remove button, and below it the amount slider (0 … 3 for a
// push, 0.0005 … 0.02 for a walk); then "Add Motion" (kick → `added`, push, amount 1) and
// "Restore Defaults" (the visual's default routes). Every edit hands the whole changed list to
// `routes.set`; a motion change replaces the route by `route.with(motion)` (same id). The
// section shows the list it was made with: its owner makes a new one when the list changes
// other than in its amounts (`refreshAmounts`). Main thread.
template <typename Target>
class MotionSection : public QWidget {
public:
    using Routes = std::vector<Route<Target>>;
    struct Binding {
        std::function<Routes()> get;
        std::function<void(const Routes&)> set;
    };

    // The widgets of one route.
    struct Row {
        Uuid id;
        QComboBox* source;
        QComboBox* target;
        QComboBox* motion;
        QAbstractButton* remove;
        QLabel* amountLabel;
        FloatSlider* amount;
    };

    MotionSection(Binding routes, Target added, QWidget* parent = nullptr) : QWidget(parent), routes_(std::move(routes)), added_(added) {
        setObjectName(QStringLiteral("motionSection"));
        QGridLayout* grid = MotionParts::build(*this, add_, restore_);
        const Routes shown = current();
        int line = 0;
        for (const Route<Target>& route : shown) {
            addRow(*grid, route, line);
            line += 3;
        }
        QObject::connect(add_, &QPushButton::clicked, this, [this] {
            Routes changed = current();
            changed.emplace_back(RouteSource::kick, added_, RouteMotion::push);
            store(changed);
        });
        QObject::connect(restore_, &QPushButton::clicked, this, [this] { store(Route<Target>::defaults()); });
    }

    const std::vector<Row>& rows() const { return rows_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* restoreButton() const { return restore_; }

    // Shows the amounts of the current list again, for a list whose routes stayed the same but
    // for their amounts. A slider the user holds keeps its position.
    void refreshAmounts() {
        const Routes shown = current();
        for (const Row& row : rows_)
            for (const Route<Target>& route : shown)
                if (route.id == row.id) row.amount->setFloatValue(route.amount);
    }

private:
    Routes current() const { return routes_.get ? routes_.get() : Routes(); }
    void store(const Routes& changed) const {
        if (routes_.set) routes_.set(changed);
    }

    // Changes the route `id` by `edit`; nothing when it is gone.
    void edit(const Uuid& id, const std::function<void(Route<Target>&)>& change) const {
        Routes changed = current();
        const auto found = std::find_if(changed.begin(), changed.end(), [&](const Route<Target>& r) { return r.id == id; });
        if (found == changed.end()) return;
        change(*found);
        store(changed);
    }

    void addRow(QGridLayout& grid, const Route<Target>& route, int line) {
        Row row{route.id, MotionParts::picker(MotionParts::sourceWidth, MotionParts::text("Source")), nullptr, nullptr, MotionParts::removeButton(),
                MotionParts::amountLabel(route.motion), new FloatSlider(route.motion.amountRange())};
        for (const RouteSource source : RouteSource::allCases) row.source->addItem(Titled::title(source));
        row.source->setCurrentIndex(int(route.source.value));

        row.target = MotionParts::picker(MotionParts::targetWidth, MotionParts::text("Moves"));
        const std::vector<Target> targets = Route<Target>::targets(route.motion);
        for (const Target target : targets) {
            row.target->addItem(Titled::title(target), int(target.value));
            if (target == route.target) row.target->setCurrentIndex(row.target->count() - 1);
        }

        row.motion = MotionParts::picker(MotionParts::motionWidth, MotionParts::text("How"));
        for (const RouteMotion motion : RouteMotion::allCases) row.motion->addItem(Titled::title(motion, route.source));
        row.motion->setCurrentIndex(int(route.motion.value));

        row.amount->setAccessibleName(MotionParts::text("Amount"));
        row.amount->setFloatValue(route.amount);

        const Uuid id = route.id;
        QObject::connect(row.source, &QComboBox::activated, this, [this, id](int index) {
            edit(id, [index](Route<Target>& r) { r.source = RouteSource::allCases[std::size_t(index)]; });
        });
        QObject::connect(row.target, &QComboBox::activated, this, [this, id, box = row.target](int index) {
            const auto chosen = typename Target::Case(box->itemData(index).toInt());
            edit(id, [chosen](Route<Target>& r) { r.target = chosen; });
        });
        QObject::connect(row.motion, &QComboBox::activated, this, [this, id](int index) {
            edit(id, [index](Route<Target>& r) { r = r.with(RouteMotion::allCases[std::size_t(index)]); });
        });
        QObject::connect(row.amount, &FloatSlider::edited, this, [this, id](float value) {
            edit(id, [value](Route<Target>& r) { r.amount = value; });
        });
        QObject::connect(row.remove, &QAbstractButton::clicked, this, [this, id] {
            Routes changed = current();
            std::erase_if(changed, [&](const Route<Target>& r) { return r.id == id; });
            store(changed);
        });

        grid.addWidget(row.source, line, 0);
        grid.addWidget(MotionParts::arrow(), line, 1);
        grid.addWidget(row.target, line, 2);
        grid.addWidget(row.motion, line, 3);
        grid.addWidget(row.remove, line, 4);
        grid.addWidget(row.amountLabel, line + 1, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid.addWidget(row.amount, line + 1, 2, 1, 2);
        // The space below each route's pair of rows.
        grid.addItem(new QSpacerItem(0, MotionParts::spacing, QSizePolicy::Fixed, QSizePolicy::Fixed), line + 2, 0);
        rows_.push_back(row);
    }

    Binding routes_;
    Target added_;
    std::vector<Row> rows_;
    QPushButton* add_ = nullptr;
    QPushButton* restore_ = nullptr;
};
