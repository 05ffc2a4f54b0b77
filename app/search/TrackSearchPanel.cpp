/*
 * Shows the search over all sets as a card floating above a dimmed window, and turns typing, keys,
 * clicks and drags into calls on the search model. Typing sets the model's query; the model
 * filters and signals back, and the panel then picks the page its fixed-height area shows and
 * repaints. The list model, view and row delegate hold no row data: they read the model's current
 * results through the panel, so a pointer to an item lasts only until the results are next
 * replaced. A row's add button depends on the current set, whose songs are cataloged again when
 * that set or its tracks change. Opening and closing go through the model's presented flag, which
 * an object tied to the window follows by making and dropping the panel.
 */
#include "app/search/TrackSearchPanel.h"

#include "app/decks/EnergyChip.h"
#include "app/document/SetDocument.h"
#include "app/library/SetLibraryModel.h"
#include "app/search/TrackSearchModel.h"
#include "app/tracklist/TrackDragPreview.h"
#include "app/widgets/IconButton.h"
#include "app/widgets/KeyChip.h"
#include "app/widgets/Symbol.h"
#include "app/widgets/Theme.h"

#include <QAbstractListModel>
#include <QDrag>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int rowHeight = 42;
constexpr int listMargin = 6;
constexpr int buttonSide = 26;

// The file's name without its extension and the dot before it: for "Mix.m3u" the sizes are 7 and
// 3, so 7 - 3 - 1 = 3 characters stay. The size check keeps that subtraction from wrapping below
// zero.
QString nameOf(const FileUrl& file) {
    std::string name = file.lastPathComponent();
    const std::string extension = file.pathExtension();
    if (!extension.empty() && name.size() > extension.size()) name.resize(name.size() - extension.size() - 1);
    return QString::fromStdString(name);
}

// Where the parts of a row lie, from leading to trailing.
struct RowRects {
    // `status` is a null rectangle while there is no current set, so no click or tooltip position
    // falls inside it.
    QRectF key, energy, title, genre, tempo, sets, preview, status;
};

// Columns are laid from both edges and the title takes what is left. For a row from 0 to 768 with
// a current set: key 10–46, energy 54–78, title 90–348, genre 356–486, tempo 494–538, sets
// 546–696, preview 706–732, status 734–760. Painting, clicks and tooltips all call this, so
// `hasCurrent` must mean the same in each, or the buttons would react beside where they are drawn.
RowRects rowRects(const QRectF& row, bool hasCurrent) {
    RowRects r;
    const qreal mid = row.center().y();
    qreal left = row.left() + 10;
    r.key = QRectF(left, mid - 9, 36, 18);
    left = r.key.right() + 8;
    r.energy = QRectF(left, mid - 9, 24, 18);
    left = r.energy.right() + 8;
    const qreal right = row.right() - 8;
    // Reserved at full width even when the status button is absent, so the sets, tempo and genre
    // columns stay put when a current set comes or goes.
    const QRectF actions(right - 56, row.top(), 56, row.height());
    r.status = hasCurrent ? QRectF(right - buttonSide, mid - buttonSide / 2.0, buttonSide, buttonSide) : QRectF();
    // Without a status button the preview button moves into the trailing place.
    r.preview = QRectF((hasCurrent ? r.status.left() - 2 : right) - buttonSide, mid - buttonSide / 2.0, buttonSide,
                       buttonSide);
    r.sets = QRectF(actions.left() - 8 - 150, row.top(), 150, row.height());
    r.tempo = QRectF(r.sets.left() - 8 - 44, row.top(), 44, row.height());
    r.genre = QRectF(r.tempo.left() - 8 - 130, row.top(), 130, row.height());
    // In a row too narrow for the fixed columns the title's width stops at zero instead of turning
    // negative.
    r.title = QRectF(left + 4, row.top(), std::max<qreal>(0, r.genre.left() - 8 - left - 4), row.height());
    return r;
}

