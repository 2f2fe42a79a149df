/*
 * Keeps a check state per results-grid column in step with the visibility flags in the grid's own
 * status list, and moves those states to and from scheme files. ConfigureResGrid has to run first,
 * because it sizes Checked and the later loops run over that size. Changes go through check, which
 * writes both sides; the grid callback then runs once after the whole batch. The status list is
 * held by reference, so it must outlive the chooser.
 */
#include "review/columns/ColumnChooser.h"

#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Texts.h"
#include "review/ResultsGrid.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace tav {

namespace {
// Cuts at the last dot, so "a.b.vew" gives "a.b"; a name without a dot is returned whole.
QString schemeName(const QString& fileName) {
    const QString f = PathFileName(fileName);
    const qsizetype dot = f.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? f : f.left(dot);
}
} // namespace

TColumnChooser::TColumnChooser(QList<TGridStatus>& status, std::function<void()> applyToGrid, const QString& appDir)
    : status_(status), apply_(std::move(applyToGrid)), appDir_(appDir) {
    // "Default" has no file and must stay first: SaveAs skips entry 0 when it looks for a listed
    // name.
    Schemes << QStringLiteral("Default");
    const QDir dir(SchemeFolder(appDir));
    for (const QString& f : dir.entryList({QStringLiteral("*.vew")}, QDir::Files, QDir::Name | QDir::IgnoreCase))
        Schemes << schemeName(f);
}

void TColumnChooser::ConfigureResGrid() {
    Captions.clear();
    Checked.clear();
    for (int i = 0; i < kResultAttributes; ++i) {
        Captions << ResultsHeaderCaption(i);
        // A status list shorter than the attribute count is allowed; the columns beyond it start
        // as visible.
        Checked << (i < status_.size() ? status_[i].Visible : true);
    }
    // The snapshot Reset returns to; a second call would replace it with the states of that
    // moment.
    resetValues_ = Checked;
}

void TColumnChooser::check(int a, bool on) {
    // No bounds test here: callers pass an index within Checked. Only the status list may be
    // shorter.
    Checked[a] = on;
    if (a < status_.size())
        status_[a].Visible = on;
}

void TColumnChooser::applyToGrid() {
    if (apply_)
        apply_();
}

bool TColumnChooser::BoldItem(int a) { return a != 13 && a != 14 && a != 21 && a != 22; }

void TColumnChooser::SetChecked(int a, bool checked) {
    // Selected is -1 when the list has no current row, and Show and Hide then end here without
    // running the callback.
    if (a < 0 || a >= Checked.size())
        return;
    check(a, checked);
    applyToGrid();
}

void TColumnChooser::Reset() {
    for (int i = 0; i < Checked.size() && i < resetValues_.size(); ++i)
        check(i, resetValues_[i]);
    applyToGrid();
}

void TColumnChooser::SchemeChosen(const QString& name) {
    if (name == QLatin1String("Default")) {
        for (int i = 0; i < Checked.size(); ++i)
            check(i, true);
        applyToGrid();
        return;
    }
    const QString file = SchemeFile(appDir_, name);
    LoadColumnScheme(file.isEmpty() ? SchemeFolder(appDir_) + QLatin1Char('/') + name + QStringLiteral(".vew") : file);
}

void TColumnChooser::LoadColumnScheme(const QString& fileName) {
    if (!QFileInfo(fileName).isFile())
        throw std::runtime_error((strcMessage17 + QLatin1Char(' ') + fileName).toStdString());
    const IniFile ini(fileName);
    for (int i = 0; i < Checked.size(); ++i)
        check(i, ini.ReadBool(kSchemeSection, SchemeKey(i), Checked[i]));
    applyToGrid();
}

void TColumnChooser::SaveColumnScheme(const QString& fileName) {
    IniFile ini(fileName);
    for (int i = 0; i < Checked.size(); ++i)
        ini.WriteBool(kSchemeSection, SchemeKey(i), Checked[i]);
    if (!ini.UpdateFile())
        throw std::runtime_error(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, ini.errorString()).toStdString());
    const QString name = schemeName(fileName);
    // Reached only after a successful write, so a failed save adds nothing to the list. Case is
    // ignored: saving "Mine" beside "mine" gives no second entry.
    if (!Schemes.contains(name, Qt::CaseInsensitive))
        Schemes << name;
}

bool TColumnChooser::SaveAs() {
    const QString folder = SchemeFolder(appDir_);
    // Created before the question is put, because the dialog starts in this folder.
    if (!QDir().mkpath(folder))
        throw std::runtime_error((strcMessage16 + QLatin1Char(' ') + folder).toStdString());
    FileDialogRequest req;
    req.folder = folder;
    req.filter = QStringLiteral("Scheme File (*.vew)");
    req.defaultExt = QStringLiteral("vew");
    const QString chosen = Dialogs::current().saveFileName(req);
    if (chosen.isEmpty())
        return false;
    QString name = schemeName(chosen);
    // A name listed already (in any case) is that scheme's file.
    for (const QString& s : Schemes.mid(1))
        if (s.compare(name, Qt::CaseInsensitive) == 0)
            name = s;
    const QString file = SchemeFile(appDir_, name);
    // A chosen file called just ".vew" leaves an empty name. It ends like a cancelled dialog, with
    // nothing written.
    if (name.isEmpty() || file.isEmpty())
        return false;
    SaveColumnScheme(file);
    return true;
}

} // namespace tav
