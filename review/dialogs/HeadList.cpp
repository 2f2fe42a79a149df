/*
 * Shows a list whose lines are split at a delimiter into the columns of a header above it. Lines
 * are stored whole; HeadListDelegate splits them while painting and takes each cell's place from
 * cellRect, so a new delimiter, style or section width needs only a repaint. Resizing a section
 * moves a tracking line over the list, and the event filter on both viewports reports the mouse
 * and ends the tracking on release. placeChildren lays out header and list and has to run again
 * when the widget size, line height or integral height changes.
 */
#include "review/dialogs/HeadList.h"

#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QResizeEvent>

#include <algorithm>

namespace tav {

// Draws one list line into the header's columns.
class HeadListDelegate : public QStyledItemDelegate {
public:
    explicit HeadListDelegate(THeaderListbox* owner) : QStyledItemDelegate(owner), owner_(owner) {}

    // Paints the whole line itself without the base class. The header's section count decides how
    // many fields are drawn, so surplus fields in a line do not appear and missing ones stay
    // blank.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        painter->save();
        painter->fillRect(option.rect, selected ? pal.highlight() : pal.base());
        const int sections = owner_->FHeader->count();
        const QStringList fields =
            THeaderListbox::splitFields(index.data(Qt::DisplayRole).toString(), owner_->FDelimChar, sections);
        for (int s = 0; s < sections; ++s) {
            const QRect cell = owner_->cellRect(option.rect, s);
            // In this style only the background is painted here, and the cell is left to
            // OnDrawCell. The painter is saved once per line, so pen or font changes made by the
            // handler last into the following cells of that line.
            if (owner_->FLBStyle == THLBStyle::hlbOwnerDraw) {
                if (owner_->OnDrawCell)
                    owner_->OnDrawCell(owner_, *painter, index.row(), s, cell, option.state);
                continue;
            }
            // The role holds horizontal and vertical flags together, as SetSections stores them;
            // the mask keeps the horizontal part. A section with no alignment set gives 0, which
            // draws at the left.
            const Qt::Alignment horizontal =
                Qt::Alignment(owner_->headerModel_->headerData(s, Qt::Horizontal, Qt::TextAlignmentRole).toInt()) &
                Qt::AlignHorizontal_Mask;
            painter->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
            // Cuts long text off at the section's edge; without it the text would run into the
            // next column.
            painter->setClipRect(cell);
            painter->drawText(cell, int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine), fields.value(s));
            painter->setClipping(false);
        }
        painter->restore();
    }

    // Items made by SetItems carry a size hint of width 0, which the base returns, so long lines
    // do not widen the list. The height comes from the owner.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), owner_->itemHeight_};
    }

private:
    THeaderListbox* owner_;
};

// The tracking line shown over the list while a section border is dragged.
class HeadListTrackLine : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Text));
    }
};

THeaderListbox::THeaderListbox(QWidget* parent) : QWidget(parent) {
    // The widget is still hidden, so no resize event is delivered yet; resizeEvent would reach
    // placeChildren before the header and list exist.
    resize(150, 100);
    headerModel_ = new QStandardItemModel(0, 0, this);
    FHeader = new QHeaderView(Qt::Horizontal, this);
    FHeader->setModel(headerModel_);
    FHeader->setSectionsClickable(false);
    FHeader->setStretchLastSection(false);
    FHeader->setSectionResizeMode(QHeaderView::Interactive);
    FHeader->setMinimumSectionSize(0);

    FListbox = new QListWidget(this);
    FListbox->setItemDelegate(new HeadListDelegate(this));
    FListbox->setUniformItemSizes(true);
    FListbox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FListbox->setFrameShape(QFrame::NoFrame);
    // Set before the first placeChildren, which divides by it when the height is integral.
    itemHeight_ = fontMetrics().height() + 2;

    trackLine_ = new HeadListTrackLine(FListbox->viewport());
    trackLine_->hide();

    // The header takes one caption line; the list the rest of the client area.
    FHeader->setFixedHeight(FHeader->fontMetrics().height() + 4);
    placeChildren();

    connect(FHeader, &QHeaderView::sectionResized, this, &THeaderListbox::sectionTracked);
    connect(FListbox, &QListWidget::itemClicked, this, [this] { emit clicked(); });
    connect(FListbox, &QListWidget::itemDoubleClicked, this, [this] { emit doubleClicked(); });
    // Mouse events of a scroll area arrive at its viewport, so the filter goes there and not on
    // the views. With tracking on, moves are reported without a pressed button too.
    for (QWidget* w : {static_cast<QWidget*>(FHeader->viewport()), FListbox->viewport()}) {
        w->installEventFilter(this);
        w->setMouseTracking(true);
    }
    // FPopupMenu is read when the menu is requested, so SetPopupMenu does not have to reconnect
    // anything here.
    for (QWidget* w : {static_cast<QWidget*>(FHeader), static_cast<QWidget*>(FListbox)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& pos) {
            if (FPopupMenu)
                FPopupMenu->popup(w->mapToGlobal(pos));
        });
    }
}

