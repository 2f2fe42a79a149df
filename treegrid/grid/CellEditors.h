#pragma once
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>
#include <functional>

class QMenu;
class QToolButton;

// The editors a grid opens inside a cell: a rich-text box that can be plain or
// RTF (TRichEditEx), an edit box with an optional side button, spin buttons or
// drop-down button (TButtonEdit), and the cell editor proper (TCellEdit), which
// holds either a button edit or a combo box and switches by EditButtonType.
namespace tav {

enum class EditButtonType { None, Button, Spin, DropButton, ComboBox, Memo, RTF };

// Width of a side control of a button edit.
inline constexpr int kSideButtonWidth = 15;

// A text box in plain-text or RTF mode. RTF goes through our own reader and
// writer: text, font, size, bold, italic, underline, strike-out, colour and
// paragraphs; embedded objects are left out.
class TRichEditEx : public QTextEdit {
    Q_OBJECT
public:
    explicit TRichEditEx(QWidget* parent = nullptr);

    bool PlainText() const { return plainText_; }
    void SetPlainText(bool v);
    // Plain text, or RTF markup in RTF mode.
    QString Text() const;
    // Loads plain text, or RTF in RTF mode (throws ERtfError for RTF it cannot keep).
    void SetText(const QString& text);
    // Characters the box holds at most; 0 or less for no limit.
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int v) { maxLength_ = v; }
    int SelStart() const;
    int SelLength() const;
    void SetSelection(int start, int length);
    int TextLength() const;
    // Room left for typed or pasted text, given the selection it replaces.
    int Room() const;
    // While true, changes raise no EdChange.
    void SetQuiet(bool v) { quiet_ = v; }

signals:
    void EdChange();

protected:
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;

private:
    bool plainText_ = true;
    bool quiet_ = false;
    int maxLength_ = 0;
};

// Two small stacked arrow buttons. Kept in its own namespace: the float spin
// edit of the instrument widgets has a button pair of the same name.
namespace cell {
class TSpinButton : public QWidget {
    Q_OBJECT
public:
    explicit TSpinButton(QWidget* parent = nullptr);
    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }
signals:
    void UpClick();
    void DownClick();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QToolButton* up_;
    QToolButton* down_;
};
} // namespace cell
using cell::TSpinButton;

enum class TextStyle { Bold, Italic, Underline, StrikeOut };

class TButtonEdit : public QWidget {
    Q_OBJECT
public:
    // Key-down hook: Qt key code in-out (0: consumed) and the modifiers.
    using KeyDownHandler = std::function<void(int& key, Qt::KeyboardModifiers mods)>;
    using KeyPressHandler = std::function<void(QChar& ch)>;

    explicit TButtonEdit(QWidget* parent = nullptr);

    TRichEditEx* Edit() const { return edit_; }
    QToolButton* Button() const { return button_; }
    QToolButton* DropButton() const { return dropButton_; }
    TSpinButton* SpinButton() const { return spinButton_; }

    EditButtonType GetEditButtonType() const { return type_; }
    void SetEditButtonType(EditButtonType t);
    bool EditorEnabled() const { return editorEnabled_; }
    void SetEditorEnabled(bool v);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    bool AutoSelect() const { return autoSelect_; }
    void SetAutoSelect(bool v) { autoSelect_ = v; }
    int TopIndent() const { return topIndent_; }
    void SetTopIndent(int v);
    int LeftIndent() const { return leftIndent_; }
    void SetLeftIndent(int v);
    int MaxLength() const { return edit_->MaxLength(); }
    void SetMaxLength(int v) { edit_->SetMaxLength(v); }
    bool WantReturns() const { return wantReturns_; }
    void SetWantReturns(bool v) { wantReturns_ = v; }
    bool WordWrap() const;
    void SetWordWrap(bool v);
    bool ScrollBars() const;
    void SetScrollBars(bool v);
    QString Text() const { return edit_->Text(); }
    void SetText(const QString& t) { edit_->SetText(t); }
    int SelStart() const { return edit_->SelStart(); }
    int SelLength() const { return edit_->SelLength(); }
    void SetSelection(int start, int length) { edit_->SetSelection(start, length); }
    QColor Color() const;
    void SetColor(const QColor& c);
    QMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(QMenu* m) { popupMenu_ = m; }

    void SelectAll();
    void Clear() { SetText(QString()); }
    // The control itself or one of its parts.
    bool IsMyHandle(const QWidget* w) const;
    // Height a one-line box needs for the font.
    int TextHeight() const;
    // The own context menu, built afresh (the caller owns it).
    QMenu* BuildContextMenu();
    // A style switch on the selection: off when the whole selection (or the
    // caret) has it, on otherwise.
    void ToggleStyle(TextStyle s);

