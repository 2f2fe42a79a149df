/*
 * Builds a modal information dialog, with helpers that read the resident memory of the process
 * from the Linux proc file system and format it. The constructor creates the labels with bare
 * prefixes such as "Version: " and tries to open the version reader. The reader's values are
 * appended once, when the dialog is first shown. ShowAboutBox sets the caller's line and the
 * memory text before it runs the dialog, so the memory figure is a snapshot from the moment of
 * opening.
 */
#include "frame/About.h"

#include "frame/JLabelURL.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

namespace tav {

qint64 processWorkingSetBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error(("Cannot read process memory counters: " + status.errorString()).toStdString());
    // Files under /proc report a size of zero, so the text is read whole and then split.
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (!line.startsWith("VmRSS:"))
            continue;
        // mid(6) drops "VmRSS:" and simplified() reduces tabs and padding to single spaces, so
        // "VmRSS:   12056 kB" gives the parts "12056" and "kB".
        const QList<QByteArray> parts = line.mid(6).simplified().split(' ');
        bool ok = false;
        const qint64 kb = parts.value(0).toLongLong(&ok);
        // The kernel counts in units of 1024 bytes: 12056 becomes 12345344. A missing or malformed
        // number leaves ok false, and the search runs on to the throw below.
        if (ok && kb >= 0)
            return kb * 1024;
    }
    throw std::runtime_error("Cannot read process memory counters");
}

QString memoryUsedText(qint64 bytes, const QLocale& locale) {
    // Tenths of a kilobyte, rounded half away from zero, then grouped by thousands.
    const double kb = double(bytes) / 1024.0;
    // Rounding works on the magnitude and the sign is put back at the end. 1536 bytes are 1.5
    // kilobytes, hence 15 tenths: whole 1, decimal 5.
    const qint64 tenths = qint64(std::floor(std::fabs(kb) * 10.0 + 0.5));
    const qint64 whole = tenths / 10;
    const int decimal = int(tenths % 10);
    QString digits = QString::number(whole);
    const QString group = locale.groupSeparator();
    // Working from the right keeps the remaining positions valid after each insertion: "1234567"
    // becomes "1234,567", then "1,234,567". Stopping at 0 keeps a separator from leading "123".
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, group);
    if (decimal != 0)
        digits += locale.decimalPoint() + QString::number(decimal);
    return QStringLiteral("Memory used: ") + (kb < 0 ? QStringLiteral("-") : QString()) + digits + QStringLiteral(" K");
}

TAboutBox::TAboutBox(QWidget* parent, const QString& programFile) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About"));
    setModal(true);
    try {
        // If the reader throws, the pointer stays null, which is what fillLabels tests to choose
        // between version and message.
        verInfoRes_ = std::make_unique<TVerInfoRes>(programFile);
    } catch (const std::exception& e) {
        // The box still opens: it shows the reader's message in place of the version.
        versionError_ = QString::fromStdString(e.what());
    }

    auto* icon = new QLabel(this);
    icon->setPixmap(qApp->windowIcon().isNull()
                        ? style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48)
                        : qApp->windowIcon().pixmap(48, 48));
    lblProductName = new QLabel(QStringLiteral("Product Name: "), this);
    lblVersion = new QLabel(QStringLiteral("Version: "), this);
    lblText = new QLabel(this);
    lblMemory = new QLabel(this);
    auto* maker = new QLabel(QStringLiteral("Quellmark Analytical Instruments"), this);
    // The maker's contact lines open their address when clicked.
    lblWeb = new TJLabelURL(QStringLiteral("www.quellmark.com"), this);
    lblWeb->setObjectName(QStringLiteral("lblWeb"));
    lblMail = new TJLabelURL(QStringLiteral("service@quellmark.com"), this);
    lblMail->setObjectName(QStringLiteral("lblMail"));
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

    auto* info = new QVBoxLayout;
    info->addWidget(lblProductName);
    info->addWidget(lblVersion);
    info->addWidget(lblText);
    info->addSpacing(8);
    info->addWidget(maker);
    info->addWidget(lblWeb, 0, Qt::AlignLeft);
    info->addWidget(lblMail, 0, Qt::AlignLeft);
    info->addSpacing(8);
    info->addWidget(lblMemory);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(info, 1);
    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addWidget(btnOk, 0, Qt::AlignHCenter);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::fillLabels() {
    if (filled_)
        return;
    // The values are appended to the labels' present text, so a second pass would repeat them.
    filled_ = true;
    if (verInfoRes_) {
        lblProductName->setText(lblProductName->text() + verInfoRes_->GetPreDefKeyString(TVerInfoType::viProductName));
        lblVersion->setText(lblVersion->text() + verInfoRes_->FileVersion());
    } else {
        lblVersion->setText(lblVersion->text() + versionError_);
    }
}

// A dialog hidden and shown again gets this event again; the flag in fillLabels makes the repeat
// harmless.
void TAboutBox::showEvent(QShowEvent* event) {
    fillLabels();
    QDialog::showEvent(event);
}

// If the memory cannot be read, the exception leaves before exec, so the box never appears and the
// caller has to handle it.
void ShowAboutBox(const QString& text, QWidget* parent) {
    TAboutBox box(parent);
    box.lblText->setText(text);
    box.lblMemory->setText(memoryUsedText(processWorkingSetBytes()));
    box.exec();
}

} // namespace tav
