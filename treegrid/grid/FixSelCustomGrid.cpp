/*
 * The widget half of the grid: it turns Qt events into calls on core_, which holds the geometry,
 * selection and scroll state, and paints from what core_ reports. The core calls back through the
 * host methods for repainting, scrolling, timers and focus. Input runs from a Qt handler through
 * an overridable method such as MouseDown or KeyDown into the core. lastMouse_ carries the pointer
 * position to code that gets no coordinates, so a handler must set it before passing the event on.
 * The scroll bars are the grid's own and mirror the core's bar data; syncing_ keeps that mirroring
 * from feeding back into the core.
 */
#include "treegrid/grid/FixSelCustomGrid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

#include "platform/GuardedApplication.h"
#include "treegrid/grid/CellInplaceEdit.h"
#include "treegrid/grid/MaskedBitmap.h"

namespace tav {

namespace {
const QColor kGray(0x80, 0x80, 0x80);
const QColor kSilver(0xC0, 0xC0, 0xC0);

// The marker shown in the header while columns are scrolled out to the left.
QImage makeLeftMarker() {
    // Column x is black from row 4 - x to row 4 + x: column 0 has the single pixel at row 4, and
    // column 4 fills rows 0 to 8, which puts the tip on the left.
    QImage img(5, 9, QImage::Format_RGB32);
    img.fill(qRgb(255, 0, 255));
    // A small triangle pointing left.
    for (int x = 0; x < 5; ++x)
        for (int y = 4 - x; y <= 4 + x; ++y) img.setPixel(x, y, qRgb(0, 0, 0));
    return img;
}
} // namespace

TFixSelCustomGrid::TFixSelCustomGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    core_.setHost(this);
    // The scroll area's built-in bars stay off because the grid places bars of its own, wherever
    // the core lays them out.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the viewport before a paint, so PaintGrid has to fill the empty space
    // around the cells as well as the cells themselves.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    // Hover moves set the split cursor over sizing lines.
    viewport()->setMouseTracking(true);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    color_ = palette().color(QPalette::Base);
    fixedColor_ = palette().color(QPalette::Button);
    fixedFont_ = font();
    leftBmp_ = makeLeftMarker();
    mainH_ = makeBar(Qt::Horizontal);
    mainV_ = makeBar(Qt::Vertical);
    connect(mainH_, &QScrollBar::actionTriggered, this, [this](int a) { mainBarAction(false, a); });
    connect(mainV_, &QScrollBar::actionTriggered, this, [this](int a) { mainBarAction(true, a); });
    // A slider release has no action code of its own, so it is passed on as -1, which
    // mainBarAction reads as the final position.
    connect(mainH_, &QScrollBar::sliderReleased, this, [this] { mainBarAction(false, -1); });
    connect(mainV_, &QScrollBar::sliderReleased, this, [this] { mainBarAction(true, -1); });
    const int ext = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    core_.setBarMetrics(ext, ext);
    // The extra 2 pixels are the one-pixel frame on both sides, which leaves 320 by 120 for the
    // contents. The core gets that size before it is initialized and lays out its bars.
    resize(320 + 2, 120 + 2);
    core_.setClientSize(contentsRect().width(), contentsRect().height());
    core_.initialize();
    core_.layoutScrollBars();
    core_.updateScrollRange();
    connect(qApp, &QApplication::focusChanged, this, &TFixSelCustomGrid::focusChanged);
}

TFixSelCustomGrid::~TFixSelCustomGrid() {
    // A drag still running is ended without a drop. Whatever that throws is swallowed here,
    // because an exception leaving a destructor would end the program.
    if (ExtDragging()) {
        try {
            ExtEndDrag(false);
        } catch (...) {
        }
    }
    // Members and base classes are destroyed after this body, so the core must let go of the host
    // pointer while the widget is still whole.
    core_.setHost(nullptr);
}

// The bar is a child of the grid, not of the viewport, so its geometry is in grid coordinates. It
// takes no focus, so using it does not pull the focus out of the cells, and the event filter lets
// wheel turns over it reach the grid.
QScrollBar* TFixSelCustomGrid::makeBar(Qt::Orientation o) {
    auto* bar = new QScrollBar(o, this);
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setRange(0, 0);
    bar->installEventFilter(this);
    return bar;
}

KeyShift TFixSelCustomGrid::shiftOf(Qt::KeyboardModifiers m) {
    return KeyShift{bool(m & Qt::ShiftModifier), bool(m & Qt::ControlModifier), bool(m & Qt::AltModifier)};
}

// ---------------------------------------------------------------- stored sizes

QList<int> TFixSelCustomGrid::StoredColWidths() const {
    // An empty list says that the core has no widths worth storing. ReadColWidths refuses a list
    // whose length differs from the column count, so an empty one must not be handed to it for a
    // grid with columns.
    QList<int> out;
    if (!core_.colWidthsStored()) return out;
    for (int i = 0; i < ColCount(); ++i) out << ColWidths(i);
    return out;
}

QList<int> TFixSelCustomGrid::StoredRowHeights() const {
    QList<int> out;
    if (!core_.rowHeightsStored()) return out;
    for (int i = 0; i < RowCount(); ++i) out << RowHeights(i);
    return out;
}

