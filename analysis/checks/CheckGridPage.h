#pragma once
#include "analysis/checks/CheckGrid.h"

#include <QWidget>

class QAction;
class QComboBox;
class QTableWidget;
class QToolBar;

// The "Quality Check and Reslope Definitions" grid of the "&Options/Definitions"
// page with its tool bar (load, save, print) and the two lists that edit the type
// and action columns. It shows a TQualityCheckGrid and forwards the user's keys,
// edits and choices to it.
namespace tav {

class TQualityCheckPage : public QWidget {
    Q_OBJECT
public:
    explicit TQualityCheckPage(TQualityCheckGrid& grid, QWidget* parent = nullptr);
    ~TQualityCheckPage() override;

    TQualityCheckGrid& grid() { return grid_; }
    void refresh();

    QTableWidget* table() const { return table_; }
    QComboBox* typeList() const { return cbxQcType_; }
    QComboBox* actionList() const { return cbxQcAction_; }
    QAction* loadAction() const { return actLoad_; }
    QAction* saveAction() const { return actSave_; }
    QAction* printAction() const { return actPrint_; }
    // The page's own tool bar; hidden where the window's tool bar loads and saves.
    QToolBar* toolBar() const { return toolBar_; }

signals:
    void printRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <class F>
    void guarded(F&& f);
    void placeList();
    friend class CheckEditorDelegate;

    TQualityCheckGrid& grid_;
    bool refreshing_ = false;
    double widthScale_ = 1.0; // shown width / the grid's width
    QToolBar* toolBar_ = nullptr;
    QAction *actLoad_ = nullptr, *actSave_ = nullptr, *actPrint_ = nullptr;
    QTableWidget* table_ = nullptr;
    QComboBox* cbxQcType_ = nullptr;
    QComboBox* cbxQcAction_ = nullptr;
};

} // namespace tav
