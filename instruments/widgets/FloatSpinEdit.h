#pragma once
#include <QLineEdit>

class QToolButton;

namespace tav {

// Up/down button pair at the right edge of the spin edit.
class TSpinButton : public QWidget {
    Q_OBJECT
public:
    explicit TSpinButton(QWidget* parent);
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

signals:
    void upClick();
    void downClick();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QToolButton* up_;
    QToolButton* down_;
};

// Edit for a floating-point value with up/down buttons. The text is parsed
// with the number texts' decimal separator; leaving the edit or pressing Enter
// clamps the value into MinValue..MaxValue (no clamping when they are equal)
// and rewrites the text in its general form.
class TFloatSpinEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TFloatSpinEdit(QWidget* parent = nullptr);
    ~TFloatSpinEdit() override;

    double MinValue() const { return FMinValue; }
    void setMinValue(double v) { FMinValue = v; }
    double MaxValue() const { return FMaxValue; }
    void setMaxValue(double v) { FMaxValue = v; }
    double Increment() const { return FIncrement; }
    void setIncrement(double v) { FIncrement = v; }
    bool EditorEnabled() const { return FEditorEnabled; }
    void setEditorEnabled(bool v) { FEditorEnabled = v; }
    bool AutoSelect() const { return FAutoSelect; }
    void setAutoSelect(bool v) { FAutoSelect = v; }
    TSpinButton* Button() const { return FButton; }

    // The text as a number; MinValue when it is not a number.
    double Value() const;
    void setValue(double v);
    double CheckValue(double x) const;

    virtual bool IsValidChar(QChar Key) const;
    virtual void UpClick();
    virtual void DownClick();

    int minimumEditHeight() const;

signals:
    // Every refused key or step sounds the default beep; tests watch this.
    void beeped();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void beep();
    void placeButton();
    bool mayChangeText() const { return FEditorEnabled && !isReadOnly(); }

    double FMinValue = 0;
    double FMaxValue = 0;
    double FIncrement = 1.0;
    TSpinButton* FButton;
    bool FEditorEnabled = true;
    bool FAutoSelect = true;
};

} // namespace tav
