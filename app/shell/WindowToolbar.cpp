/*
 * Lays out the main window's toolbar once and then mirrors the state it is handed. The constructor
 * wires the buttons to the caller's actions and ends with a first `present`. Later calls to
 * `present` push the document, the duration and the on or off states into the child widgets.
 */
#include "app/shell/WindowToolbar.h"

#include "app/document/SetDocument.h"
#include "app/shell/CompactTransport.h"
#include "app/shell/MonitorToggle.h"
#include "app/shell/ToolbarIconButton.h"
#include "app/widgets/Theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPainter>

namespace {

// An empty widget that takes the spare width and so pushes whatever is added after it to the
// trailing end.
QWidget* expandingSpace(QWidget* parent) {
    auto* space = new QWidget(parent);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return space;
}

}  // namespace

WindowToolbar::WindowToolbar(Actions actions, QWidget* parent) : QToolBar(parent) {
    setObjectName(QStringLiteral("mainToolbar"));
    setMovable(false);
    setFloatable(false);
    // Keeps a right-click from passing on to the main window, whose own menu could hide the
    // toolbar.
    setContextMenuPolicy(Qt::PreventContextMenu);

    transport_ = new CompactTransport(actions.monitorMode, this);
    // The item is kept because a toolbar shows and hides an added widget through its action, not
    // through the widget.
    transportItem_ = addWidget(transport_);
    addWidget(expandingSpace(this));

    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(2);
    importButton_ = new ToolbarIconButton(tr("Import"), QStringLiteral("plus"), std::nullopt, actions.importTracks, buttons);
    importButton_->setToolTip(tr("Add tracks or folders to the end of the set (Ctrl+I)"));
    decksButton_ = new ToolbarIconButton(tr("Hide Decks"), QStringLiteral("rectangle.split.2x1"), std::nullopt,
                                         actions.toggleDecks, buttons);
    fitButton_ = new ToolbarIconButton(tr("Fit"), QStringLiteral("arrow.left.and.right"), std::nullopt, actions.fit, buttons);
    fitButton_->setToolTip(tr("Show the whole set"));
    followButton_ = new ToolbarIconButton(tr("Follow Playhead"), QStringLiteral("arrow.right.to.line"), Theme::playhead,
                                          actions.toggleFollow, buttons);
    for (ToolbarIconButton* button : {importButton_, decksButton_, fitButton_, followButton_})
        row->addWidget(button, 0, Qt::AlignVCenter);
    addWidget(buttons);

    monitorToggle_ = new MonitorToggle(actions.toggleMonitor, this);
    monitorToggle_->setToolTip(
        tr("Monitor mode (M): play, pause and clicks on the ruler or the decks move a second head that plays through "
           "the monitor output, in time with the set, while the set goes on"));
    addWidget(monitorToggle_);

    // Comes last because it reaches into the children made above. The default state shows the
    // decks, so the transport starts hidden, with no document and a duration of 0.
    present(State{});
}

void WindowToolbar::present(const State& state) {
    // The transport gets its document and duration below even while hidden, so it is current as
    // soon as the decks go.
    transportItem_->setVisible(!state.showsDecks);
    transport_->setDocument(state.document);
    transport_->setDuration(state.duration);

    decksButton_->setOn(state.showsDecks);
    decksButton_->setTitle(state.showsDecks ? tr("Hide Decks") : tr("Show Decks"));
    decksButton_->setToolTip(state.showsDecks ? tr("Hide the decks (Ctrl+Alt+D)") : tr("Show the decks (Ctrl+Alt+D)"));
    followButton_->setOn(state.followsPlayhead);
    followButton_->setToolTip(followToolTip(state.followKey));
    monitorToggle_->setOn(state.monitorMode);
}

void WindowToolbar::paintEvent(QPaintEvent*) {
    // The window's own surface with a hairline below, not the style's toolbar panel.
    QPainter painter(this);
    painter.fillRect(rect(), Theme::window);
    painter.fillRect(QRect(0, height() - 1, width(), 1), Theme::hairline);
}

// Reads the item's flag, so the answer does not depend on whether the window is on screen.
bool WindowToolbar::showsTransport() const { return transportItem_->isVisible(); }

// Multiplies the length of a bar by the number of bars: at 2 s a bar, 64 bars give 128 s. The
// previewed layout counts only in monitor mode and only while the document has one; otherwise the
// set's own layout is used.
double WindowToolbar::transportDuration(const SetDocument& document, bool monitorMode) {
    if (monitorMode)
        if (const std::optional<SetLayout> previewed = document.previewLayout())
            return SetLayout::barDuration(previewed->bpm) * double(previewed->totalBars());
    const SetLayout& layout = document.layout();
    return SetLayout::barDuration(layout.bpm) * double(layout.totalBars());
}

QString WindowToolbar::followToolTip(const std::optional<QString>& key) {
    QString tip = tr("Scroll the timeline along with the playhead while playing");
    if (key) tip += QStringLiteral(" (") + *key + QLatin1Char(')');
    return tip;
}
