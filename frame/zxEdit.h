#pragma once
#include <QColor>
#include <QLineEdit>
#include <functional>

// Single-line edits: TzxEdit keeps its own alignment while it has no focus (left
// while editing) and a background colour of its own when disabled; TzxNumberEdit
// takes only digits of its notation, keeps the number as Value and refuses any
// edit beyond MaxValue.
namespace tav {

class TzxEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TzxEdit(QWidget* parent = nullptr);

    Qt::Alignment Alignment() const { return fAlignment; }
    virtual void SetAlignment(Qt::Alignment alignment);
    QColor ColorDisabled() const { return FColorDisabled; }
    void SetColorDisabled(const QColor& color);
    bool Focused() const { return FFocused; }

protected:
    virtual void SetFocused(bool focused);
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLook();

    QColor FColorDisabled;
    bool FFocused = false;
    Qt::Alignment fAlignment = Qt::AlignLeft;
};

enum class TzxNumberEditKind { neDec, neHex, neBin };

class TzxNumberEdit : public TzxEdit {
    Q_OBJECT
public:
    explicit TzxNumberEdit(QWidget* parent = nullptr);

    TzxNumberEditKind Kind() const { return fKind; }
    virtual void SetKind(TzxNumberEditKind kind);
    int Value() const { return fValue; }
    virtual void SetValue(int value);
    int MaxValue() const { return fMaxValue; }
    virtual void SetMaxValue(int value);

    // Fired after every checked change of the text.
    std::function<void(TzxNumberEdit*)> OnChange;

    // The number in a notation: decimal, upper-case hexadecimal or binary, no leading zeros.
    static QString numberText(int value, TzxNumberEditKind kind);
    // Reads a text in a notation; false when it is not a number of it or leaves the 32-bit range.
    static bool parseNumber(const QString& text, TzxNumberEditKind kind, int& value);
    static QString validChars(TzxNumberEditKind kind);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void checkText(const QString& text);
    void restorePrevious();

    TzxNumberEditKind fKind = TzxNumberEditKind::neDec;
    int fValue = 0;
    int fMaxValue = 0;
    QString fValidChars;
    QString PrevText;
    int PrevValue = 0;
    int PrevPos = 0;
};

} // namespace tav