QColor secondary() {
    QColor color = Theme::text;
    color.setAlphaF(0.55f);
    return color;
}

}  // namespace

// The model's results as a list, reset whenever they change (the view builds rows lazily).
class TrackSearchResults final : public QAbstractListModel {
public:
    TrackSearchResults(TrackSearchModel& model, QObject* parent) : QAbstractListModel(parent), model_(model) {
        // A reset makes the view drop its old indexes, its current one included. The panel's
        // highlight survives this because it is kept as a file, not as a row.
        connect(&model_, &TrackSearchModel::resultsChanged, this, [this] {
            beginResetModel();
            endResetModel();
        });
    }
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(model_.results().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        return QString::fromStdString(model_.results()[std::size_t(index.row())].title());
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
    }
    // The pointer leads into the model's result vector, so it must not be kept across anything
    // that may filter again. Null for an invalid index or a row past the end of the results.
    const TrackSearch::Item* item(const QModelIndex& index) const {
        if (!index.isValid() || std::size_t(index.row()) >= model_.results().size()) return nullptr;
        return &model_.results()[std::size_t(index.row())];
    }

private:
    TrackSearchModel& model_;
};

// The result list: a row drag carries the item's file and shows its drag preview.
class TrackSearchList final : public QListView {
public:
    explicit TrackSearchList(TrackSearchPanel& panel) : QListView(&panel), panel_(panel) {
        setViewportMargins(listMargin, listMargin, listMargin, listMargin);
    }

protected:
    // Takes the view's current row, which the mouse press has just set. The offered actions are
    // ignored: the drag is a copy only, so a drop target is never told to move the audio file.
    void startDrag(Qt::DropActions) override {
        const TrackSearch::Item* item = panel_.results_->item(currentIndex());
        if (!item) return;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(item->file().path()))});
        drag->setMimeData(data);
        const auto& tags = item->tags();
        drag->setPixmap(TrackDragPreview::render(tags.key, QString::fromStdString(item->title()),
                                                 tags.artist ? std::optional(QString::fromStdString(*tags.artist))
                                                             : std::nullopt,
                                                 devicePixelRatioF()));
        // `exec` returns only when the drag has ended, so the panel has to hear of it beforehand.
        panel_.dragBegan();
        drag->exec(Qt::CopyAction);
    }

private:
    TrackSearchPanel& panel_;
};

// Paints one result row and takes the clicks on its buttons and its double click.
class TrackSearchRowDelegate final : public QStyledItemDelegate {
public:
    explicit TrackSearchRowDelegate(TrackSearchPanel& panel) : QStyledItemDelegate(&panel), panel_(panel) {}

    // Only the height matters here, since a vertical list stretches its rows to the viewport. It
    // must stay the same for each row, as the list is set to uniform item sizes.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, rowHeight}; }