void TFixSelCustomGrid::ReadColWidths(const QList<int>& widths) {
    // The length is checked before the first width is set, so a list of the wrong size leaves the
    // grid unchanged.
    if (widths.size() != ColCount()) throw EInvalidGridOperation(QString::fromLatin1(GridTexts::IndexOutOfRange));
    for (int i = 0; i < widths.size(); ++i) SetColWidths(i, widths[i]);
}

void TFixSelCustomGrid::ReadRowHeights(const QList<int>& heights) {
    if (heights.size() != RowCount()) throw EInvalidGridOperation(QString::fromLatin1(GridTexts::IndexOutOfRange));
    for (int i = 0; i < heights.size(); ++i) SetRowHeights(i, heights[i]);
}

// ---------------------------------------------------------------- look

void TFixSelCustomGrid::SetDefaultDrawing(bool v) {
    defaultDrawing_ = v;
    core_.invalidateGrid();
}

void TFixSelCustomGrid::SetFixedFont(const QFont& f) {
    fixedFont_ = f;
    core_.invalidateGrid();
}

void TFixSelCustomGrid::SetColor(const QColor& c) {
    color_ = c;
    viewport()->update();
}

void TFixSelCustomGrid::SetFixedColor(const QColor& c) {
    fixedColor_ = c;
    viewport()->update();
}

void TFixSelCustomGrid::SetScrollBars(ScrollStyle v) {
    core_.setScrollBars(v);
    SyncBars();
}

void TFixSelCustomGrid::SetBorderStyle(GridBorderStyle v) {
    borderStyle_ = v;
    setFrameStyle(v == GridBorderStyle::Single ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
}

// ---------------------------------------------------------------- host

bool TFixSelCustomGrid::gridFocused() const { return hasFocus() || window()->focusWidget() == this; }

// Success also covers a window that is not active yet: its focusWidget() is already this grid,
// although hasFocus() is still false. A grid that accepts no focus reports true as well, so that
// the caller can carry on.
bool TFixSelCustomGrid::takeFocus() {
    if (focusPolicy() != Qt::NoFocus && isEnabled()) setFocus(Qt::MouseFocusReason);
    return window()->focusWidget() == this || hasFocus() || focusPolicy() == Qt::NoFocus;
}

void TFixSelCustomGrid::invalidate(const QRect& r) { viewport()->update(r); }

void TFixSelCustomGrid::scrollPixels(const QRect& area, int dx, int dy) { viewport()->scroll(dx, dy, area); }

void TFixSelCustomGrid::barsChanged() { SyncBars(); }

// One QTimer is made per id on first use and reused later; starting a running timer restarts its
// interval. The tick runs guarded because it is called straight from Qt's event loop.
void TFixSelCustomGrid::startGridTimer(int id, int ms) {
    QTimer*& t = timers_[id];
    if (!t) {
        t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, id] { GuardedApplication::guarded([&] { TimerTick(id); }); });
    }
    if (id == GridCore::kTimerEdit) {
        // The edit timer ignores the requested interval and fires once, 10 ms after the
        // double-click time has run out. With an interval of 400 ms it fires at 410, so a second
        // click can still arrive first.
        ms = QApplication::doubleClickInterval() + 10;
        t->setSingleShot(true);
    }
    t->start(ms);
}

void TFixSelCustomGrid::stopGridTimer(int id) {
    auto it = timers_.find(id);
    if (it != timers_.end() && it->second) it->second->stop();
}

int TFixSelCustomGrid::zeroCharWidth() const { return QFontMetrics(font()).horizontalAdvance(QLatin1Char('0')); }

bool TFixSelCustomGrid::selectCell(int col, int row) {
    bool can = true;
    if (OnSelectCell) OnSelectCell(col, row, can);
    return can;
}

bool TFixSelCustomGrid::hasDblClickHandler() const {
    return isSignalConnected(QMetaMethod::fromSignal(&TFixSelCustomGrid::DblClicked));
}

bool TFixSelCustomGrid::hasFixSelHScrollChangedHandler() const {
    return isSignalConnected(QMetaMethod::fromSignal(&TFixSelCustomGrid::FixSelHScrollChanged));
}

void TFixSelCustomGrid::fixSelHScroll(ScrollCode code, int index, int& pos) {
    if (OnFixSelHScroll) OnFixSelHScroll(code, index, pos);
}

QPoint TFixSelCustomGrid::PointerPos() const { return lastMouse_; }

// Called by the core. The first call goes to DblClick, which sets inDblClick_ and runs the core
// again; if the core asks once more during that run, false tells it to handle the click itself.
// Without the flag the two would call each other endlessly.
bool TFixSelCustomGrid::interceptDblClick(int x, int y) {
    // Hands the double click to the overridable DblClick, which may pass it back.
    if (inDblClick_) return false;
    lastMouse_ = QPoint(x, y);
    DblClick();
    return true;
}

// ---------------------------------------------------------------- scroll bars

QScrollBar* TFixSelCustomGrid::GetSelFixScrollBarHandle(int i) const {
    if (i < 0 || i >= int(fixSelBars_.size())) return nullptr;
    return fixSelBars_[size_t(i)];
}

