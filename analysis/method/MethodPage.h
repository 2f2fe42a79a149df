#pragma once
#include "analysis/method/MethodPageState.h"

#include <QWidget>
#include <functional>
#include <vector>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSlider;
class QSpinBox;
class QToolBar;

// The method page of one analyser slot: the method's settings, lamp currents,
// idle and over-range actions and notes, with the tool bar of load, save and the
// method history. It shows a TMethodPageState and forwards the user's keys and
// edits to it; the main window places one per slot on its "&Method" page.
namespace tav {

class TMethodFiles;

class TMethodPage : public QWidget {
    Q_OBJECT
public:
    explicit TMethodPage(TMethodPageState& state, QWidget* parent = nullptr);
    ~TMethodPage() override;

    TMethodPageState& state() { return state_; }
    // The history list loads the chosen entry through these (not owned).
    void setMethodFiles(TMethodFiles* files) { files_ = files; }
    // Re-reads the whole page from the state.
    void refresh();
    // False when the window around shows its own Save and Save As buttons for the
    // page: the page's own are then hidden.
    void setOwnSaveButtons(bool own) {
        ownSaveButtons_ = own;
        refresh();
    }

    QAction* loadAction() const { return actLoad_; }
    QAction* saveAction() const { return actSave_; }
    QAction* saveAsAction() const { return actSaveAs_; }
    // Widgets by the state's control name ("speHeatTime", "cbxMthGain", ...); null
    // when there is none.
    QWidget* control(const QString& name) const;

signals:
    // The tool buttons: Load, Save (saveButton true) and Save As (false).
    void loadRequested();
    void saveRequested(bool saveButton);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <class F>
    void guarded(F&& f);
    void build();
    QSpinBox* addSpin(MthSpin& s, MthSpinId id, const QString& name);
    QCheckBox* addCheck(MthCheck& s, const QString& caption, const QString& name);
    QComboBox* addList(MthList& s, const QString& name);
    QLineEdit* addEdit(MthEdit& s, const QString& name, bool readOnly);
    QGroupBox* addRadio(MthList& s, const QString& caption, const QString& name, std::function<void(int)> onClick);
    bool filterKey(QObject* watched, QChar ch);
    void beep();

    struct SpinBind {
        QSpinBox* w;
        MthSpin* s;
        MthSpinId id;
    };
    struct CheckBind {
        QCheckBox* w;
        MthCheck* s;
    };
    struct ListBind {
        QComboBox* w;
        MthList* s;
    };
    struct EditBind {
        QLineEdit* w;
        MthEdit* s;
    };
    struct RadioBind {
        QGroupBox* box;
        QButtonGroup* group;
        MthList* s;
    };

    TMethodPageState& state_;
    TMethodFiles* files_ = nullptr;
    bool refreshing_ = false;
    bool ownSaveButtons_ = true;
    std::vector<SpinBind> spins_;
    std::vector<CheckBind> checks_;
    std::vector<ListBind> lists_;
    std::vector<EditBind> edits_;
    std::vector<RadioBind> radios_;
    QToolBar* toolBar_ = nullptr;
    QAction *actLoad_ = nullptr, *actSave_ = nullptr, *actSaveAs_ = nullptr;
    QComboBox* history_ = nullptr;
    QCheckBox* useAsOstrel_ = nullptr;
    QAction* actUseAsOstrel_ = nullptr; // a tool bar widget is shown through its action
    QGroupBox *gbxCorvath_ = nullptr, *gbxOrlak_ = nullptr, *gbxLamp_ = nullptr, *gbxPeriod_ = nullptr,
              *gbxPump_ = nullptr;
    QSlider *tbrPrimary_ = nullptr, *tbrBoost_ = nullptr;
    QLabel *lblPrimary_ = nullptr, *lblBoost_ = nullptr, *lblWashPosition_ = nullptr, *lblBlankPkHt_ = nullptr,
           *lblBlankRep_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QList<QWidget*> settings_; // disabled without the "Edit Method" right
};

} // namespace tav