    // Draws the whole row itself, without the base class, so the view's selection is not shown:
    // the background comes from the panel's highlighted file or from the mouse. Texts and status
    // are asked from the panel at each paint, so a repaint of the viewport is enough to bring a
    // row up to date.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const TrackSearch::Item* item = panel_.results_->item(index);
        if (!item) return;
        const TrackSearchPanel::Row row = panel_.row(*item);
        const bool highlighted = panel_.highlighted_ == item->file();
        const bool hovered = option.state & QStyle::State_MouseOver;
        const QRectF rect = QRectF(option.rect);
        const RowRects r = rowRects(rect, row.status != TrackSearchPanel::Row::Status::none);
        const qreal ratio = painter->device()->devicePixelRatioF();
        // The view paints its rows with one painter, so font, pen and brush changes must not leak
        // into the next row.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (highlighted || hovered) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(highlighted ? Theme::control : Theme::hairline);
            painter->drawRoundedRect(rect, 7, 7);
        }
        KeyChipView::paint(*painter, r.key, 4, item->tags().key);
        EnergyChip::paint(*painter, r.energy, item->tags().energy);

        const auto text = [&](const QRectF& box, const QString& value, const QFont& font, const QColor& color,
                              Qt::Alignment align) {
            painter->setFont(font);
            painter->setPen(color);
            painter->drawText(box, align | Qt::TextSingleLine,
                              QFontMetricsF(font).elidedText(value, Qt::ElideRight, box.width()));
        };
        if (row.artist.isEmpty()) {
            text(r.title, row.title, Theme::font(13, QFont::DemiBold), Theme::text, Qt::AlignLeft | Qt::AlignVCenter);
        } else {
            // The two lines meet just below the middle. In a row from 0 to 42 the middle is 21:
            // the title sits on the bottom of 0–24 and the artist hangs from the top of 25–42.
            const qreal mid = r.title.center().y();
            text(QRectF(r.title.left(), r.title.top(), r.title.width(), mid - r.title.top() + 3), row.title,
                 Theme::font(13, QFont::DemiBold), Theme::text, Qt::AlignLeft | Qt::AlignBottom);
            text(QRectF(r.title.left(), mid + 4, r.title.width(), r.title.bottom() - mid - 4), row.artist,
                 Theme::font(11), secondary(), Qt::AlignLeft | Qt::AlignTop);
        }
        text(r.genre, row.genre, Theme::font(11), Theme::tertiaryText, Qt::AlignLeft | Qt::AlignVCenter);
        text(r.tempo, row.tempo, Theme::font(12, QFont::DemiBold), Theme::text, Qt::AlignRight | Qt::AlignVCenter);

        // The sets: symbol, first set's name and the badge of further sets at its full size.
        drawSymbol(*painter, QStringLiteral("music.note.list"), QRectF(r.sets.left(), r.sets.center().y() - 6, 12, 12),
                   Theme::tertiaryText, ratio);
        // 18 is the symbol's 12 plus a gap of 6, which leaves 132 of the column's 150.
        qreal nameWidth = r.sets.width() - 18;
        QRectF badge;
        if (!row.badge.isEmpty()) {
            const QFont font = Theme::font(10, QFont::DemiBold);
            const qreal width = QFontMetricsF(font).horizontalAdvance(row.badge) + 10;
            // The badge's width is taken off first, so a long name is elided rather than the badge
            // cut. With a badge 30 wide, 132 - 30 - 6 = 96 remain for the name: a name 60 wide
            // puts the badge right behind it at 18 + 60 + 6 = 84, a longer one at 18 + 96 + 6 =
            // 120, ending exactly at 150.
            nameWidth = std::max<qreal>(0, nameWidth - width - 6);
            const qreal nameShown =
                std::min(nameWidth, QFontMetricsF(Theme::font(11)).horizontalAdvance(row.firstSet));
            badge = QRectF(r.sets.left() + 18 + nameShown + 6, r.sets.center().y() - 8, width, 16);
        }
        text(QRectF(r.sets.left() + 18, r.sets.top(), nameWidth, r.sets.height()), row.firstSet, Theme::font(11),
             secondary(), Qt::AlignLeft | Qt::AlignVCenter);
        if (!badge.isNull()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(Theme::control);
            painter->drawRoundedRect(badge, 4, 4);
            text(badge, row.badge, Theme::font(10, QFont::DemiBold), secondary(), Qt::AlignCenter);
        }

        const QColor previewColor = row.isPreviewing || highlighted ? Theme::monitor : Theme::tertiaryText;
        drawSymbol(*painter, row.isPreviewing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                   r.preview.adjusted(7.5, 7.5, -7.5, -7.5), previewColor, ratio);
        if (row.status == TrackSearchPanel::Row::Status::already) {
            drawSymbol(*painter, QStringLiteral("checkmark"), r.status.adjusted(7, 7, -7, -7), Theme::accent, ratio);
        } else if (row.status == TrackSearchPanel::Row::Status::add) {
            if (highlighted) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(Theme::accent);
                painter->drawRoundedRect(r.status, 6, 6);
            }
            drawSymbol(*painter, QStringLiteral("plus"), r.status.adjusted(7, 7, -7, -7),
                       highlighted ? Theme::window : Theme::tertiaryText, ratio);
        }
        painter->restore();
    }

    // Receives the view's mouse events for one row. Returning true consumes the event; returning
    // false leaves it to the view's own handling.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        const TrackSearch::Item* found = panel_.results_->item(index);
        if (!found) return false;
        // A copy, because adding the song can make the model filter again and replace the vector
        // that `found` points into while the item is still in use.
        const TrackSearch::Item item = *found;
        SetDocument* current = panel_.currentSet();
        const RowRects r = rowRects(QRectF(option.rect), current != nullptr);
        if (event->type() == QEvent::MouseButtonPress) {
            panel_.setHighlighted(item.file());
            return false;  // the view may still start a drag
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            const QPointF at = static_cast<QMouseEvent*>(event)->position();
            if (r.preview.contains(at)) {
                panel_.model_.togglePreview(item);
                return true;
            }
            // The status is worked out anew at the release, so only a row that offers adding adds
            // from its button; over the checkmark the event goes on to the view.
            if (current && r.status.contains(at) &&
                panel_.row(item).status == TrackSearchPanel::Row::Status::add) {
                panel_.model_.add(item, current->fileURL());
                return true;
            }
        }
        // Adds without looking at the row's status, as Return does, so a song marked as already in
        // the set is passed on to the model too. Without a current set the event is just consumed.
        if (event->type() == QEvent::MouseButtonDblClick) {
            if (current) panel_.model_.add(item, current->fileURL());
            return true;
        }
        return false;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const TrackSearch::Item* item = panel_.results_->item(index);
        if (!item || event->type() != QEvent::ToolTip) return false;
        const TrackSearchPanel::Row row = panel_.row(*item);
        const RowRects r = rowRects(QRectF(option.rect), row.status != TrackSearchPanel::Row::Status::none);
        QString tip;
        if (r.sets.contains(event->pos())) tip = row.setsToolTip;
        else if (r.preview.contains(event->pos())) tip = row.previewToolTip;
        else if (r.status.contains(event->pos())) tip = row.statusToolTip;
        // Moving from a part with a tooltip to one without must also take down the tip still
        // showing.
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(event->globalPos(), tip, view);
        }
        return true;
    }