// Copies the core's bar data to the widgets and makes the number of fixed-selection bars match.
// The syncing_ flag stops a nested call and also silences the change handlers of those bars while
// they are being set up.
void TFixSelCustomGrid::SyncBars() {
    if (syncing_) return;
    syncing_ = true;
    // The core gives bar rectangles relative to the viewport, while the bars are children of the
    // grid, so they are shifted by the viewport's offset.
    const QPoint off = viewport()->geometry().topLeft();
    auto apply = [&](QScrollBar* bar, const ScrollBarData& d, int pageStep) {
        // Range and value are written with signals blocked, so that a position coming from the
        // core does not return to it as a user's scroll. The lower bounds keep the range from
        // being inverted and the steps at 1 or more.
        QSignalBlocker block(bar);
        bar->setRange(d.min, std::max(d.min, d.max));
        bar->setPageStep(std::max(1, pageStep));
        bar->setSingleStep(std::max(1, d.smallChange));
        bar->setValue(d.position);
        bar->setEnabled(d.enabled);
        if (d.visible) {
            bar->setGeometry(d.geometry.translated(off));
            bar->show();
            bar->raise();
        } else {
            bar->hide();
        }
    };
    // The main bars' thumbs show roughly how much of the grid is in view.
    const ScrollBarData& h = core_.horzBar();
    const ScrollBarData& v = core_.vertBar();
    int hPage = 1000, vPage = 1000;
    // The page is the visible share of the scrollable columns, scaled to kBarRange: with 22
    // columns, 2 of them fixed, and 5 visible, it is 5/20, a quarter of the range. The 64-bit
    // product avoids overflow, and the bounds of 1 avoid an empty thumb and a division by zero.
    if (ColCount() > core_.geometry().cols.fixed) {
        int span = ColCount() - core_.geometry().cols.fixed;
        hPage = int(qint64(GridCore::kBarRange) * std::max(1, VisibleColCount()) / std::max(1, span));
    }
    if (RowCount() > core_.geometry().rows.fixed) {
        int span = RowCount() - core_.geometry().rows.fixed;
        vPage = int(qint64(GridCore::kBarRange) * std::max(1, VisibleRowCount()) / std::max(1, span));
    }
    // With a single column the page is the client width in pixels instead of a share of the column
    // count.
    apply(mainH_, h, ColCount() == 1 ? GridClientWidth() : hPage);
    apply(mainV_, v, vPage);
    // Bars are removed and added at the end, so the remaining ones keep their index, which is also
    // their index in the core.
    while (int(fixSelBars_.size()) > core_.fixSelBarCount()) {
        delete fixSelBars_.back();
        fixSelBars_.pop_back();
    }
    while (int(fixSelBars_.size()) < core_.fixSelBarCount()) {
        QScrollBar* bar = makeBar(Qt::Horizontal);
        bar->hide();
        connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int a) { fixSelBarAction(bar, a); });
        // The handler captures the bar and looks up its index when it runs, instead of storing a
        // number that would depend on the state of the list at creation.
        auto changed = [this, bar] {
            if (syncing_) return;
            for (size_t i = 0; i < fixSelBars_.size(); ++i)
                if (fixSelBars_[i] == bar) core_.fixSelBarChanged(int(i));
        };
        connect(bar, &QScrollBar::valueChanged, this, changed);
        connect(bar, &QScrollBar::rangeChanged, this, changed);
        fixSelBars_.push_back(bar);
    }
    for (size_t i = 0; i < fixSelBars_.size(); ++i) {
        const ScrollBarData& d = core_.fixSelBar(int(i));
        apply(fixSelBars_[i], d, d.pageSize);
    }
    syncing_ = false;
}

// The scroll code of a scroll bar's slider action; false for actions the grid ignores.
static bool scrollCodeOf(int action, ScrollCode& code) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = ScrollCode::LineUp; break;
    case QAbstractSlider::SliderSingleStepAdd: code = ScrollCode::LineDown; break;
    case QAbstractSlider::SliderPageStepSub: code = ScrollCode::PageUp; break;
    case QAbstractSlider::SliderPageStepAdd: code = ScrollCode::PageDown; break;
    case QAbstractSlider::SliderToMinimum: code = ScrollCode::Top; break;
    case QAbstractSlider::SliderToMaximum: code = ScrollCode::Bottom; break;
    case QAbstractSlider::SliderMove: code = ScrollCode::Track; break;
    default: return false;
    }
    return true;
}

// When actionTriggered arrives, Qt has already moved sliderPosition but not yet value. The core is
// given the proposed position and returns the one to keep; writing that to sliderPosition makes Qt
// adopt it as the value once the handler returns.
void TFixSelCustomGrid::mainBarAction(bool vertical, int action) {
    QScrollBar* bar = vertical ? mainV_ : mainH_;
    ScrollCode code;
    if (action == -1)
        code = ScrollCode::Position;
    else if (!scrollCodeOf(action, code))
        return;
    int kept = core_.mainBarScroll(vertical, code, bar->sliderPosition());
    // During a drag without ThumbTracking the thumb is left where the pointer holds it, and the
    // release settles it. That last write goes through setValue with signals blocked, as no slider
    // action is in progress to pick up a slider position.
    if (code != ScrollCode::Track || (Options() & GridOption::ThumbTracking)) {
        if (action == -1) {
            QSignalBlocker block(bar);
            bar->setValue(kept);
        } else {
            bar->setSliderPosition(kept);
        }
    }
}

// The bar is matched by pointer, and one no longer in the list is ignored. Afterwards the thumb is
// set from the core's own position, so a scroll that the core limits or changes shows at once.
void TFixSelCustomGrid::fixSelBarAction(QScrollBar* bar, int action) {
    int index = -1;
    for (size_t i = 0; i < fixSelBars_.size(); ++i)
        if (fixSelBars_[i] == bar) index = int(i);
    if (index < 0) return;
    ScrollCode code;
    if (!scrollCodeOf(action, code))
        return;
    int pos = bar->sliderPosition();
    core_.fixSelBarScroll(index, code, pos);
    bar->setSliderPosition(core_.fixSelBar(index).position);
}

