#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// The method selection dialog without its window: the methods of the method
// library made for one instrument type, the choice of one, and the upkeep of the
// library (add a method file, delete one, rebuild the library). TfrmMethodSelection
// shows the list and forwards the user's actions.
namespace tav {

struct MethodItem {
    QString FileName; // without folder
    QString Title;
    QString DateTime; // "dd mmm yyyy hh:nn"
    QString Path;     // as the library holds it
    // The rest of its library entry: what tells the file added under a cut path.
    int Instrument = -1;
    double Stamp = 0; // the entry's date

    // The list's text: the four fields joined by commas.
    QString Text() const;
};

class MethodSelection {
public:
    explicit MethodSelection(int inst) : Inst(inst) {}

    int Inst;                 // instrument type listed
    QList<MethodItem> Items;  // the list
    int ItemIndex = -1;       // selected item, -1 none
    bool Execute = false;     // a method was chosen
    QString FileName;         // its full path

    // The library's entries of this instrument type, in library order.
    void FillMethodList();
    // OK or double-click: true when a method was chosen (the dialog closes).
    bool Ok();
    // Add: the open dialog, then the chosen file is (converted when older and)
    // entered in the library, and listed when it is of this instrument type.
    void Add();
    // Delete: asks with the item's full path, takes the entry out of the library
    // and the list, and deletes the file when it lies inside the data folder.
    void Delete();
    // Rebuilds the library and refills the list (also when the rebuild fails;
    // its error is raised afterwards).
    void Refresh();

    // The newest entry's title and instrument type of a method file, converting
    // an older file first (one outside the data folder only when the user agrees;
    // false when not).
    static bool ReadMethodHeader(const QString& fileName, QString& title, int& instType,
                                 double* lastModified = nullptr);
};

} // namespace tav