private:
    TrackSearchPanel& panel_;
};

// Builds the card from top to bottom, then connects to the models, then fills in the first state.
// That order matters: the refresh methods use the list, the stacked pages and the footer without
// checking that they exist.
TrackSearchPanel::TrackSearchPanel(TrackSearchModel& model, SetLibraryModel& library,
                                   std::function<void()> showSetsSidebar, QWidget* parent)
    : QWidget(parent), model_(model), library_(library), showSetsSidebar_(std::move(showSetsSidebar)) {
    // The window's content has to stay visible behind the half-transparent color that `paintEvent`
    // lays over it.
    setAttribute(Qt::WA_NoSystemBackground);

    card_ = new QFrame(this);
    // The style rule below is bound to this name; an unscoped rule would pass the border and
    // background on to the widgets inside the card.
    card_->setObjectName(QStringLiteral("trackSearchCard"));
    card_->setFixedWidth(780);
    card_->setStyleSheet(QStringLiteral("#trackSearchCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                             .arg(Theme::panel.name(QColor::HexArgb), Theme::hairline.name(QColor::HexArgb)));
    auto* shadow = new QGraphicsDropShadowEffect(card_);
    shadow->setColor(QColor(0, 0, 0, 128));
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 10);
    card_->setGraphicsEffect(shadow);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* fieldRow = new QWidget(card_);
    fieldRow->setFixedHeight(56);
    auto* fieldLayout = new QHBoxLayout(fieldRow);
    fieldLayout->setContentsMargins(18, 0, 18, 0);
    fieldLayout->setSpacing(12);
    auto* glass = new QLabel(fieldRow);
    {
        const qreal ratio = devicePixelRatioF();
        // Allocated in device pixels and drawn in logical ones: at a ratio of 2 the pixmap holds
        // 36 × 36 pixels while the painter still works in 18 × 18, which keeps the symbol sharp.
        QPixmap pixmap(QSize(18, 18) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        drawSymbol(painter, QStringLiteral("magnifyingglass"), QRectF(0, 0, 18, 18), secondary(), ratio);
        painter.end();
        glass->setPixmap(pixmap);
    }
    field_ = new QLineEdit(fieldRow);
    field_->setFrame(false);
    field_->setFont(Theme::font(18));
    field_->setPlaceholderText(tr("Search all sets by title, artist, genre, key, BPM…"));
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(Theme::text.name()));
    // The model outlives the panel, so the query of the last search is shown again on reopening.
    field_->setText(QString::fromStdString(model_.query()));
    field_->installEventFilter(this);
    // `textEdited` reports only the user's typing, so filling the field with `setText` does not
    // set the query again.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setQuery(text.toStdString()); });
    auto* closeButton = new IconButton(tr("Close"), QStringLiteral("xmark"), secondary(), 24, [this] { close(); }, fieldRow);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    fieldLayout->addWidget(glass);
    fieldLayout->addWidget(field_, 1);
    fieldLayout->addWidget(closeButton);
    column->addWidget(fieldRow);

    const auto divider = [&] {
        auto* line = new QFrame(card_);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(Theme::hairline.name(QColor::HexArgb)));
        column->addWidget(line);
    };
    divider();

    auto* areaWidget = new QWidget(card_);
    // A fixed height keeps the card the same size whichever of the three pages shows and however
    // few results there are.
    areaWidget->setFixedHeight(420);
    area_ = new QStackedLayout(areaWidget);
    auto* readingBox = new QWidget(areaWidget);
    auto* readingLayout = new QVBoxLayout(readingBox);
    readingLayout->addStretch();
    auto* spinner = new QProgressBar(readingBox);
    // An empty range turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 4);
    readingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    reading_ = new QLabel(tr("Reading the sets…"), readingBox);
    reading_->setFont(Theme::font(11));
    readingLayout->addWidget(reading_, 0, Qt::AlignHCenter);
    readingLayout->addStretch();
    // This has to stay the first page: `refreshArea` and `placeholder` address it as index 0.
    area_->addWidget(readingBox);

    // Made before the panel connects to `resultsChanged` itself. Slots run in the order they were
    // connected, so the list has already been reset when `refreshArea` runs.
    results_ = new TrackSearchResults(model_, this);
    list_ = new TrackSearchList(*this);
    list_->setParent(areaWidget);
    list_->setModel(results_);
    list_->setItemDelegate(new TrackSearchRowDelegate(*this));
    list_->setUniformItemSizes(true);
    list_->setSpacing(0);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setDragEnabled(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Keyboard focus stays in the search field after a click on a row, so typing, the arrows and
    // Return keep reaching `eventFilter`.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    area_->addWidget(list_);

    empty_ = new QLabel(areaWidget);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setFont(Theme::font(13));
    empty_->setStyleSheet(QStringLiteral("color: %1;").arg(secondary().name(QColor::HexArgb)));
    area_->addWidget(empty_);
    column->addWidget(areaWidget);
    divider();

    auto* footerRow = new QWidget(card_);
    footerRow->setFixedHeight(36);
    auto* footerLayout = new QHBoxLayout(footerRow);
    footerLayout->setContentsMargins(16, 0, 16, 0);
    footer_ = new QLabel(footerRow);
    footer_->setFont(Theme::font(11));
    footer_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::tertiaryText.name(QColor::HexArgb)));
    footerLayout->addWidget(footer_);
    footerLayout->addStretch();
    column->addWidget(footerRow);

    connect(&model_, &TrackSearchModel::resultsChanged, this, &TrackSearchPanel::refreshArea);
    // The items can change while the results stay empty, and the empty page's wording depends on
    // the items, so following `resultsChanged` alone would not do.
    connect(&model_, &TrackSearchModel::itemsChanged, this, &TrackSearchPanel::refreshArea);
    connect(&model_, &TrackSearchModel::isIndexingChanged, this, [this] {
        // The area switches first, so that the list is the visible page by the time the highlight
        // scrolls it.
        refreshArea();
        highlightFirst();
    });
    connect(&model_, &TrackSearchModel::queryChanged, this, &TrackSearchPanel::highlightFirst);
    connect(&library_, &SetLibraryModel::loadedChanged, this, &TrackSearchPanel::refreshCurrent);
    connect(&library_, &SetLibraryModel::browsedChanged, this, &TrackSearchPanel::refreshCurrent);
    refreshCurrent();
    refreshArea();
    if (parent) setGeometry(parent->rect());
    placeCard();
    field_->setFocus();
}