// ---------------------------------------------------------------- painting

void TFixSelCustomGrid::DrawCell(QPainter& p, int col, int row, const QRect& rect, FixSelGridDrawState state) {
    if (!OnDrawCell) return;
    // In pseudo-column mode the last column has no content of its own, so the handler is not
    // called for it.
    if (IsPseudoCol() && col == ColCount() - 1) return;
    OnDrawCell(p, col, row, ColIndexes(col), RowIndexes(row), rect, state);
}

// Draws the grid lines of one area whose first cell is (colStart, rowStart) at (x0, y0); x1 and y1
// are exclusive. An empty area draws nothing, nor does a grid whose line widths are both 0.
void TFixSelCustomGrid::drawLines(QPainter& p, int colStart, int rowStart, int x0, int x1, int y0, int y1,
                                  bool vertOn, bool horzOn, const QColor& onColor, const QColor& offColor) {
    const GridGeometry& g = core_.geometry();
    const int vlw = g.vertLineWidth(), hlw = g.horzLineWidth();
    if (x1 - x0 <= 0 || y1 - y0 <= 0 || (vlw == 0 && hlw == 0)) return;
    auto vertical = [&] {
        if (vlw == 0) return;
        p.setPen(QPen(vertOn ? onColor : offColor, vlw, Qt::SolidLine, Qt::FlatCap));
        int c = colStart;
        // The line sits just after its column, and half the width is added because the pen is
        // centred on the coordinate. With x0 = 0, width 1 and two columns of 64, the lines are at
        // 64 and 129.
        int x = x0 + vlw / 2 + g.cols.size(c);
        while (x < x1) {
            p.drawLine(x, y0, x, y1 - 1);
            ++c;
            x += g.cols.size(c) + vlw;
            if (c >= g.cols.count) break;
        }
    };
    auto horizontal = [&] {
        if (hlw == 0) return;
        p.setPen(QPen(horzOn ? onColor : offColor, hlw, Qt::SolidLine, Qt::FlatCap));
        int r = rowStart;
        int y = y0 + hlw / 2 + g.rows.size(r);
        while (y < y1) {
            p.drawLine(x0, y, x1 - 1, y);
            ++r;
            y += g.rows.size(r) + hlw;
            if (r >= g.rows.count) break;
        }
    };
    // The direction that is switched on is drawn last. Lines switched off are painted in the
    // background colour and would otherwise cut gaps into the visible ones at the crossings.
    if (vertOn) {
        horizontal();
        vertical();
    } else {
        vertical();
        horizontal();
    }
}

