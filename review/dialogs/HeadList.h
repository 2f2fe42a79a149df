#pragma once
#include <QListWidget>
#include <QStyle>
#include <QWidget>
#include <functional>

class QHeaderView;
class QMenu;
class QStandardItemModel;

// A list box under a column header: each line's fields, cut at DelimChar, are
// drawn in the columns of the header's sections; dragging a section border shows
// a tracking line over the list and redraws the columns when the drag ends.
namespace tav {

enum class THLBStyle { hlbStandard, hlbOwnerDraw };

struct THeaderSection {
    QString text;
    int width = 100;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool fixedWidth = false; // the user cannot drag this section's border
};

class THeaderListbox : public QWidget {
    Q_OBJECT
public:
    using DrawCellEvent =
        std::function<void(THeaderListbox* control, QPainter& painter, int index, int col, const QRect& rect,
                           QStyle::State state)>;

    explicit THeaderListbox(QWidget* parent = nullptr);
    ~THeaderListbox() override;

    // The fields of a line for n sections: cut at each delimiter from the left,
    // the rest of the line in the last field reached, empty text beyond it.
    static QStringList splitFields(const QString& line, QChar delim, int sections);

    QStringList Items() const;
    void SetItems(const QStringList& lines);
    QList<THeaderSection> Sections() const;
    void SetSections(const QList<THeaderSection>& sections);

    QChar DelimChar() const { return FDelimChar; }
    void SetDelimChar(QChar c);
    THLBStyle LBStyle() const { return FLBStyle; }
    void SetLBStyle(THLBStyle style);
    DrawCellEvent OnDrawCell;

    int ItemIndex() const;
    void SetItemIndex(int index);
    // MultiSelect with ExtendedSelect (the default) selects ranges with Shift and
    // single lines with Ctrl; without ExtendedSelect every click toggles a line.
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool on);
    bool ExtendedSelect() const { return extendedSelect_; }
    void SetExtendedSelect(bool on);
    // The lines kept in alphabetical order, without regard to case.
    bool Sorted() const { return sorted_; }
    void SetSorted(bool on);
    // The list shows whole lines only: its height is cut to a multiple of the item height.
    bool IntegralHeight() const { return integralHeight_; }
    void SetIntegralHeight(bool on);
    bool Selected(int index) const;
    void SetSelected(int index, bool on);
    int SelCount() const;
    int TopIndex() const;
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int h);

    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu* menu);

    QHeaderView* header() const { return FHeader; }
    QListWidget* listBox() const { return FListbox; }
    // x of the tracking line while a section border is dragged; 0 when none.
    int LastPoint() const { return lastPoint_; }

    // The cell rectangle of section col within an item rectangle.
    QRect cellRect(const QRect& itemRect, int col) const;

signals:
    void clicked();
    void doubleClicked();
    // Mouse events of header and list, in this control's coordinates.
    void mouseDown(Qt::MouseButton button, const QPoint& pos);
    void mouseUp(Qt::MouseButton button, const QPoint& pos);
    void mouseMove(const QPoint& pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class HeadListDelegate;
    friend class HeadListTrackLine;
    void sectionTracked(int logicalIndex, int oldSize, int newSize);
    void endTracking();
    void placeChildren();
    void applySelectionMode();
    void sortLines();

    QHeaderView* FHeader = nullptr;
    QStandardItemModel* headerModel_ = nullptr;
    QListWidget* FListbox = nullptr;
    QWidget* trackLine_ = nullptr;
    QChar FDelimChar = QLatin1Char(' ');
    THLBStyle FLBStyle = THLBStyle::hlbStandard;
    QMenu* FPopupMenu = nullptr;
    int lastPoint_ = 0;
    int itemHeight_ = 16;
    bool tracking_ = false;
    bool multiSelect_ = false;
    bool extendedSelect_ = true;
    bool sorted_ = false;
    bool integralHeight_ = false;
};

} // namespace tav