TrackSearchPanel::~TrackSearchPanel() {
    // QObject drops these connections only in its own destructor, after this class's members are
    // gone; cutting them here keeps a late document signal from reaching a half-destroyed panel.
    for (const auto& connection : documentConnections_) disconnect(connection);
}

// The set that songs are added to: the browsed one goes before the loaded one, and null means
// neither exists. Previews don't follow this choice; they use the loaded set.
SetDocument* TrackSearchPanel::currentSet() const { return library_.browsed() ? library_.browsed() : library_.loaded(); }

// Collects what a row shows, computed afresh on each call from the item, the preview state and the
// current set's catalog. `status` stays `none` exactly when there is no current set, which
// painting and tooltips rely on for their layout.
TrackSearchPanel::Row TrackSearchPanel::row(const TrackSearch::Item& item) const {
    Row row;
    const TrackTags& tags = item.tags();
    row.title = QString::fromStdString(item.title());
    if (tags.artist && !tags.artist->empty()) row.artist = QString::fromStdString(*tags.artist);
    if (tags.genre) row.genre = QString::fromStdString(*tags.genre);
    if (tags.bpm) row.tempo = QString::asprintf("%.1f", *tags.bpm);
    QStringList names;
    for (const FileUrl& set : item.sets()) names << nameOf(set);
    if (!names.isEmpty()) row.firstSet = names.front();
    // Counts the sets beyond the one named: a song in three sets shows the first name and "+2".
    if (names.size() >= 2) row.badge = QStringLiteral("+%1").arg(names.size() - 1);
    row.setsToolTip = names.join(QLatin1Char('\n'));
    row.isPreviewing = model_.isPreviewing(item);
    row.previewTitle = row.isPreviewing ? tr("Pause") : tr("Preview");
    row.previewToolTip = tr("Preview on the monitor (Ctrl+↩)");
    if (const SetDocument* current = currentSet()) {
        const QString name = nameOf(current->fileURL());
        if (currentSongs_.contains(DuplicateSongs::Song{item.file(), tags})) {
            row.status = Row::Status::already;
            row.statusToolTip = tr("Already in “%1”").arg(name);
        } else {
            row.status = Row::Status::add;
            row.statusToolTip = tr("Add to “%1” (↩)").arg(name);
        }
    }
    return row;
}