// Paints the cells of one area, starting with (col0, row0) at (x0, y0) and stepping over the line
// width between cells. Cells of zero size or outside the region are skipped, but their extent
// still counts towards the position of the next one.
void TFixSelCustomGrid::drawCells(QPainter& p, const QRegion& region, int col0, int row0, int x0, int y0, int x1,
                                  int y1, const QColor& color, FixSelGridDrawState areaState) {
    const GridGeometry& g = core_.geometry();
    const int vlw = g.vertLineWidth(), hlw = g.horzLineWidth();
    const bool focused = gridFocused();
    const GridRect sel = Selection();
    const GridCoord cur = core_.current();
    const GridOptions opt = Options();
    const int gcw = GridClientWidth();
    const QColor highlight = palette().color(QPalette::Highlight);
    const QColor highlightText = palette().color(QPalette::HighlightedText);
    const QColor text = palette().color(QPalette::Text);
    // Only the areas that begin at the first scrolling column can show the marker, and only once
    // that column has moved past the fixed ones. The row test further down limits it to the header
    // row.
    const bool markerArea = col0 == LeftCol() && LeftCol() > g.cols.fixed;
    int top = y0;
    for (int r = row0; top < y1 && r < g.rows.count; ++r) {
        const int bottom = top + g.rows.size(r);
        int left = x0;
        for (int c = col0; left < x1 && c < g.cols.count; ++c) {
            const int right = left + g.cols.size(c);
            const QRect where = rectLTRB(left, top, right, bottom);
            if (right > left && bottom > top && region.intersects(where)) {
                p.save();
                // A cell may paint one pixel above and below itself but not beyond its sides. A
                // column cut off by the right edge is also clipped to the client width, which
                // keeps it off the space beyond.
                QRect clip = where.adjusted(0, -1, 0, 1);
                if (left < gcw && clip.right() >= gcw) clip.setRight(gcw - 1);
                p.setClipRect(clip);
                FixSelGridDrawState st = areaState;
                const bool isCur = c == cur.x && r == cur.y;
                if (isCur) {
                    st |= DrawStateFlag::FirstSelected;
                    if (focused) st |= DrawStateFlag::Focused;
                }
                if (c >= sel.left && c <= sel.right && r >= sel.top && r <= sel.bottom) st |= DrawStateFlag::Selected;
                // While the editor lies over the current cell, nothing is painted there: neither
                // background, content nor focus frame.
                const bool editorCovers = isCur && focused && (opt & GridOption::Editing) && EditorMode();
                if (!editorCovers) {
                    QRect textRect = where;
                    if (defaultDrawing_) {
                        const bool fixedCell = st & DrawStateFlag::Fixed;
                        p.setFont(fixedCell ? fixedFont_ : font());
                        // The current cell stays in the plain colour unless the grid is focused
                        // and DrawFocusSelected is set. With columns 1 to 3 selected and column 1
                        // current, columns 2 and 3 are highlighted and column 1 stands out by not
                        // being so.
                        const bool hl = (st & DrawStateFlag::Selected) &&
                                        (!isCur || (focused && (opt & GridOption::DrawFocusSelected)));
                        const QColor back = hl ? highlight : color;
                        p.setBrush(back);
                        p.setPen(hl ? highlightText : text);
                        p.fillRect(where, back);
                        // Fixed cells get a light edge on the left and top, and the content
                        // rectangle moves in by one pixel so that the text does not cover it.
                        if (fixedCell) {
                            p.save();
                            p.setPen(palette().color(QPalette::Light));
                            p.drawLine(left, bottom - 1, left, top);
                            p.drawLine(left, top, right - 1, top);
                            p.restore();
                            textRect.setLeft(textRect.left() + 1);
                            textRect.setTop(textRect.top() + 1);
                        }
                        if (r == 0 && c == col0 && markerArea) {
                            DrawMaskedBitmap(p, textRect, leftBmp_);
                            // The content starts after the marker, which is 5 pixels wide.
                            textRect.setLeft(textRect.left() + 5);
                        }
                    }
                    const QBrush keepBrush = p.brush();
                    const QPen keepPen = p.pen();
                    DrawCell(p, c, r, textRect, st);
                    p.setBrush(keepBrush);
                    p.setPen(keepPen);
                    // An unfocused grid marks its current cell with a solid highlight frame, a
                    // focused one with a dotted frame. The dotted frame is left out when an editor
                    // is permanently open and in RowSelect mode, where PaintGrid frames the whole
                    // selection. The rectangle is one pixel smaller because drawRect puts its
                    // right and bottom edges one pixel outside the given size.
                    if (defaultDrawing_ && showSelection_ && isCur) {
                        if (!focused) {
                            p.setPen(highlight);
                            p.setBrush(Qt::NoBrush);
                            p.drawRect(where.adjusted(0, 0, -1, -1));
                        } else if (!((opt & GridOption::Editing) && (opt & GridOption::AlwaysShowEditor)) &&
                                   !(opt & GridOption::RowSelect)) {
                            p.setPen(QPen(text, 1, Qt::DotLine));
                            p.setBrush(Qt::NoBrush);
                            p.drawRect(where.adjusted(0, 0, -1, -1));
                        }
                    }
                }
                p.restore();
            }
            left = right + vlw;
        }
        top = bottom + hlw;
    }
}