THeaderListbox::~THeaderListbox() = default;

// Returns exactly one field per section. With ';' and 3 sections, "a;b" gives "a", "b" and an
// empty field, while "a;b;c;d" gives "a", "b", "c" and drops the rest.
QStringList THeaderListbox::splitFields(const QString& line, QChar delim, int sections) {
    QStringList fields;
    QString rest = line;
    // Set once the last piece is taken. rest is not shortened then, so without the flag that piece
    // would repeat in the sections after it.
    bool ended = false;
    for (int s = 0; s < sections; ++s) {
        if (ended) {
            fields << QString();
            continue;
        }
        const qsizetype at = rest.indexOf(delim);
        if (at < 0) {
            fields << rest;
            ended = true;
        } else {
            fields << rest.left(at);
            rest = rest.mid(at + 1);
        }
    }
    return fields;
}

QStringList THeaderListbox::Items() const {
    QStringList lines;
    for (int i = 0; i < FListbox->count(); ++i)
        lines << FListbox->item(i)->text();
    return lines;
}

// Sorting compares whole lines without regard to case, so the first column leads; lines equal in
// that sense keep their given order. The list is rebuilt, which loses the selection and the
// current line.
void THeaderListbox::SetItems(const QStringList& given) {
    QStringList lines = given;
    if (sorted_)
        std::stable_sort(lines.begin(), lines.end(),
                         [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    FListbox->clear();
    for (const QString& l : lines) {
        auto* item = new QListWidgetItem(l);
        item->setSizeHint(QSize(0, itemHeight_));
        FListbox->addItem(item);
    }
}

// Widths are read from the live header, so they include what the user has dragged. Masking the
// alignment removes the AlignVCenter added by SetSections and gives back the horizontal part.
QList<THeaderSection> THeaderListbox::Sections() const {
    QList<THeaderSection> out;
    for (int s = 0; s < FHeader->count(); ++s) {
        THeaderSection sec;
        sec.text = headerModel_->headerData(s, Qt::Horizontal).toString();
        sec.width = FHeader->sectionSize(s);
        sec.fixedWidth = FHeader->sectionResizeMode(s) == QHeaderView::Fixed;
        sec.alignment = Qt::Alignment(headerModel_->headerData(s, Qt::Horizontal, Qt::TextAlignmentRole).toInt()) &
                        Qt::AlignHorizontal_Mask;
        out << sec;
    }
    return out;
}

// The header's signals are blocked because resizeSection would otherwise reach sectionTracked and
// show the tracking line with no mouse release to hide it. The model is not blocked: the header
// has to learn the new column count before its sections can be sized.
void THeaderListbox::SetSections(const QList<THeaderSection>& sections) {
    const bool blocked = FHeader->blockSignals(true);
    headerModel_->setColumnCount(int(sections.size()));
    for (int s = 0; s < sections.size(); ++s) {
        headerModel_->setHeaderData(s, Qt::Horizontal, sections[s].text);
        headerModel_->setHeaderData(s, Qt::Horizontal, int(sections[s].alignment | Qt::AlignVCenter),
                                    Qt::TextAlignmentRole);
        FHeader->setSectionResizeMode(s, sections[s].fixedWidth ? QHeaderView::Fixed : QHeaderView::Interactive);
        FHeader->resizeSection(s, sections[s].width);
    }
    FHeader->blockSignals(blocked);
    FListbox->viewport()->update();
}

void THeaderListbox::SetDelimChar(QChar c) {
    if (c == FDelimChar)
        return;
    FDelimChar = c;
    FListbox->viewport()->update();
}

void THeaderListbox::SetLBStyle(THLBStyle style) {
    if (style == FLBStyle)
        return;
    FLBStyle = style;
    FListbox->viewport()->update();
}

// Gives -1 when no line is current.
int THeaderListbox::ItemIndex() const { return FListbox->currentRow(); }
void THeaderListbox::SetItemIndex(int index) { FListbox->setCurrentRow(index); }
void THeaderListbox::SetMultiSelect(bool on) {
    multiSelect_ = on;
    applySelectionMode();
}
void THeaderListbox::SetExtendedSelect(bool on) {
    extendedSelect_ = on;
    applySelectionMode();
}
// extendedSelect_ counts only while multiSelect_ is on. Both flags are stored, so the two setters
// can be called in either order.
void THeaderListbox::applySelectionMode() {
    FListbox->setSelectionMode(!multiSelect_     ? QAbstractItemView::SingleSelection
                               : extendedSelect_ ? QAbstractItemView::ExtendedSelection
                                                 : QAbstractItemView::MultiSelection);
}

// The flag is set before SetItems, which reads it to decide whether to sort. Switching it off
// leaves the lines in their sorted order.
void THeaderListbox::SetSorted(bool on) {
    if (on == sorted_)
        return;
    sorted_ = on;
    if (on)
        SetItems(Items());
}

void THeaderListbox::SetIntegralHeight(bool on) {
    if (on == integralHeight_)
        return;
    integralHeight_ = on;
    placeChildren();
}

void THeaderListbox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

// With integral height the list is cut to whole lines: 80 pixels left under the header and lines
// of 15 give 5 lines, so the list gets 75 and 5 stay empty below it. The frame is counted in
// addition to the lines.
void THeaderListbox::placeChildren() {
    const int headerHeight = FHeader->maximumHeight(); // fixed to one caption line
    FHeader->setGeometry(0, 0, width(), headerHeight);
    int listHeight = std::max(0, height() - headerHeight);
    if (integralHeight_) {
        const int frame = 2 * FListbox->frameWidth();
        const int lines = std::max(0, (listHeight - frame) / itemHeight_);
        listHeight = std::min(listHeight, lines * itemHeight_ + frame);
    }
    FListbox->setGeometry(0, headerHeight, width(), listHeight);
}
// An index outside the list has no item and counts as not selected; SetSelected ignores it.
bool THeaderListbox::Selected(int index) const {
    const QListWidgetItem* item = FListbox->item(index);
    return item && item->isSelected();
}
void THeaderListbox::SetSelected(int index, bool on) {
    if (QListWidgetItem* item = FListbox->item(index))
        item->setSelected(on);
}
int THeaderListbox::SelCount() const { return int(FListbox->selectedItems().size()); }
// Looks up the line just inside the viewport's top left corner. If none is found there, the result
// is 0 for a list with lines and -1 for an empty one.
int THeaderListbox::TopIndex() const {
    const QModelIndex top = FListbox->indexAt(QPoint(1, 1));
    return top.isValid() ? top.row() : (FListbox->count() > 0 ? 0 : -1);
}
// Kept at 1 or more because placeChildren divides by it. Existing items hold their own size hint,
// so each has to be updated.
void THeaderListbox::SetItemHeight(int h) {
    itemHeight_ = qMax(1, h);
    for (int i = 0; i < FListbox->count(); ++i)
        FListbox->item(i)->setSizeHint(QSize(0, itemHeight_));
    placeChildren();
}

// The menu is not owned; its deletion clears the pointer. The old menu is disconnected first, or
// deleting it later would clear the pointer to the new one.
void THeaderListbox::SetPopupMenu(QMenu* menu) {
    if (FPopupMenu)
        disconnect(FPopupMenu, nullptr, this, nullptr);
    FPopupMenu = menu;
    if (menu)
        connect(menu, &QObject::destroyed, this, [this] { FPopupMenu = nullptr; });
}

QRect THeaderListbox::cellRect(const QRect& itemRect, int col) const {
    // The header spans the whole width; the list's viewport starts at the same x.
    const int left = FHeader->sectionViewportPosition(col) + FHeader->x() - FListbox->x() - FListbox->viewport()->x();
    return QRect(left, itemRect.top(), FHeader->sectionSize(col), itemRect.height());
}

// The line stands at the section's new right edge: a section starting at 50 and resized to 70 puts
// it at 120. The full repaint of the list waits for endTracking.
void THeaderListbox::sectionTracked(int logicalIndex, int, int newSize) {
    tracking_ = true;
    lastPoint_ = FHeader->sectionViewportPosition(logicalIndex) + newSize;
    // One line at a time: the line widget moves, so the old one is gone.
    trackLine_->setGeometry(lastPoint_, 0, 1, FListbox->viewport()->height());
    trackLine_->show();
    trackLine_->raise();
}

void THeaderListbox::endTracking() {
    tracking_ = false;
    lastPoint_ = 0;
    trackLine_->hide();
    FListbox->viewport()->update();
}

// Positions are mapped to this widget, so header and list share one origin. Events are only
// observed and still reach their viewport. The second press of a double click has its own event
// type and emits no mouseDown.
bool THeaderListbox::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseMove) {
        auto* me = static_cast<QMouseEvent*>(event);
        auto* w = static_cast<QWidget*>(watched);
        const QPoint pos = w->mapTo(this, me->position().toPoint());
        if (type == QEvent::MouseButtonPress)
            emit mouseDown(me->button(), pos);
        else if (type == QEvent::MouseButtonRelease) {
            emit mouseUp(me->button(), pos);
            if (tracking_)
                endTracking();
        } else
            emit mouseMove(pos);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tav
