#pragma once
#include <QFontMetrics>
#include <QSize>
#include <QString>

#include <QDialog>

namespace tav {

class TzxNumberEdit;

// The number input dialog, laid out in dialog units of its font.
class TInputNumberDlg : public QDialog {
    Q_OBJECT
public:
    TInputNumberDlg(const QString& caption, const QString& prompt, const QString& value, int maxValue,
                    const QString& valueLabel, QWidget* parent = nullptr);
    TzxNumberEdit* Edit() const { return edit_; }

private:
    TzxNumberEdit* edit_;
};

// A modal number input: a word-wrapped prompt, a value label with a number edit
// that refuses values above maxValue (0: no limit), OK and Cancel. True on OK with
// the edit's text in value.
bool InputNumberQuery(const QString& caption, const QString& prompt, QString& value, int maxValue,
                      const QString& valueLabel);

// Average letter width (over A..Z and a..z) and text height of a font.
QSize GetAveCharSize(const QFontMetrics& metrics);

} // namespace tav