// Splits the grid into three column bands and three row bands: truly fixed, fixed but selectable,
// and scrolling. The nine resulting areas get their lines first and their cells afterwards; then
// come the focus frame, the empty space and the tracking line on top.
void TFixSelCustomGrid::PaintGrid(QPainter& p, const QRegion& region) {
    const GridGeometry& g = core_.geometry();
    const GridMetrics m = core_.metrics();
    const GridOptions o = Options();
    // Silver lines would vanish on a silver background, so gray is used there.
    const QColor lineColor = color_ == kSilver ? kGray : kSilver;
    const int fw = m.x.fixedExtent, fh = m.y.fixedExtent;
    const int fbx = m.x.fixedBoundary, fby = m.y.fixedBoundary;
    const int gbx = m.x.gridBoundary, gby = m.y.gridBoundary;
    // Columns from 0 to rfc are headers, painted in the fixed colour from 0 to fw. The columns
    // after them, up to fbx, do not scroll either but look like ordinary cells and carry SelFixed.
    // Rows work the same way with rfr, fh and fby.
    const int rfc = g.cols.realFixed, rfr = g.rows.realFixed;
    const int lc = LeftCol(), tr = TopRow();
    const bool fv = bool(o & GridOption::FixedVertLine), fhz = bool(o & GridOption::FixedHorzLine);
    const bool v = bool(o & GridOption::VertLine), h = bool(o & GridOption::HorzLine);
    // The scrolling columns start xo pixels to the left of their boundary, so that the first one
    // can be partly scrolled out: with fbx = 0 and xo = 15 they start at -15.
    const int xo = g.colOffset;

    // Grid lines, fixed areas first, the scrolling cells last.
    drawLines(p, 0, 0, 0, fw, 0, fh, fv, fhz, kGray, fixedColor_);
    drawLines(p, rfc, 0, fw, fbx, 0, fh, fv, fhz, kGray, fixedColor_);
    drawLines(p, 0, rfr, 0, fw, fh, fby, fv, fhz, kGray, fixedColor_);
    drawLines(p, lc, 0, fbx - xo, gbx, 0, fh, fv, fhz, kGray, fixedColor_);
    drawLines(p, 0, tr, 0, fw, fby, gby, fv, fhz, kGray, fixedColor_);
    drawLines(p, rfc, rfr, fw, fbx, fh, fby, v, h, lineColor, color_);
    drawLines(p, lc, rfr, fbx - xo, gbx, fh, fby, v, h, lineColor, color_);
    const bool anyLine = g.vertLineWidth() != 0 || g.horzLineWidth() != 0;
    // Marks the border between the selectable fixed rows and the scrolling ones on the last pixel
    // row before fby. It is drawn after the lines of the rows above, since it replaces the
    // ordinary line there.
    if (anyLine && fby > fh) {
        p.setPen(QPen(h ? kGray : color_, 1));
        p.drawLine(fw, fby - 1, gbx - 1, fby - 1);
    }
    drawLines(p, rfc, tr, fw, fbx, fby, gby, v, h, lineColor, color_);
    // The same border for columns, left out in pseudo-column mode.
    if (anyLine && fbx > fw && !IsPseudoCol()) {
        p.setPen(QPen(v ? kGray : color_, 1));
        p.drawLine(fbx - 1, fh, fbx - 1, gby - 1);
    }
    drawLines(p, lc, tr, fbx - xo, gbx, fby, gby, v, h, lineColor, color_);

    // Cells.
    const FixSelGridDrawState fixedSt = DrawStateFlag::Fixed, selSt = DrawStateFlag::SelFixed;
    drawCells(p, region, 0, 0, 0, 0, fw, fh, fixedColor_, fixedSt);
    drawCells(p, region, rfc, 0, fw, 0, fbx, fh, fixedColor_, fixedSt);
    drawCells(p, region, 0, rfr, 0, fh, fw, fby, fixedColor_, fixedSt);
    drawCells(p, region, lc, 0, fbx - xo, 0, gbx, fh, fixedColor_, fixedSt);
    drawCells(p, region, 0, tr, 0, fby, fw, gby, fixedColor_, fixedSt);
    drawCells(p, region, rfc, rfr, fw, fh, fbx, fby, color_, selSt);
    drawCells(p, region, lc, rfr, fbx - xo, fh, gbx, fby, color_, selSt);
    drawCells(p, region, rfc, tr, fw, fby, fbx, gby, color_, selSt);
    drawCells(p, region, lc, tr, fbx - xo, fby, gbx, gby, color_, {});

    // In RowSelect mode one dotted frame surrounds the whole selection, in place of the frame that
    // drawCells would put around the current cell.
    if ((o & GridOption::RowSelect) && defaultDrawing_ && gridFocused()) {
        QRect r = core_.boxRect(Selection(), false);
        if (!r.isEmpty()) {
            p.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
    }

    // What lies outside the cells.
    const int cw = core_.clientWidth(), ch = core_.clientHeight();
    const int ex = m.x.extent, ey = m.y.extent;
    // To the right of the last column and below the last row the background is filled by hand,
    // because the viewport is not cleared beforehand.
    p.fillRect(rectLTRB(gbx, 0, ex, gby), color_);
    p.fillRect(rectLTRB(fw, gby, ex, ey), color_);
    const ScrollStyle sb = ScrollBars();
    const bool hBar = sb == ScrollStyle::Horizontal || sb == ScrollStyle::Both;
    // With both bars present, the corner where they meet belongs to neither and is filled here.
    if (sb == ScrollStyle::Both) p.fillRect(rectLTRB(cw - core_.vBarWidth(), ch - core_.hBarHeight(), cw, ch), fixedColor_);
    if (gby < ch) {
        if (!hBar) {
            p.fillRect(rectLTRB(0, gby, fw, ch), color_);
        } else {
            // Below the header columns the fill stops at the height of the horizontal bar. The
            // strip beside that bar takes the fixed colour and, if fixed horizontal lines are on,
            // a line along its top edge.
            const int cornerTop = ch - core_.hBarHeight();
            p.fillRect(rectLTRB(0, gby, fw, cornerTop), color_);
            p.fillRect(rectLTRB(0, cornerTop, std::max(fw, fbx - 1), ch), fixedColor_);
            if (fhz) {
                p.setPen(kGray);
                p.drawLine(0, cornerTop, std::max(fw, fbx - 1) - 1, cornerTop);
            }
        }
    }
    if (sb == ScrollStyle::Vertical || sb == ScrollStyle::None) p.fillRect(rectLTRB(ex, 0, cw, ch), fixedColor_);

    // The line shown while a column or row is sized or moved.
    const QRect line = core_.trackingLineRect();
    if (!line.isEmpty()) {
        p.setPen(QColor(0, 0, 0));
        // A rectangle at most 3 pixels wide means a vertical line, otherwise a horizontal one. One
        // pixel is added to reach the middle of the 3-pixel strip: a strip starting at 50 gives a
        // line at 51.
        if (line.width() <= 3) p.drawLine(line.left() + 1, line.top(), line.left() + 1, line.bottom());
        else p.drawLine(line.left(), line.top() + 1, line.right(), line.top() + 1);
    }
}

void TFixSelCustomGrid::paintEvent(QPaintEvent* e) {
    QPainter p(viewport());
    PaintGrid(p, e->region());
}

// ---------------------------------------------------------------- events

void TFixSelCustomGrid::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    core_.setClientSize(viewport()->width(), viewport()->height());
    core_.resized();
    viewport()->update();
}

// Qt holds back the resize event of a hidden widget until it is shown, so this brings the core up
// to date for code that needs the geometry earlier. It does nothing when the size already matches.
void TFixSelCustomGrid::SyncClientSize() {
    const QRect r = contentsRect();
    if (r.width() == core_.clientWidth() && r.height() == core_.clientHeight()) return;
    if (!isVisible()) viewport()->setGeometry(r);
    core_.setClientSize(r.width(), r.height());
    core_.resized();
}

