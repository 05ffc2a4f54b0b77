/*
 * Each added alternative and each resize runs the same choice, which gives one child the whole
 * area and hides the rest.
 */
#include "app/widgets/FirstFitLayout.h"

FirstFitLayout::FirstFitLayout(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void FirstFitLayout::addAlternative(QWidget* alternative) {
    alternative->setParent(this);
    alternatives_.push_back(alternative);
    choose();
}

QWidget* FirstFitLayout::shown() const { return shown_ < 0 ? nullptr : alternatives_[std::size_t(shown_)]; }

QSize FirstFitLayout::sizeHint() const { return alternatives_.empty() ? QSize() : alternatives_.front()->sizeHint(); }

// Width 0 lets a layout narrow the row past the ideal width of its alternatives, so that the later
// ones get their turn.
QSize FirstFitLayout::minimumSizeHint() const { return {0, alternatives_.empty() ? 0 : alternatives_.back()->minimumSizeHint().height()}; }

void FirstFitLayout::resizeEvent(QResizeEvent*) { choose(); }

void FirstFitLayout::choose() {
    if (alternatives_.empty()) return;
    // The last one is the fallback and its width is not tested: with ideal widths 300, 200 and
    // 100, a width of 250 shows the second and 50 the third.
    int chosen = int(alternatives_.size()) - 1;
    for (int i = 0; i < chosen; ++i) {
        if (alternatives_[std::size_t(i)]->sizeHint().width() <= width()) {
            chosen = i;
            break;
        }
    }
    for (int i = 0; i < int(alternatives_.size()); ++i) {
        QWidget* alternative = alternatives_[std::size_t(i)];
        if (i == chosen) {
            alternative->setGeometry(rect());
            alternative->setVisible(true);
        } else {
            alternative->setVisible(false);
        }
    }
    shown_ = chosen;
}