// The highlight is a file, so it stays with its song when filtering moves the row. A file missing
// from the results is kept but marks no row. Setting the same file again returns early and does
// not scroll.
void TrackSearchPanel::setHighlighted(std::optional<FileUrl> file) {
    if (highlighted_ == file) return;
    highlighted_ = std::move(file);
    if (highlighted_) {
        const auto& results = model_.results();
        for (std::size_t i = 0; i < results.size(); ++i)
            if (results[i].file() == *highlighted_) {
                list_->scrollTo(results_->index(int(i)), QAbstractItemView::EnsureVisible);
                break;
            }
    }
    // The view knows nothing of this highlight, so both the old and the new row have to be
    // repainted from here.
    list_->viewport()->update();
}

// The text shown in place of the list, or an empty string while the list shows.
QString TrackSearchPanel::placeholder() const {
    if (area_->currentWidget() == list_) return {};
    return area_->currentIndex() == 0 ? reading_->text() : empty_->text();
}

bool TrackSearchPanel::showsList() const { return area_->currentWidget() == list_; }

// The reading page shows only for an index run with nothing to show yet; when the search opens
// again, the items of the previous run stay listed and searchable until the new ones arrive.
// Otherwise an empty result means either that there are no items or that the query matches none.
void TrackSearchPanel::refreshArea() {
    if (model_.isIndexing() && model_.items().empty()) {
        area_->setCurrentIndex(0);
    } else if (!model_.results().empty()) {
        area_->setCurrentWidget(list_);
    } else {
        empty_->setText(model_.items().empty() ? tr("The sets have no tracks yet.") : tr("No track matches."));
        area_->setCurrentWidget(empty_);
    }
    footer_->setText(tr("%1 tracks").arg(model_.results().size()));
}