bool TFixSelCustomGrid::eventFilter(QObject* watched, QEvent* e) {
    // A wheel turn over one of the grid's bars scrolls the grid like one over its cells.
    if (e->type() == QEvent::Wheel && qobject_cast<QScrollBar*>(watched) && watched->parent() == this) {
        // The event is reported as handled, so the bar does not scroll itself a second time.
        wheelEvent(static_cast<QWheelEvent*>(e));
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, e);
}

bool TFixSelCustomGrid::viewportEvent(QEvent* e) {
    // The base class would scroll its own (hidden) bars on wheel turns.
    if (e->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(e));
        return true;
    }
    // A refused or failing check of the editor's text (or a failed drop) is
    // shown here, at our own boundary, and never unwinds through Qt.
    bool r = true;
    GuardedApplication::guarded([&] { r = QAbstractScrollArea::viewportEvent(e); });
    return r;
}

bool TFixSelCustomGrid::event(QEvent* e) {
    // If the handler throws, the assignment is skipped and r stays true, so Qt takes the event as
    // handled and does not offer it elsewhere. Key and focus events come through here, mouse and
    // paint events through viewportEvent.
    bool r = true;
    GuardedApplication::guarded([&] { r = QAbstractScrollArea::event(e); });
    return r;
}

void TFixSelCustomGrid::KeyDown(GridKey& key, KeyShift shift) {
    if (key != GridKey::Other) core_.keyDown(key, shift);
}

// Translates a Qt key for the core. The star, plus and minus keys have a grid meaning on the
// keypad alone; on the main keyboard they are Other and remain ordinary characters.
GridKey TFixSelCustomGrid::gridKeyOf(int k, Qt::KeyboardModifiers mods, KeyShift& shift) {
    const bool keypad = mods & Qt::KeypadModifier;
    GridKey key = GridKey::Other;
    switch (k) {
    case Qt::Key_Up: key = GridKey::Up; break;
    case Qt::Key_Down: key = GridKey::Down; break;
    case Qt::Key_Left: key = GridKey::Left; break;
    case Qt::Key_Right: key = GridKey::Right; break;
    case Qt::Key_PageUp: key = GridKey::PageUp; break;
    case Qt::Key_PageDown: key = GridKey::PageDown; break;
    case Qt::Key_Home: key = GridKey::Home; break;
    case Qt::Key_End: key = GridKey::End; break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: key = GridKey::Tab; break;
    case Qt::Key_Escape: key = GridKey::Escape; break;
    case Qt::Key_F2: key = GridKey::F2; break;
    case Qt::Key_Backspace: key = GridKey::Backspace; break;
    case Qt::Key_Space: key = GridKey::Space; break;
    case Qt::Key_Asterisk: key = keypad ? GridKey::KeypadMultiply : GridKey::Other; break;
    case Qt::Key_Plus: key = keypad ? GridKey::KeypadPlus : GridKey::Other; break;
    case Qt::Key_Minus: key = keypad ? GridKey::KeypadMinus : GridKey::Other; break;
    default: break;
    }
    shift = shiftOf(mods);
    // Backtab is Shift+Tab as one key, so Shift is set even if the modifiers do not report it;
    // otherwise the core would take it for a forward Tab.
    if (k == Qt::Key_Backtab) shift.shift = true;
    return key;
}

// Entry for keys that the in-place editor passes back. OnKeyDown may replace the key or cancel it
// with 0. No character is sent from here, because the editor forwards characters separately
// through KeyPress.
void TFixSelCustomGrid::GridKeyDown(int key, Qt::KeyboardModifiers mods) {
    if (OnKeyDown) {
        OnKeyDown(key, mods);
        if (key == 0) return;
    }
    KeyShift shift;
    GridKey gk = gridKeyOf(key, mods, shift);
    if (gk == GridKey::Escape && ExtDragging()) ExtEndDrag(false);
    KeyDown(gk, shift);
}

void TFixSelCustomGrid::keyPressEvent(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers();
    int k = e->key();
    // Noted before a handler or the core can open or close the editor. An Escape that ends editing
    // therefore still counts as pressed while editing and does not go on to close a dialog.
    const bool editing = FEditorMode;
    const QString t = e->text();
    const bool enterOrEscape = k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape;
    if (OnKeyDown) {
        OnKeyDown(k, mods);
        if (k == 0) {
            e->accept();
            return;
        }
    }
    KeyShift shift;
    GridKey key = gridKeyOf(k, mods, shift);
    // Keys the grid has no use for, and Enter and Escape outside editing, go on
    // to the window, so that a dialog's default and cancel buttons still work.
    const bool control = t.isEmpty() || (t.at(0).unicode() < 32 && t.at(0) != QLatin1Char('\b'));
    const bool passOn = !editing && ((key == GridKey::Other && control) || enterOrEscape);
    if (key == GridKey::Escape && ExtDragging()) ExtEndDrag(false);
    KeyDown(key, shift);
    if (!t.isEmpty()) {
        const QChar ch = t.at(0);
        // Space is not included, so it goes to KeyPress even while an editor is open.
        const bool typed = ch == QLatin1Char('\b') || (ch.unicode() >= 33 && ch.unicode() != 127 && ch.isPrint());
        // A character for the open editor that reached the grid goes on to it.
        if ((Options() & GridOption::Editing) && FEditorMode && FInplaceEdit && FInplaceCol != -1 && typed)
            FInplaceEdit->SendChar(ch);
        else
            KeyPress(ch);
    }
    if (ExtDragging()) {
        // The cursor follows Ctrl and Shift.
        extDragModifiers(mods);
    }
    // An ignored key event is offered to the parent widget by Qt; an accepted one stops here.
    if (passOn) e->ignore();
    else e->accept();
}

