#pragma once
#include <QDialog>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QGroupBox;

// "Export Data": the file name and the delimiter of an export; without the path
// (PathHidden) only the delimiter, for an import of delimited text.
namespace tav {

class TfrmExport : public QDialog {
    Q_OBJECT
public:
    explicit TfrmExport(bool pathHidden, QWidget* parent = nullptr);

    QGroupBox* rgrDelimiter;
    QButtonGroup* delimiterItems;
    QLabel* lblPath;
    QLineEdit* ebxPath;
    QPushButton *Button1, *BitBtn2, *BitBtn1;
    QChar DelimiterChar = QLatin1Char('\t');
    bool Execute = false;

    void setDelimiterIndex(int index);
    int delimiterIndex() const;
    // OK: with the path shown, the name must have a file part with an extension
    // ("Please provide a filename." otherwise, the dialog stays open).
    void BitBtn2Click();

private:
    bool pathHidden_;
};

// The dialog, modally. True on OK with the three values changed; false leaves them.
bool ExecuteExportDlg(QString& path, int& delimiterIndex, QChar& delimiter, bool pathHidden, QWidget* parent = nullptr);

} // namespace tav