void TrackSearchPanel::refreshCurrent() {
    // This method is itself a slot of `tracksChanged`, so without cutting the old connections
    // first each change would add another set of them, and documents no longer current would still
    // be followed.
    for (const auto& connection : documentConnections_) disconnect(connection);
    documentConnections_.clear();
    std::vector<DuplicateSongs::Song> songs;
    if (const SetDocument* current = currentSet())
        for (const Track& track : current->tracks()) songs.push_back({track.entry.file, track.tags});
    currentSongs_ = DuplicateSongs::Catalog(songs);
    // The loaded document is followed even when another set is browsed, because previews play on
    // its monitor and the rows' play and pause symbols depend on it.
    for (SetDocument* document : {currentSet(), library_.loaded()}) {
        if (!document) continue;
        documentConnections_.push_back(connect(document, &SetDocument::tracksChanged, this, &TrackSearchPanel::refreshCurrent));
        const auto repaint = [this] { list_->viewport()->update(); };
        documentConnections_.push_back(connect(document, &SetDocument::previewChanged, this, repaint));
        documentConnections_.push_back(connect(document, &SetDocument::isMonitoringChanged, this, repaint));
    }
    list_->viewport()->update();
}

// Null when nothing is highlighted or the highlighted file is not among the results. The pointer
// is good only until the results are replaced.
const TrackSearch::Item* TrackSearchPanel::highlightedItem() const {
    if (!highlighted_) return nullptr;
    for (const TrackSearch::Item& item : model_.results())
        if (item.file() == *highlighted_) return &item;
    return nullptr;
}

// With no results this clears the highlight, so Return has nothing to act on.
void TrackSearchPanel::highlightFirst() {
    const auto& results = model_.results();
    setHighlighted(results.empty() ? std::nullopt : std::optional(results.front().file()));
}

// Without a highlighted row either direction starts at the first result.
void TrackSearchPanel::move(int step) {
    const auto& results = model_.results();
    if (results.empty()) return;
    const TrackSearch::Item* current = highlightedItem();
    if (!current) {
        setHighlighted(results.front().file());
        return;
    }
    // The item's address less the start of the vector gives its row; this works because
    // `highlightedItem` points into the same results. The clamp stops at the ends instead of
    // wrapping: with 5 results, a step down from row 4 gives 5 and is held at 4.
    const auto at = std::ptrdiff_t(current - results.data()) + step;
    setHighlighted(results[std::size_t(std::clamp<std::ptrdiff_t>(at, 0, std::ptrdiff_t(results.size()) - 1))].file());
}

