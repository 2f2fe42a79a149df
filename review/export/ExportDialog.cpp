/*
 * Builds a dialog that asks for a field delimiter and, unless the path is hidden, a file name, and
 * wraps it in one modal call. The choice travels both as a radio button id and as the character
 * ExportDelimiter makes of it. ExecuteExportDlg presets the widgets, runs the dialog and writes to
 * its reference arguments only after OK, so a cancel leaves the caller's values alone.
 */
#include "review/export/ExportDialog.h"

#include "platform/Dialogs.h"
#include "platform/Texts.h"
#include "review/export/ResultsExport.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tav {

TfrmExport::TfrmExport(bool pathHidden, QWidget* parent) : QDialog(parent), pathHidden_(pathHidden) {
    setWindowTitle(pathHidden ? strctExportDlg : QStringLiteral("Export Data"));
    rgrDelimiter = new QGroupBox(QStringLiteral("Delimiter"));
    delimiterItems = new QButtonGroup(this);
    auto* rl = new QHBoxLayout(rgrDelimiter);
    const QStringList items = {"Tab", "Semicolon", "Comma", "Space"};
    // The button id doubles as the index into ExportDelimiter, so the captions must keep the order
    // of its switch: Semicolon gets id 1, which yields ";".
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i]);
        delimiterItems->addButton(b, i);
        rl->addWidget(b);
    }
    connect(delimiterItems, &QButtonGroup::idClicked, this, [this](int id) { DelimiterChar = ExportDelimiter(id); });
    lblPath = new QLabel(QStringLiteral("File Name:"));
    ebxPath = new QLineEdit(QStringLiteral("C:\\"));
    ebxPath->setMinimumWidth(300);
    Button1 = new QPushButton(QStringLiteral("Browse..."));
    BitBtn2 = new QPushButton(QStringLiteral("OK"));
    BitBtn2->setDefault(true);
    BitBtn1 = new QPushButton(QStringLiteral("Cancel"));
    auto* pl = new QHBoxLayout;
    pl->addWidget(lblPath);
    pl->addWidget(ebxPath, 1);
    pl->addWidget(Button1);
    auto* bl = new QHBoxLayout;
    bl->addStretch();
    bl->addWidget(BitBtn2);
    bl->addWidget(BitBtn1);
    auto* v = new QVBoxLayout(this);
    v->addWidget(rgrDelimiter);
    v->addLayout(pl);
    v->addLayout(bl);
    for (QWidget* w : std::initializer_list<QWidget*>{lblPath, ebxPath, Button1})
        w->setVisible(!pathHidden);
    setDelimiterIndex(0);

    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button1, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, strcMessage6, ExportFolderOf(ebxPath->text()));
        if (folder.isEmpty())
            return;
        // Only the folder changes: "C:\old\run.txt" with "/data" chosen becomes "/data/run.txt".
        QString t = ebxPath->text();
        t.replace(QLatin1Char('\\'), QLatin1Char('/'));
        ebxPath->setText(folder + QLatin1Char('/') + t.mid(t.lastIndexOf(QLatin1Char('/')) + 1));
    });
}

void TfrmExport::setDelimiterIndex(int index) {
    if (QAbstractButton* b = delimiterItems->button(index < 0 || index > 3 ? 0 : index))
        b->setChecked(true);
    // idClicked fires on user clicks, not on setChecked, so the character is set here as well. An
    // index such as 7 checks Tab above and gives a tab here.
    DelimiterChar = ExportDelimiter(index);
}

int TfrmExport::delimiterIndex() const { return std::max(0, delimiterItems->checkedId()); }

void TfrmExport::BitBtn2Click() {
    // A hidden path must skip the check: the field then still holds its initial "C:\", which has
    // no file part, and OK could not close the dialog.
    if (!pathHidden_ && !ValidExportName(ebxPath->text())) {
        Dialogs::current().showMessage(strcMessage1);
        return;
    }
    Execute = true;
    accept();
}

bool ExecuteExportDlg(QString& path, int& delimiterIndex, QChar& delimiter, bool pathHidden, QWidget* parent) {
    TfrmExport d(pathHidden, parent);
    d.setDelimiterIndex(delimiterIndex);
    if (!pathHidden)
        d.ebxPath->setText(path);
    if (d.exec() != QDialog::Accepted && !d.Execute)
        return false;
    if (!pathHidden)
        path = d.ebxPath->text();
    delimiter = d.DelimiterChar;
    delimiterIndex = d.delimiterIndex();
    return true;
}

} // namespace tav