    KeyDownHandler OnKeyDown;
    KeyPressHandler OnKeyPress;

signals:
    void ButtonClick();
    void DropButtonClick();
    void UpClick();
    void DownClick();
    void Change();
    void ChangeType();

protected:
    virtual void DoButtonClick();
    virtual void DoDropButtonClick();
    virtual void DoUpClick();
    virtual void DoDownClick();
    virtual void DoEditChange();
    // The key-down rules of the box; true when the key was dropped.
    bool EditKeyDown(int key, Qt::KeyboardModifiers mods);
    // Handles one key event of the inner box; true when it was consumed.
    virtual bool FilterEditKey(QKeyEvent* e);
    void ShowContextMenu(const QPoint& globalPos);

    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent*) override;
    void focusInEvent(QFocusEvent*) override;

    void LayoutEdit();

private:
    void applyReadOnly();
    QWidget* sideControl() const;

    TRichEditEx* edit_;
    QToolButton* button_ = nullptr;
    QToolButton* dropButton_ = nullptr;
    TSpinButton* spinButton_ = nullptr;
    QPointer<QMenu> popupMenu_;
    EditButtonType type_ = EditButtonType::None;
    bool editorEnabled_ = true, readOnly_ = false, autoSelect_ = true, wantReturns_ = false;
    int topIndent_ = 0, leftIndent_ = 0;
};

// A button edit inside a cell: Enter goes to the grid unless the box wants it.
class TCellButtonEdit : public TButtonEdit {
    Q_OBJECT
public:
    using TButtonEdit::TButtonEdit;
    std::function<void(QChar)> ParentKeyPress;

protected:
    bool FilterEditKey(QKeyEvent* e) override;
};

// A combo box inside a cell: its keys go on to the grid.
class TCellComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TCellComboBox(QWidget* parent = nullptr);
    std::function<void(QChar)> ParentKeyPress;
    TButtonEdit::KeyDownHandler OnKeyDown;
    TButtonEdit::KeyPressHandler OnKeyPress;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // True when the key was taken (handed on or dropped).
    bool handleKey(QKeyEvent* e);
};

class TCellEdit : public QWidget {
    Q_OBJECT
public:
    explicit TCellEdit(QWidget* parent = nullptr);

    TCellButtonEdit* EditButton() const { return buttonEdit_; }
    TCellComboBox* ComboBox() const { return comboBox_; }
    QToolButton* Button() const { return buttonEdit_ ? buttonEdit_->Button() : nullptr; }
    QToolButton* DropButton() const { return buttonEdit_ ? buttonEdit_->DropButton() : nullptr; }
    // The inner control that takes the keys: the rich-text box or the combo box.
    QWidget* InnerControl() const;

    EditButtonType GetEditButtonType() const { return type_; }
    void SetEditButtonType(EditButtonType t);
    bool EditorEnabled() const { return editorEnabled_; }
    void SetEditorEnabled(bool v);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    bool AutoSelect() const { return autoSelect_; }
    void SetAutoSelect(bool v);
    int TopIndent() const { return topIndent_; }
    void SetTopIndent(int v);
    int LeftIndent() const { return leftIndent_; }
    void SetLeftIndent(int v);
    int MaxLength() const;
    void SetMaxLength(int v);
    QString Text() const;
    void SetText(const QString& t);
    QColor Color() const;
    void SetColor(const QColor& c);
    QStringList Items() const;
    void SetItems(const QStringList& items);
    bool Sorted() const { return sorted_; }
    void SetSorted(bool v);
    int DropDownCount() const { return dropDownCount_; }
    void SetDropDownCount(int v);
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int v) { itemHeight_ = v; }
    bool WantReturns() const { return buttonEdit_ && buttonEdit_->WantReturns(); }

    void Deselect();
    void SelectAll();
    // Delivers a typed character to the inner control.
    void SendChar(QChar ch);
    bool Focused() const;
    bool IsMyHandle(const QWidget* w) const;
    // Selection of the inner control's text, in characters.
    int SelStart() const;
    int SelLength() const;
    int TextLength() const;

    // Key hooks of the inner control (see TButtonEdit).
    TButtonEdit::KeyDownHandler OnKeyDown;
    TButtonEdit::KeyPressHandler OnKeyPress;

signals:
    void ButtonClick();
    void DropButtonClick();
    void UpClick();
    void DownClick();
    void Change();
    void ChangeType();

protected:
    // A key the inner control hands to its parent (Enter, Tab, Esc of the combo box).
    virtual void ParentKeyPress(QChar ch);
    void resizeEvent(QResizeEvent*) override;
    void focusInEvent(QFocusEvent*) override;

private:
    void connectButtonEdit();
    void fitInner();

    TCellButtonEdit* buttonEdit_ = nullptr;
    TCellComboBox* comboBox_ = nullptr;
    EditButtonType type_ = EditButtonType::None;
    bool editorEnabled_ = true, readOnly_ = false, autoSelect_ = true, sorted_ = false;
    int topIndent_ = 0, leftIndent_ = 0, maxLength_ = 0, dropDownCount_ = 8, itemHeight_ = 16;
    QString text_;
    QStringList items_;
    QColor color_;
};

} // namespace tav