// Only lowers the flag; the overlay hears of the change and hides and deletes the panel.
void TrackSearchPanel::close() { model_.setPresented(false); }

// Waits for the next turn of the event loop, since closing right here would hide the list before
// its drag has started. The lambda takes the model and a copy of the callback rather than the
// panel, and has the model as its context, so it still works if the panel is gone by then.
void TrackSearchPanel::dragBegan() {
    QTimer::singleShot(0, &model_, [model = &model_, show = showSetsSidebar_] {
        if (show) show();
        model->setPresented(false);
    });
}

// Sees the search field's key presses before the field does. Returning true keeps a key from the
// field; other keys fall through to it as ordinary typing.
bool TrackSearchPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // A held Return would add the file again or flip the preview at the repeat rate.
        if (key->isAutoRepeat()) return true;
        const TrackSearch::Item* item = highlightedItem();
        // Return is consumed even with nothing highlighted, so the field never handles it.
        if (!item) return true;
        // Copied because adding can replace the results while the item is still in use.
        const TrackSearch::Item chosen = *item;
        if (key->modifiers() & Qt::ControlModifier) {
            model_.togglePreview(chosen);
        } else if (SetDocument* current = currentSet()) {
            model_.add(chosen, current->fileURL());
        }
        return true;
    }
    case Qt::Key_Up: move(-1); return true;
    case Qt::Key_Down: move(1); return true;
    case Qt::Key_Escape: close(); return true;
    default: return false;
    }
}

void TrackSearchPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // An alpha of 115 out of 255 covers about 45 percent, so the window stays recognizable behind
    // the card.
    painter.fillRect(rect(), QColor(0, 0, 0, 115));
}

void TrackSearchPanel::mousePressEvent(QMouseEvent* event) {
    // Presses that the card's own widgets leave unhandled travel up to the panel as well, so the
    // position decides: only one outside the card closes the search.
    if (!card_->geometry().contains(event->position().toPoint())) close();
}

void TrackSearchPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCard();
}

// Centers the card and keeps it 70 below the top edge. In a panel 1200 wide it lands at (1200 -
// 780) / 2 = 210; in one of 700 at -40, so it overhangs both sides equally.
void TrackSearchPanel::placeCard() {
    card_->adjustSize();
    card_->move((width() - card_->width()) / 2, 70);
}

TrackSearchOverlay::TrackSearchOverlay(QWidget& window, TrackSearchModel& model, SetLibraryModel& library,
                                       std::function<void()> showSetsSidebar)
    : QObject(&window), window_(window), model_(model), library_(library), showSetsSidebar_(std::move(showSetsSidebar)) {
    window_.installEventFilter(this);
    connect(&model_, &TrackSearchModel::isPresentedChanged, this, &TrackSearchOverlay::follow);
    // The search may already be presented when the overlay is made, and then no signal would come
    // to show it.
    follow();
}

// Acts only when the flag and the panel's existence disagree, so calling it again without a change
// does nothing.
void TrackSearchOverlay::follow() {
    if (model_.isPresented() && !panel_) {
        panel_ = new TrackSearchPanel(model_, library_, showSetsSidebar_, &window_);
        panel_->setGeometry(window_.rect());
        panel_->show();
        panel_->raise();
        panel_->field()->setFocus();
    } else if (!model_.isPresented() && panel_) {
        // Hidden at once; deleted later, since the close may come from inside the panel.
        panel_->hide();
        panel_->deleteLater();
        // Cleared at once rather than at the deletion, so that reopening in between makes a new
        // panel.
        panel_ = nullptr;
    }
}

// The panel lies over the window outside any layout, so its size has to be carried along by hand.
// The event is only watched and still reaches the window.
bool TrackSearchOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Resize && panel_) panel_->setGeometry(window_.rect());
    return QObject::eventFilter(watched, event);
}
