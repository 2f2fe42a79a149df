/*
 * Supplies the translated headings and titles as lists and strings, and carries a language change
 * through the program. A stored language name is read from the ini file, and the text table then
 * refills the str... variables that the LanguageTexts functions read at the moment they are
 * called. Their results are therefore snapshots, to be fetched again after a change.
 * LanguageSwitch::change does this in order: the table first, then the registered hooks.
 */
#include "frame/LanguageSwitch.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/TextTable.h"
#include "platform/Texts.h"

namespace tav {

namespace LanguageTexts {

QStringList qcGridHeadings() {
    return {strctType,       strctName,        strctConc,          strctMinimum,         strctMaximum,
            strctErrorAction, strctNoofRepeats, strctRepeatFromRow, strctSamplerPosition, strctRuns};
}

QStringList calibrationGridHeadings() {
    return {strctInclude, strctPos, strctRuns, strctConc, strctPkHt, strctPkArea, strctRes, strctResConc, strctDateTime};
}

QStringList sequenceGridHeadings(bool withSecondDilution) {
    QStringList h{strctDone,   strctPos,    strctRuns,     strctType,          strctNameConc,
                  strctIDAction, strctMassMin, strctVolumeMax, strctDilutionFactor};
    if (withSecondDilution)
        h << strctMass2 << strctVolume2;
    return h;
}

QString signalChartTitle(int instrument) {
    return strctInstrument + QStringLiteral(" %1 ").arg(instrument) + strctSignal;
}

QString signalAxisTitle() { return strctSignal; }

QString timeAxisTitle() { return strctTime + QStringLiteral("(min)"); }

QString calibrationChartTitle(int instrument) {
    return strctInstrument + QStringLiteral(" %1 ").arg(instrument) + strctCALIBRATION;
}

QString calibrationAxisTitle(const QString& unitText) { return strctConcentrationin + QLatin1Char(' ') + unitText; }

TrayViewTexts trayViewTexts() { return {strctASContlBtnHint, strctASwashLbl, strctASposLbl1, strctASposLbl2}; }

} // namespace LanguageTexts

namespace {
QString iniLanguage(const QString& folder) {
    const IniFile ini(JoinPath(folder, QStringLiteral("\\Tavorine.ini")));
    return ini.ReadString(QStringLiteral("Languages"), QStringLiteral("Default"), QStringLiteral("English"));
}
} // namespace

void DataModuleCreate(const QString& programDir, TextTable::Program program) {
    TextTable& table = TextTable::instance();
    table.setProgram(program);
    // When the name is unknown no language is selected, so the table is filled explicitly here;
    // otherwise the first windows would find no texts from this call.
    if (!table.setActiveLanguageByName(iniLanguage(programDir)))
        table.updateStrings();
}

int LanguageSwitch::applyStartLanguage(const QString& appDir) {
    const int index = boxIndexOf(iniLanguage(appDir));
    // The table counts from 1: item 2 is language 3, and no match (-1) becomes 0.
    TextTable::instance().setActiveLanguage(index + 1);
    return index;
}

QStringList LanguageSwitch::boxItems() { return TextTable::languageNames().mid(0, 5); }

int LanguageSwitch::boxIndexOf(const QString& name) {
    const QStringList items = boxItems();
    for (int i = 0; i < items.size(); ++i)
        if (items[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void LanguageSwitch::setStep(Step step, std::function<void()> hook) {
    // StepCount is one past the last slot of hooks_, so it is refused like a negative step.
    if (step >= 0 && step < StepCount)
        hooks_[step] = std::move(hook);
}

void LanguageSwitch::change(int boxIndex) {
    TextTable::instance().setActiveLanguage(boxIndex + 1);
    // The array index is the Step value, so hooks run in enum order whatever order they were
    // registered in. Calling an empty std::function would throw, hence the test.
    for (const auto& hook : hooks_)
        if (hook)
            hook();
}

} // namespace tav
