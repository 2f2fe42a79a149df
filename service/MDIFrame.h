#pragma once
#include "service/InstrumentCatalog.h"

#include <QDialog>
#include <QHash>
#include <QMainWindow>

#include <functional>

class QComboBox;
class QMdiArea;
class QMdiSubWindow;
class QToolBar;
class QAction;

// The service program's shell: the caution dialog, the MDI frame with its
// menus and tool bar, and the "Select Instrument" dialog. Each chosen
// instrument gets its own child window on its own port; the frame keeps no
// list of them beyond the MDI area's.
namespace tav::svc {

class TControlFrm;
class TAutosamplerFrm;

class TCautionFrm : public QDialog {
    Q_OBJECT
public:
    explicit TCautionFrm(QWidget* parent = nullptr);
};

class TComInstSelectFrm : public QDialog {
    Q_OBJECT
public:
    explicit TComInstSelectFrm(QWidget* parent = nullptr);

    QComboBox* cbxInstrument;
    QComboBox* cbxPorts;

    QString SelectedCom() const;
    int SelectedComNum() const;
    int SelectedInst() const;
    QString SelectedInstName() const;

    // OK with no port listed is refused with a message; the dialog stays open.
    void accept() override;
    static QString NoPortText() { return QStringLiteral("No serial port is available. Connect the instrument and try again."); }
};

class TFrameForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TFrameForm(QWidget* parent = nullptr);

    QString FirmwareVer;
    QMdiArea* mdiArea;
    QToolBar* toolBar;
    QAction *actNew, *actExit, *actToolBar, *actTile, *actCascade, *actArrange, *actMinimiseAll, *actRestoreAll,
        *actAbout;

    // The whole "New" command: the dialog, then OpenInstrument.
    void NewInstrument();
    // Opens the child for entry index inst on port "COMn"; the window, or
    // null when it could not be set up (the reason has been shown).
    QWidget* OpenInstrument(int inst, const QString& com);

    // Windows of the module kinds built elsewhere (on-line, trap, pump,
    // dilutor modules) are made by factories registered here.
    using ModuleFactory = std::function<QWidget*(const QString& entry, int comNumber, const QString& firmware)>;
    void SetModuleFactory(ChildKind kind, ModuleFactory f) { factories_.insert(int(kind), std::move(f)); }

    // The folder "Trayfiles" is looked for in (the program's own by default).
    QString programFolder;

    static QString PortOpenText(const QString& com, const QString& error);
    // Window > Tile: the children side by side, none smaller than its contents.
    void TileChildren();
    // Window > Arrange icons: the minimised children in rows along the bottom
    // of the area, left to right and upwards; the others stay where they are.
    void ArrangeIcons();

private:
    QWidget* OpenAnalyser(int inst, const QString& entry, const QString& com);
    QWidget* OpenSampler(const QString& entry, const QString& com);
    QMdiSubWindow* AddChild(QWidget* w);
    void MinimiseAll();
    void RestoreAll();

    QHash<int, ModuleFactory> factories_;
};

} // namespace tav::svc
