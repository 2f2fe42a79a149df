#pragma once
#include "frame/VerInfo.h"

#include <QDialog>
#include <QLocale>
#include <memory>

class QLabel;
class QPushButton;

// The About box of all three programs: product name and file version of the
// running program, one line of the caller's, and the memory the process uses.
namespace tav {

class TJLabelURL;

// Working-set size of this process in bytes (resident memory); raises on failure.
qint64 processWorkingSetBytes();
// "Memory used: 12,056.3 K": kilobytes with thousands separators and at most one decimal.
QString memoryUsedText(qint64 bytes, const QLocale& locale = QLocale::system());

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr, const QString& programFile = QString());
    ~TAboutBox() override;

    QLabel* lblProductName = nullptr; // "Product Name: " + product name
    QLabel* lblVersion = nullptr;     // "Version: " + file version
    QLabel* lblText = nullptr;        // the caller's line
    QLabel* lblMemory = nullptr;
    QPushButton* btnOk = nullptr;
    TJLabelURL* lblWeb = nullptr;  // the maker's web page
    TJLabelURL* lblMail = nullptr; // the maker's service address

    // The reader of the running program; null when the program file has no version resource.
    const TVerInfoRes* VerInfoRes() const { return verInfoRes_.get(); }

    // Fills the labels as the box does when it is shown.
    void fillLabels();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<TVerInfoRes> verInfoRes_;
    QString versionError_;
    bool filled_ = false;
};

// Shows the About box modally with the caller's line of text.
void ShowAboutBox(const QString& text, QWidget* parent = nullptr);

} // namespace tav
