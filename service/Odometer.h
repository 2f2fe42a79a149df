#pragma once
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

// A rolling-digit counter: the value in binary, decimal or hexadecimal on
// bitmap digits, each change by one animated as a mechanical counter wheel.
// The largest value shown is Limit; values above it wrap modulo Limit + 1.
namespace tav::svc {

enum TAnimationType { atNone, atSynchronous, atAsynchronous };
enum TBaseType { btBinary, btDecimal, btHexadecimal };

class TOdometer : public QWidget {
    Q_OBJECT
public:
    explicit TOdometer(QWidget* parent = nullptr);
    ~TOdometer() override;

    TAnimationType AnimationType() const { return FAnimationType; }
    void SetAnimationType(TAnimationType t) { FAnimationType = t; }
    int FrameInterval() const { return FTimer.interval() & 0xFF; }
    void SetFrameInterval(int v);
    TBaseType BaseType() const { return FBaseType; }
    void SetBaseType(TBaseType b);
    int DigitCount() const { return FDigitCount; }
    void SetDigitCount(int n);
    int RedDigitCount() const { return FRedDigitCount; }
    void SetRedDigitCount(int n);
    quint32 Limit() const { return FLimit; }
    bool IncTopToBottom() const { return FIncTopToBottom; }
    void SetIncTopToBottom(bool v) { FIncTopToBottom = v; }
    quint32 Value() const { return FValue; }
    void SetValue(quint32 v);

    void Increase();
    void Decrease();

    // The display as drawn so far; rolling() while an asynchronous roll runs.
    const QImage& display() const { return FDisplay; }
    bool rolling() const { return FTimer.isActive(); }
    int digitHeight() const { return FDigitHeight; }
    QString valueText() const { return FormatOdometerValue(FValue); }

    QString FormatOdometerValue(quint32 v) const;
    // The cell of a character in the strip: 0..15, any other character 16 (blank).
    static int CellOf(QChar c);
    // The digit strips (15 × 340, 17 cells of 15 × 20).
    static const QImage& DigitStrip(bool red);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void ComputeLimit();
    void DrawValue();
    void DrawFrame();
    void AnimateSync(const QString& oldText, const QString& newText, bool increasing);
    void AnimateAsync(const QString& oldText, const QString& newText, bool increasing);
    void DrawOdometerDigit(QChar o, QChar n, bool increasing, int e, const QImage& strip);
    void ResizeDisplay();

    TAnimationType FAnimationType = atSynchronous;
    TBaseType FBaseType = btDecimal;
    QImage FBitmap;
    int FDigitCount = 8;
    int FRedDigitCount = 0;
    int FDigitHeight = 20;
    QImage FDisplay;
    bool FIncTopToBottom = false;
    quint32 FLimit = 99999999;
    quint32 FValue = 0;
    QTimer FTimer;
    QString FOldValue, FNewValue;
    int FFrameNo = 0;
    bool FIncreasing = true;
};

} // namespace tav::svc