void TFixSelCustomGrid::keyReleaseEvent(QKeyEvent* e) {
    QAbstractScrollArea::keyReleaseEvent(e);
    if (ExtDragging()) extDragModifiers(e->modifiers());
}

bool TFixSelCustomGrid::focusNextPrevChild(bool next) {
    // The grid keeps Tab for itself when it steps through cells.
    if ((Options() & GridOption::Tabs) && !(Options() & GridOption::RowSelect)) return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

static MouseButton buttonOf(Qt::MouseButton b) {
    // Buttons other than left and right, including the extra ones, count as the middle button.
    return b == Qt::LeftButton ? MouseButton::Left : b == Qt::RightButton ? MouseButton::Right : MouseButton::Middle;
}

void TFixSelCustomGrid::MouseDown(MouseButton b, int x, int y, KeyShift s, bool dbl) { core_.mouseDown(b, x, y, s, dbl); }
void TFixSelCustomGrid::MouseMove(int x, int y, KeyShift s) { core_.mouseMove(x, y, s); }
void TFixSelCustomGrid::MouseUp(MouseButton b, int x, int y, KeyShift s) { core_.mouseUp(b, x, y, s); }

// Takes no coordinates, so lastMouse_ must already hold the position of the click.
// interceptDblClick and the in-place editor both set it before calling.
void TFixSelCustomGrid::DblClick() {
    const QPoint pt = PointerPos();
    inDblClick_ = true;
    core_.dblClick(pt.x(), pt.y());
    inDblClick_ = false;
}

void TFixSelCustomGrid::TimerTick(int id) {
    // This is the position of the last mouse event seen by the grid, not a fresh reading of the
    // cursor.
    const QPoint pt = PointerPos();
    core_.timerTick(id, pt.x(), pt.y());
}

void TFixSelCustomGrid::mousePressEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    lastMouse_ = pt;
    MouseDown(buttonOf(e->button()), pt.x(), pt.y(), shiftOf(e->modifiers()), false);
}

// Qt sends this event in place of the second press, so it takes the same path as a press, with dbl
// set.
void TFixSelCustomGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    lastMouse_ = pt;
    MouseDown(buttonOf(e->button()), pt.x(), pt.y(), shiftOf(e->modifiers()), true);
}

void TFixSelCustomGrid::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    lastMouse_ = pt;
    MouseMove(pt.x(), pt.y(), shiftOf(e->modifiers()));
    extDragMouse(e);
    // The split cursor over a sizing line or while sizing.
    const GridState st = core_.gridState();
    GridState hit = st;
    // The area under the pointer is tested in the Normal state alone. While sizing, the state
    // itself picks the cursor, which then stays even if the pointer leaves the line.
    if (st == GridState::Normal) hit = core_.sizingStateAt(pt.x(), pt.y()).state;
    if (hit == GridState::ColSizing) viewport()->setCursor(Qt::SplitHCursor);
    else if (hit == GridState::RowSizing) viewport()->setCursor(Qt::SplitVCursor);
    else viewport()->unsetCursor();
}

void TFixSelCustomGrid::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    lastMouse_ = pt;
    // The release that ends an extended drag is the drag's alone: it opens no editor.
    if (extDragMouse(e)) return;
    MouseUp(buttonOf(e->button()), pt.x(), pt.y(), shiftOf(e->modifiers()));
}

void TFixSelCustomGrid::wheelEvent(QWheelEvent* e) {
    // The keypad flag is removed first, so that it does not count as a held modifier.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    // Tells the core that something besides Ctrl is held. Shift with the wheel sets it, and so
    // does a pressed mouse button without Ctrl; Ctrl with a pressed button does not.
    const bool other = (mods & ~Qt::ControlModifier) || (!ctrl && e->buttons() != Qt::NoButton);
    core_.wheel(e->angleDelta().y(), ctrl, other);
    e->accept();
}

void TFixSelCustomGrid::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) FontChanged();
    // A modal box or another program taking over ends a drag-select or sizing:
    // no release will come.
    if ((e->type() == QEvent::ActivationChange && !isActiveWindow()) ||
        (e->type() == QEvent::EnabledChange && !isEnabled()))
        CancelMode();
}

void TFixSelCustomGrid::CancelMode() { core_.cancelMode(); }

void TFixSelCustomGrid::hideEvent(QHideEvent* e) {
    QAbstractScrollArea::hideEvent(e);
    // A hidden grid gets no mouse release, so a selection or sizing in progress has to end here.
    CancelMode();
}

void TFixSelCustomGrid::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // Highlight and focus frames depend on the focus, so the whole viewport is repainted when it
    // arrives, and again when it leaves.
    viewport()->update();
    // Not when the focus comes back from the editor as it closes.
    if (!FClosingEditor) UpdateEditor();
}

void TFixSelCustomGrid::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    // Our own editor taking the focus ends nothing; closing it on leaving the
    // grid is done where the focus lands (focusChanged).
    if (!(FInplaceEdit && FInplaceEdit->IsMyHandle(QApplication::focusWidget()))) CancelMode();
    viewport()->update();
}

} // namespace tav
