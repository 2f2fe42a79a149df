/*
 * Implements the boxes in which grid cells are edited: a text box for plain or RTF content, a
 * wrapper that sets an optional side button beside it, and a cell editor that holds either this
 * wrapper or a combo box. Event filters catch key presses before the inner Qt control sees them
 * and offer them to the built-in keys and the OnKeyDown and OnKeyPress hooks, any of which can use
 * a key up. The cell editor destroys and rebuilds its inner control when the type switches to or
 * from the combo box, so it keeps text, colour, length limit and flags in fields of its own.
 */
#include "treegrid/grid/CellEditors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <climits>

#include "platform/GuardedApplication.h"
#include "treegrid/grid/RtfText.h"

namespace tav {

namespace {
// True when w is `owner` or lies under it, popup windows included.
bool belongsTo(const QWidget* owner, const QWidget* w) {
    // QWidget::isAncestorOf stops at window borders, while the parentWidget chain also leads from
    // a popup back to the widget that opened it.
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (p == owner) return true;
    return false;
}

bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }
} // namespace

// ---------------------------------------------------------------- TRichEditEx

TRichEditEx::TRichEditEx(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setTabChangesFocus(false);
    setLineWrapMode(QTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::NoFrame);
    document()->setDocumentMargin(1);
    // Links are plain text here; the box never opens them.
    setTextInteractionFlags(Qt::TextEditorInteraction);
    connect(this, &QTextEdit::textChanged, this, [this] {
        // With quiet_ set, code can replace the text without it passing for an edit by the user.
        if (!quiet_) emit EdChange();
    });
}

void TRichEditEx::SetPlainText(bool v) {
    if (v == plainText_) return;
    // The old value is put back at the end instead of false, so a caller that had already silenced
    // the box keeps it silent.
    const bool q = quiet_;
    quiet_ = true;
    // Going plain keeps the characters; going rich keeps them as they are.
    const QString keep = toPlainText();
    plainText_ = v;
    setAcceptRichText(!v);
    // Setting the characters again drops all formats, and the undo history with them.
    if (v) setPlainText(keep);
    quiet_ = q;
}

QString TRichEditEx::Text() const {
    if (plainText_) return toPlainText();
    // An empty rich document gives an empty string, not an RTF frame without text.
    if (document()->isEmpty()) return QString();
    return RtfFromDocument(*document());
}

void TRichEditEx::SetText(const QString& text) {
    if (plainText_ || text.isEmpty() || !LooksLikeRtf(text)) {
        setPlainText(text);
        return;
    }
    // The reader leaves the document as it was when it refuses the text.
    RtfToDocument(text, *document());
}

int TRichEditEx::SelStart() const { return textCursor().selectionStart(); }
int TRichEditEx::SelLength() const { return textCursor().selectionEnd() - textCursor().selectionStart(); }
// The document counts its closing paragraph mark as a character: "ab" has a count of 3 and a
// length of 2, an empty box 1 and 0.
int TRichEditEx::TextLength() const { return document()->characterCount() - 1; }

// A negative length selects to the end, and positions outside the text are pulled in. With 5
// characters, start 3 and length 10 select from 3 to 5. The start is clamped first, so the lower
// bound of the second clamp can't exceed the upper. The caret ends up at the end of the selection.
void TRichEditEx::SetSelection(int start, int length) {
    QTextCursor c = textCursor();
    const int n = TextLength();
    start = std::clamp(start, 0, n);
    const int end = length < 0 ? n : std::clamp(start + length, start, n);
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

// How many characters may still come in. Selected text counts as free because the input replaces
// it: limit 10, 8 characters, 3 of them selected leave 10 - (8 - 3) = 5. A limit of zero or less
// means none.
int TRichEditEx::Room() const {
    if (maxLength_ <= 0) return INT_MAX;
    return std::max(0, maxLength_ - (TextLength() - SelLength()));
}

bool TRichEditEx::canInsertFromMimeData(const QMimeData* source) const { return source->hasText(); }

void TRichEditEx::insertFromMimeData(const QMimeData* source) {
    // Pasted text comes in as text in the current format, so the box keeps to
    // what it can store; the length limit holds for it too.
    if (!source->hasText() || isReadOnly()) return;
    QString t = source->text();
    const int room = Room();
    if (t.size() > room) t.truncate(room);
    textCursor().insertText(t);
}

// ---------------------------------------------------------------- TSpinButton

namespace cell {
TSpinButton::TSpinButton(QWidget* parent) : QWidget(parent) {
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        // A click must not take the focus away from the text being edited.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(false);
        b->setIconSize(QSize(7, 5));
    }
    connect(up_, &QToolButton::clicked, this, &TSpinButton::UpClick);
    connect(down_, &QToolButton::clicked, this, &TSpinButton::DownClick);
}

void TSpinButton::resizeEvent(QResizeEvent*) {
    const int h = height() / 2;
    up_->setGeometry(0, 0, width(), h);
    // The lower button takes the odd pixel: a height of 21 is split into 10 and 11.
    down_->setGeometry(0, h, width(), height() - h);
}
} // namespace cell

// ---------------------------------------------------------------- TButtonEdit

TButtonEdit::TButtonEdit(QWidget* parent) : QWidget(parent) {
    edit_ = new TRichEditEx(this);
    edit_->installEventFilter(this);
    // Keys arrive at the text edit itself but mouse events at its viewport, so the filter has to
    // sit on both.
    edit_->viewport()->installEventFilter(this);
    // The menu is opened from eventFilter instead, so Qt's own must not appear as well.
    edit_->setContextMenuPolicy(Qt::NoContextMenu);
    setFocusProxy(edit_);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    connect(edit_, &TRichEditEx::EdChange, this, [this] { DoEditChange(); });
    resize(20, std::max(20, TextHeight()));
    LayoutEdit();
}

// Height for one line: the font's height, the document margin above and below, and 2 pixels more.
// A font height of 15 with margin 1 gives 19.
int TButtonEdit::TextHeight() const {
    const QFontMetrics fm(font());
    return fm.height() + 2 * int(edit_->document()->documentMargin()) + 2;
}

// At most one of the three exists, since SetEditButtonType deletes them all before it makes a new
// one.
QWidget* TButtonEdit::sideControl() const {
    if (button_) return button_;
    if (dropButton_) return dropButton_;
    return spinButton_;
}

void TButtonEdit::LayoutEdit() {
    QWidget* side = sideControl();
    const int sideW = side ? kSideButtonWidth : 0;
    if (side) side->setGeometry(width() - sideW, 0, sideW, height());
    // These two types fill the whole height below the indent. For the others, a height of 40, no
    // indent and a TextHeight of 19 give a top of (40 - 19) / 2 = 10; a cell lower than the text
    // starts at the indent.
    const bool multi = type_ == EditButtonType::Memo || type_ == EditButtonType::RTF;
    int top = topIndent_, bottom = height();
    if (!multi) {
        // One line sits in the middle of a cell taller than the text, like the cell's own text.
        top += std::max(0, (height() - topIndent_ - TextHeight()) / 2);
        if (height() - top < TextHeight() + 5) bottom = std::min(height(), TextHeight() + top + 4);
    }
    edit_->setGeometry(leftIndent_, top, std::max(0, width() - sideW - leftIndent_), std::max(0, bottom - top));
}

// Rebuilds the side control and sets up the text box for the new type: line breaks, scroll bar,
// margin, frame and rich text. The same type again changes nothing and emits nothing.
void TButtonEdit::SetEditButtonType(EditButtonType t) {
    if (t == type_) return;
    delete button_;
    delete dropButton_;
    delete spinButton_;
    button_ = dropButton_ = nullptr;
    spinButton_ = nullptr;
    // The filter lets a right click on the button open the context menu. show() is needed because
    // a child made after its parent became visible stays hidden.
    auto sideButton = [this](QToolButton* b) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        b->installEventFilter(this);
        b->show();
    };
    switch (t) {
    case EditButtonType::Button:
        button_ = new QToolButton(this);
        button_->setText(QStringLiteral("..."));
        button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
        connect(button_, &QToolButton::clicked, this, [this] { DoButtonClick(); });
        sideButton(button_);
        break;
    case EditButtonType::DropButton:
        dropButton_ = new QToolButton(this);
        dropButton_->setArrowType(Qt::DownArrow);
        dropButton_->setIconSize(QSize(7, 5));
        connect(dropButton_, &QToolButton::clicked, this, [this] { DoDropButtonClick(); });
        sideButton(dropButton_);
        break;
    case EditButtonType::Spin:
        spinButton_ = new TSpinButton(this);
        connect(spinButton_, &TSpinButton::UpClick, this, [this] { DoUpClick(); });
        connect(spinButton_, &TSpinButton::DownClick, this, [this] { DoDownClick(); });
        spinButton_->setCursor(Qt::PointingHandCursor);
        spinButton_->UpButton()->installEventFilter(this);
        spinButton_->DownButton()->installEventFilter(this);
        spinButton_->show();
        break;
    default: break;
    }
    const bool multi = t == EditButtonType::Memo || t == EditButtonType::RTF;
    wantReturns_ = multi;
    SetScrollBars(multi);
    edit_->document()->setDocumentMargin(multi ? 2 : 1);
    // A box larger than its cell covers other cells: a line shows where it ends.
    edit_->setFrameStyle(multi ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
    edit_->SetPlainText(t != EditButtonType::RTF);
    // Set before LayoutEdit, which reads type_ to choose between one centred line and the full
    // height.
    type_ = t;
    LayoutEdit();
    emit ChangeType();
}

void TButtonEdit::SetEditorEnabled(bool v) {
    editorEnabled_ = v;
    applyReadOnly();
}

void TButtonEdit::SetReadOnly(bool v) {
    readOnly_ = v;
    applyReadOnly();
}

// The two flags are kept apart, so clearing one does not open a box that the other still locks.
void TButtonEdit::applyReadOnly() { edit_->setReadOnly(readOnly_ || !editorEnabled_); }

void TButtonEdit::SetTopIndent(int v) {
    topIndent_ = v;
    LayoutEdit();
}

void TButtonEdit::SetLeftIndent(int v) {
    leftIndent_ = v;
    LayoutEdit();
}

bool TButtonEdit::WordWrap() const { return edit_->lineWrapMode() != QTextEdit::NoWrap; }
void TButtonEdit::SetWordWrap(bool v) { edit_->setLineWrapMode(v ? QTextEdit::WidgetWidth : QTextEdit::NoWrap); }
bool TButtonEdit::ScrollBars() const { return edit_->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff; }
void TButtonEdit::SetScrollBars(bool v) {
    edit_->setVerticalScrollBarPolicy(v ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

QColor TButtonEdit::Color() const { return edit_->palette().color(QPalette::Base); }

// Base colours the text box, Window the wrapper around it, which shows where an indent or the
// centring leaves a gap.
void TButtonEdit::SetColor(const QColor& c) {
    QPalette p = edit_->palette();
    p.setColor(QPalette::Base, c);
    edit_->setPalette(p);
    QPalette q = palette();
    q.setColor(QPalette::Window, c);
    setPalette(q);
}

void TButtonEdit::SelectAll() { edit_->selectAll(); }

bool TButtonEdit::IsMyHandle(const QWidget* w) const { return w && belongsTo(this, w); }

void TButtonEdit::DoButtonClick() {
    // Only readOnly_ blocks the button. With just the editor disabled, typing is off but a value
    // can still be picked through the button.
    if (readOnly_) return;
    setFocus();
    emit ButtonClick();
}

void TButtonEdit::DoDropButtonClick() {
    if (readOnly_) return;
    setFocus();
    emit DropButtonClick();
}

void TButtonEdit::DoUpClick() {
    if (!readOnly_) emit UpClick();
}

void TButtonEdit::DoDownClick() {
    if (!readOnly_) emit DownClick();
}

void TButtonEdit::DoEditChange() { emit Change(); }

// Handles the box's own keys and returns true when the key is used up. Callers strip the keypad
// modifier first, or Enter on the keypad would not count as unmodified.
bool TButtonEdit::EditKeyDown(int key, Qt::KeyboardModifiers mods) {
    const bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier, alt = mods & Qt::AltModifier;
    const bool none = !shift && !ctrl && !alt;
    if (isEnter(key) && none && !wantReturns_) return true;
    if (type_ == EditButtonType::Spin && none && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        key == Qt::Key_Up ? DoUpClick() : DoDownClick();
        return true;
    }
    if (type_ == EditButtonType::Button && alt && !ctrl && !shift && isEnter(key)) {
        DoButtonClick();
        return true;
    }
    if (type_ == EditButtonType::DropButton && alt && !ctrl && !shift && key == Qt::Key_Down) {
        DoDropButtonClick();
        return true;
    }
    // Shift is not tested here, so both directions of Ctrl+Tab are kept out of the text.
    if (ctrl && !alt && (key == Qt::Key_Tab || key == Qt::Key_Backtab)) return true;
    if (ctrl && shift && !alt && key == Qt::Key_Z) {
        edit_->redo();
        return true;
    }
    if (type_ == EditButtonType::RTF && ctrl && !alt && !shift && !edit_->isReadOnly()) {
        switch (key) {
        case Qt::Key_B: ToggleStyle(TextStyle::Bold); return true;
        case Qt::Key_T: ToggleStyle(TextStyle::Italic); return true;
        case Qt::Key_L: ToggleStyle(TextStyle::Underline); return true;
        case Qt::Key_S: ToggleStyle(TextStyle::StrikeOut); return true;
        case Qt::Key_F: {
            bool ok = false;
            const QFont f = QFontDialog::getFont(&ok, edit_->currentFont(), this);
            if (ok) {
                // Only family and size are set, so merging leaves bold, italic and the other
                // properties of the text as they are.
                QTextCharFormat fmt;
                fmt.setFontFamilies(QStringList{f.family()});
                fmt.setFontPointSize(f.pointSizeF());
                edit_->textCursor().mergeCharFormat(fmt);
                edit_->mergeCurrentCharFormat(fmt);
            }
            return true;
        }
        case Qt::Key_O: return true; // embedded objects have no meaning here
        default: break;
        }
    }
    if (alt && !ctrl && !shift && key == Qt::Key_F10) {
        ShowContextMenu(mapToGlobal(QPoint(width() / 3, height() / 3)));
        return true;
    }
    return false;
}

// Decides whether a key press reaches the text box; true means it is dropped. The built-in keys
// come first, then OnKeyDown, then the character goes through the line break rules, OnKeyPress and
// the length limit.
bool TButtonEdit::FilterEditKey(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    bool dropped = EditKeyDown(e->key(), mods);
    int key = e->key();
    // The hook hears of a key even if the box has already used it, and can drop it by setting
    // `key` to 0.
    if (OnKeyDown) OnKeyDown(key, mods);
    if (dropped || key == 0) return true;
    const QString t = e->text();
    // Keys without text, such as the arrows, skip the character checks and go on to the text box.
    if (t.isEmpty()) return false;
    QChar ch = t.at(0);
    if (ch == QLatin1Char('\r') && !wantReturns_) return true;
    if (ch == QLatin1Char('\n')) return true;
    if (OnKeyPress) {
        // The hook drops the character by setting it to null.
        OnKeyPress(ch);
        if (ch.isNull()) return true;
    }
    // Control characters and Delete (127) must pass even when the box is full, or nothing could be
    // erased. With a limit of 5, 5 characters and no selection, Room() is 0 and a letter only
    // beeps.
    if (ch.unicode() >= 32 && ch.unicode() != 127 && edit_->Room() < t.size()) {
        QApplication::beep();
        return true;
    }
    return false;
}

// Switches the style on unless the whole selection already has it. With only the b of "abc" bold,
// the first call makes all three bold and the second makes none bold. Without a selection the
// format at the caret decides.
void TButtonEdit::ToggleStyle(TextStyle s) {
    auto has = [s](const QTextCharFormat& f) {
        switch (s) {
        case TextStyle::Bold: return f.fontWeight() >= QFont::DemiBold;
        case TextStyle::Italic: return f.fontItalic();
        case TextStyle::Underline: return f.fontUnderline();
        case TextStyle::StrikeOut: return f.fontStrikeOut();
        }
        return false;
    };
    QTextCursor c = edit_->textCursor();
    bool all = true;
    if (!c.hasSelection()) {
        all = has(edit_->currentCharFormat());
    } else {
        QTextCursor k(edit_->document());
        for (int p = c.selectionStart(); p < c.selectionEnd() && all; ++p) {
            // A cursor reports the format of the character before it, so character p is read from
            // position p + 1.
            k.setPosition(p + 1);
            all = has(k.charFormat());
        }
    }
    const bool on = !all;
    QTextCharFormat f;
    switch (s) {
    case TextStyle::Bold: f.setFontWeight(on ? QFont::Bold : QFont::Normal); break;
    case TextStyle::Italic: f.setFontItalic(on); break;
    case TextStyle::Underline: f.setFontUnderline(on); break;
    case TextStyle::StrikeOut: f.setFontStrikeOut(on); break;
    }
    edit_->mergeCurrentCharFormat(f); // the selection, or the caret's format
}

// Entries are enabled by the state at this moment (selection, clipboard, undo history), so the
// menu is built anew for each showing.
QMenu* TButtonEdit::BuildContextMenu() {
    auto* m = new QMenu(this);
    const bool ro = edit_->isReadOnly();
    const bool sel = edit_->textCursor().hasSelection();
    const bool rtf = type_ == EditButtonType::RTF;
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    const bool clipText = clip && clip->hasText() && !clip->text().isEmpty();
    auto add = [m](const QString& text, const QKeySequence& key, bool enabled, std::function<void()> fn) {
        QAction* a = m->addAction(text);
        if (!key.isEmpty()) a->setShortcut(key);
        a->setEnabled(enabled);
        // With the menu as context object, the connection ends when the menu is deleted.
        QObject::connect(a, &QAction::triggered, m, [fn] { fn(); });
        return a;
    };
    add(QStringLiteral("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), edit_->document()->isUndoAvailable() && !ro,
        [this] { edit_->undo(); });
    add(QStringLiteral("&Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
        edit_->document()->isRedoAvailable() && !ro, [this] { edit_->redo(); });
    m->addSeparator();
    add(QStringLiteral("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X), sel && !ro, [this] { edit_->cut(); });
    add(QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), sel, [this] { edit_->copy(); });
    add(QStringLiteral("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), clipText && !ro, [this] { edit_->paste(); });
    if (rtf && !ro && clipText)
        add(QStringLiteral("Paste Special..."), QKeySequence(), true, [this] { edit_->paste(); });
    add(QStringLiteral("&Delete"), QKeySequence(Qt::Key_Delete), sel && !ro,
        [this] { edit_->textCursor().removeSelectedText(); });
    m->addSeparator();
    add(QStringLiteral("Select &All"), QKeySequence(), edit_->TextLength() > 0, [this] { edit_->selectAll(); });
    if (rtf && !ro) {
        m->addSeparator();
        add(QStringLiteral("&Bold"), QKeySequence(Qt::CTRL | Qt::Key_B), true, [this] { ToggleStyle(TextStyle::Bold); });
        add(QStringLiteral("I&talic"), QKeySequence(Qt::CTRL | Qt::Key_T), true,
            [this] { ToggleStyle(TextStyle::Italic); });
        add(QStringLiteral("Under&line"), QKeySequence(Qt::CTRL | Qt::Key_L), true,
            [this] { ToggleStyle(TextStyle::Underline); });
        add(QStringLiteral("&Strike"), QKeySequence(Qt::CTRL | Qt::Key_S), true,
            [this] { ToggleStyle(TextStyle::StrikeOut); });
        // Goes through the key handler so that menu and Ctrl+F share one font dialog.
        add(QStringLiteral("&Font..."), QKeySequence(Qt::CTRL | Qt::Key_F), true,
            [this] { EditKeyDown(Qt::Key_F, Qt::ControlModifier); });
    }
    return m;
}

void TButtonEdit::ShowContextMenu(const QPoint& globalPos) {
    // A menu set from outside replaces the built one and is not deleted here.
    if (popupMenu_) {
        popupMenu_->popup(globalPos);
        return;
    }
    QMenu* m = BuildContextMenu();
    // popup() returns at once, so the menu has to outlive this call and delete itself when it
    // closes.
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->popup(globalPos);
}

bool TButtonEdit::eventFilter(QObject* watched, QEvent* e) {
    if (watched == edit_) {
        if (e->type() == QEvent::KeyPress) {
            // A key may close a cell editor, whose check can fail: shown here, the key consumed.
            bool taken = true;
            GuardedApplication::guarded([&] { taken = FilterEditKey(static_cast<QKeyEvent*>(e)); });
            return taken;
        }
        if (e->type() == QEvent::ShortcutOverride) {
            // Our own editing keys come to the box before any window shortcut.
            auto* k = static_cast<QKeyEvent*>(e);
            const bool ctrl = k->modifiers() & Qt::ControlModifier;
            if (ctrl && (k->key() == Qt::Key_B || k->key() == Qt::Key_T || k->key() == Qt::Key_L ||
                         k->key() == Qt::Key_S || k->key() == Qt::Key_F || k->key() == Qt::Key_O ||
                         k->key() == Qt::Key_Z || k->key() == Qt::Key_Tab)) {
                // An accepted override makes Qt deliver the key as an ordinary key press, which
                // then passes through FilterEditKey.
                e->accept();
                return true;
            }
        }
        if (e->type() == QEvent::FocusIn) {
            const auto r = static_cast<QFocusEvent*>(e)->reason();
            // Only arrival by Tab selects the text; a click keeps the caret where the user put it.
            if (autoSelect_ && (r == Qt::TabFocusReason || r == Qt::BacktabFocusReason)) edit_->selectAll();
        }
        return false;
    }
    if (e->type() == QEvent::MouseButtonRelease) {
        auto* m = static_cast<QMouseEvent*>(e);
        // Members that are null can't match, as `watched` is a real object; the spin buttons need
        // the check because they are reached through the pointer.
        const bool ours = watched == edit_->viewport() || watched == button_ || watched == dropButton_ ||
                          (spinButton_ && (watched == spinButton_->UpButton() || watched == spinButton_->DownButton()));
        if (ours && m->button() == Qt::RightButton && m->modifiers() == Qt::NoModifier) {
            ShowContextMenu(m->globalPosition().toPoint());
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TButtonEdit::resizeEvent(QResizeEvent*) { LayoutEdit(); }

void TButtonEdit::showEvent(QShowEvent* e) { QWidget::showEvent(e); }

void TButtonEdit::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // TextHeight depends on the font, so the centred line has to be placed again.
    if (e->type() == QEvent::FontChange) LayoutEdit();
}

void TButtonEdit::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // Handing the reason on lets eventFilter tell Tab from a click when it decides on selecting
    // the text.
    edit_->setFocus(e->reason());
}

// ---------------------------------------------------------------- TCellButtonEdit

bool TCellButtonEdit::FilterEditKey(QKeyEvent* e) {
    // In a one-line box Enter never reaches the base filter, and so not OnKeyDown either. Alone it
    // goes to the owner as '\r'; with modifiers it goes to EditKeyDown, where Alt+Enter presses
    // the button. In a multi-line box it takes the normal path and breaks the line.
    if (isEnter(e->key()) && !WantReturns()) {
        const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
        if (mods != Qt::NoModifier) {
            const int key = e->key();
            GuardedApplication::guarded([&] { EditKeyDown(key, mods); });
        } else if (ParentKeyPress) {
            ParentKeyPress(QLatin1Char('\r'));
        }
        return true;
    }
    return TButtonEdit::FilterEditKey(e);
}

// ---------------------------------------------------------------- TCellComboBox

TCellComboBox::TCellComboBox(QWidget* parent) : QComboBox(parent) {
    // Must come before the filter is installed, since a combo box has no line edit until it is
    // editable.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    lineEdit()->installEventFilter(this);
}

// Returns true when the key is used up. OnKeyDown can drop it by zeroing `key`. Enter, Escape and
// Tab then go to the owner as characters, and the rest is left to Qt.
bool TCellComboBox::handleKey(QKeyEvent* e) {
    int key = e->key();
    if (OnKeyDown) OnKeyDown(key, e->modifiers() & ~Qt::KeypadModifier);
    if (key == 0) return true;
    // Enter, Escape and Tab are kept from OnKeyPress because they are passed to ParentKeyPress
    // further down.
    if (!e->text().isEmpty() && OnKeyPress && !isEnter(key) && key != Qt::Key_Escape && key != Qt::Key_Tab) {
        QChar c = e->text().at(0);
        OnKeyPress(c);
        if (c.isNull()) return true;
    }
    QChar ch;
    // Tab and Shift+Tab give the same character, so the owner can't tell the direction from it.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) ch = QLatin1Char('\t');
    else if (isEnter(key)) ch = QLatin1Char('\r');
    else if (key == Qt::Key_Escape) ch = QChar(27);
    if (ch.isNull()) return false;
    if (isEnter(key) && view()->isVisible()) return false; // picks the item of the open list
    if (ParentKeyPress) ParentKeyPress(ch);
    return true;
}

bool TCellComboBox::eventFilter(QObject* watched, QEvent* e) {
    if (watched == lineEdit() && e->type() == QEvent::KeyPress) {
        // If handleKey throws, the assignment never happens and the key counts as taken.
        bool taken = true;
        GuardedApplication::guarded([&] { taken = handleKey(static_cast<QKeyEvent*>(e)); });
        return taken;
    }
    return QComboBox::eventFilter(watched, e);
}

void TCellComboBox::keyPressEvent(QKeyEvent* e) {
    bool taken = true;
    GuardedApplication::guarded([&] { taken = handleKey(e); });
    if (!taken) QComboBox::keyPressEvent(e);
}

// ---------------------------------------------------------------- TCellEdit

TCellEdit::TCellEdit(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
    buttonEdit_ = new TCellButtonEdit(this);
    connectButtonEdit();
    setFocusProxy(buttonEdit_->Edit());
    resize(60, buttonEdit_->TextHeight());
    fitInner();
}

// Has to run for each new wrapper. The lambdas look up the hooks of the cell editor at call time,
// so hooks set or changed later work without connecting again, and they survive a rebuild of the
// inner control.
void TCellEdit::connectButtonEdit() {
    TCellButtonEdit* b = buttonEdit_;
    connect(b, &TButtonEdit::ButtonClick, this, &TCellEdit::ButtonClick);
    connect(b, &TButtonEdit::DropButtonClick, this, &TCellEdit::DropButtonClick);
    connect(b, &TButtonEdit::UpClick, this, &TCellEdit::UpClick);
    connect(b, &TButtonEdit::DownClick, this, &TCellEdit::DownClick);
    connect(b, &TButtonEdit::Change, this, &TCellEdit::Change);
    b->OnKeyDown = [this](int& key, Qt::KeyboardModifiers mods) {
        if (OnKeyDown) OnKeyDown(key, mods);
    };
    b->OnKeyPress = [this](QChar& ch) {
        if (OnKeyPress) OnKeyPress(ch);
    };
    b->ParentKeyPress = [this](QChar ch) { ParentKeyPress(ch); };
}

// For the wrapper this is the text box inside it, the widget that really takes the focus.
QWidget* TCellEdit::InnerControl() const {
    if (comboBox_) return comboBox_;
    return buttonEdit_ ? static_cast<QWidget*>(buttonEdit_->Edit()) : nullptr;
}

void TCellEdit::fitInner() {
    if (buttonEdit_) buttonEdit_->setGeometry(rect());
    if (comboBox_) comboBox_->setGeometry(rect());
}

// Between types without a combo box the existing wrapper is only reconfigured and keeps its text.
// Going to or from the combo box saves the state into the fields, deletes the old control and
// fills the new one from them. ChangeType of the wrapper is not forwarded, so the one signal at
// the end is the only one listeners get.
void TCellEdit::SetEditButtonType(EditButtonType t) {
    if (t == type_ && (t == EditButtonType::ComboBox) == bool(comboBox_)) return;
    // Has to be read now, because deleting the inner control loses the focus.
    const bool hadFocus = Focused();
    if (t == EditButtonType::ComboBox) {
        if (buttonEdit_) {
            // Takes the characters only; Text() of a rich box would put RTF source into the combo
            // box. Formatting is lost here.
            text_ = buttonEdit_->Edit()->toPlainText();
            maxLength_ = buttonEdit_->MaxLength();
            color_ = buttonEdit_->Color();
            delete buttonEdit_;
            buttonEdit_ = nullptr;
        }
        if (!comboBox_) {
            comboBox_ = new TCellComboBox(this);
            comboBox_->hide();
            QStringList items = items_;
            if (sorted_) items.sort(Qt::CaseInsensitive);
            comboBox_->addItems(items);
            comboBox_->setMaxVisibleItems(dropDownCount_);
            // A line edit always has a limit; 32767 is Qt's default and stands for "none".
            comboBox_->lineEdit()->setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
            // Filled before the signals are connected, so building the control does not emit
            // Change.
            comboBox_->setEditText(text_);
            if (color_.isValid()) {
                QPalette p = comboBox_->palette();
                p.setColor(QPalette::Base, color_);
                comboBox_->setPalette(p);
            }
            comboBox_->lineEdit()->setReadOnly(readOnly_ || !editorEnabled_);
            connect(comboBox_, &QComboBox::editTextChanged, this, &TCellEdit::Change);
            comboBox_->OnKeyDown = [this](int& key, Qt::KeyboardModifiers mods) {
                if (OnKeyDown) OnKeyDown(key, mods);
            };
            comboBox_->ParentKeyPress = [this](QChar ch) { ParentKeyPress(ch); };
            comboBox_->OnKeyPress = [this](QChar& ch) {
                if (OnKeyPress) OnKeyPress(ch);
            };
            comboBox_->show();
        }
    } else {
        if (comboBox_) {
            text_ = comboBox_->currentText();
            QStringList items;
            // The list is read back from the control, so items_ takes over its present order,
            // sorted or not.
            for (int i = 0; i < comboBox_->count(); ++i) items << comboBox_->itemText(i);
            items_ = items;
            delete comboBox_;
            comboBox_ = nullptr;
        }
        const bool fresh = !buttonEdit_;
        if (fresh) {
            buttonEdit_ = new TCellButtonEdit(this);
            buttonEdit_->hide();
            buttonEdit_->SetEditorEnabled(editorEnabled_);
            buttonEdit_->SetTopIndent(topIndent_);
            buttonEdit_->SetLeftIndent(leftIndent_);
            buttonEdit_->SetAutoSelect(autoSelect_);
            buttonEdit_->SetReadOnly(readOnly_);
            buttonEdit_->SetMaxLength(maxLength_);
            if (color_.isValid()) buttonEdit_->SetColor(color_);
        }
        // The type comes before the text: only a box already switched to rich text reads RTF, a
        // plain one would show its source.
        buttonEdit_->SetEditButtonType(t);
        if (fresh) {
            buttonEdit_->Edit()->SetQuiet(true);
            buttonEdit_->SetText(text_);
            buttonEdit_->Edit()->SetQuiet(false);
            connectButtonEdit();
            buttonEdit_->show();
        }
    }
    type_ = t;
    fitInner();
    // The old proxy may have been deleted with its control, so the focus has to be led to the new
    // one.
    setFocusProxy(InnerControl());
    if (hadFocus && InnerControl()) InnerControl()->setFocus();
    emit ChangeType();
}

// The field is kept besides passing the value on, since a control built later takes it from there.
void TCellEdit::SetEditorEnabled(bool v) {
    editorEnabled_ = v;
    if (buttonEdit_) buttonEdit_->SetEditorEnabled(v);
    if (comboBox_) comboBox_->lineEdit()->setReadOnly(readOnly_ || !v);
}

void TCellEdit::SetReadOnly(bool v) {
    readOnly_ = v;
    if (buttonEdit_) buttonEdit_->SetReadOnly(v);
    if (comboBox_) comboBox_->lineEdit()->setReadOnly(v || !editorEnabled_);
}

void TCellEdit::SetAutoSelect(bool v) {
    autoSelect_ = v;
    if (buttonEdit_) buttonEdit_->SetAutoSelect(v);
}

void TCellEdit::SetTopIndent(int v) {
    topIndent_ = v;
    if (buttonEdit_) buttonEdit_->SetTopIndent(v);
}

void TCellEdit::SetLeftIndent(int v) {
    leftIndent_ = v;
    if (buttonEdit_) buttonEdit_->SetLeftIndent(v);
}

int TCellEdit::MaxLength() const { return buttonEdit_ ? buttonEdit_->MaxLength() : maxLength_; }

void TCellEdit::SetMaxLength(int v) {
    maxLength_ = v;
    if (buttonEdit_) buttonEdit_->SetMaxLength(v);
    if (comboBox_) comboBox_->lineEdit()->setMaxLength(v > 0 ? v : 32767);
}

QString TCellEdit::Text() const {
    if (buttonEdit_) return buttonEdit_->Text();
    if (comboBox_) return comboBox_->currentText();
    return text_;
}

void TCellEdit::SetText(const QString& t) {
    if (buttonEdit_) buttonEdit_->SetText(t);
    else if (comboBox_) comboBox_->setEditText(t);
    text_ = t;
}

QColor TCellEdit::Color() const {
    if (buttonEdit_) return buttonEdit_->Color();
    if (comboBox_) return comboBox_->palette().color(QPalette::Base);
    return color_;
}

void TCellEdit::SetColor(const QColor& c) {
    color_ = c;
    if (buttonEdit_) buttonEdit_->SetColor(c);
    if (comboBox_) {
        QPalette p = comboBox_->palette();
        p.setColor(QPalette::Base, c);
        comboBox_->setPalette(p);
    }
}

QStringList TCellEdit::Items() const {
    if (!comboBox_) return items_;
    QStringList out;
    for (int i = 0; i < comboBox_->count(); ++i) out << comboBox_->itemText(i);
    return out;
}

void TCellEdit::SetItems(const QStringList& items) {
    items_ = items;
    if (sorted_) items_.sort(Qt::CaseInsensitive);
    if (comboBox_) {
        // Clearing empties the edit field and the first item added would fill it, so the typed
        // text is saved and put back.
        const QString keep = comboBox_->currentText();
        comboBox_->clear();
        comboBox_->addItems(items_);
        comboBox_->setEditText(keep);
    }
}

void TCellEdit::SetSorted(bool v) {
    sorted_ = v;
    // Sorts what is there now; switching sorting off does not bring the earlier order back.
    if (v) SetItems(Items());
}

void TCellEdit::SetDropDownCount(int v) {
    dropDownCount_ = v;
    if (comboBox_) comboBox_->setMaxVisibleItems(v);
}

void TCellEdit::Deselect() {
    // The caret goes to the end, nothing stays selected.
    if (buttonEdit_) buttonEdit_->SetSelection(buttonEdit_->Edit()->TextLength(), 0);
    if (comboBox_) comboBox_->lineEdit()->setCursorPosition(comboBox_->lineEdit()->text().size());
}

void TCellEdit::SelectAll() {
    if (buttonEdit_) buttonEdit_->SelectAll();
    if (comboBox_) comboBox_->lineEdit()->selectAll();
}

// Sends a key press to the inner control as if it had been typed, so the event filters, hooks and
// length limit apply to it too.
void TCellEdit::SendChar(QChar ch) {
    QWidget* target = comboBox_ ? static_cast<QWidget*>(comboBox_->lineEdit())
                                : buttonEdit_ ? static_cast<QWidget*>(buttonEdit_->Edit()) : nullptr;
    if (!target) return;
    // Qt's codes for Latin capitals and digits equal their character codes: 'a' becomes 'A', 0x41,
    // which is Key_A. Backspace needs its own code.
    const int key = ch == QLatin1Char('\b') ? int(Qt::Key_Backspace) : ch.isLetterOrNumber() ? int(ch.toUpper().unicode()) : 0;
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
    // sendEvent returns only after the event is handled, so the event can live on the stack.
    QApplication::sendEvent(target, &e);
}

// The open list of the combo box counts as focused too, as belongsTo climbs through popup windows.
bool TCellEdit::Focused() const { return IsMyHandle(QApplication::focusWidget()); }

bool TCellEdit::IsMyHandle(const QWidget* w) const { return w && belongsTo(this, w); }

int TCellEdit::SelStart() const {
    if (buttonEdit_) return buttonEdit_->SelStart();
    if (comboBox_) {
        const QLineEdit* le = comboBox_->lineEdit();
        // selectionStart is -1 when nothing is selected, so the caret position is given instead.
        return le->hasSelectedText() ? le->selectionStart() : le->cursorPosition();
    }
    return 0;
}

int TCellEdit::SelLength() const {
    if (buttonEdit_) return buttonEdit_->SelLength();
    if (comboBox_) return comboBox_->lineEdit()->selectedText().size();
    return 0;
}

int TCellEdit::TextLength() const {
    if (buttonEdit_) return buttonEdit_->Edit()->TextLength();
    if (comboBox_) return comboBox_->lineEdit()->text().size();
    return 0;
}

// Enter from a one-line box, and Enter, Tab and Escape from the combo box, end here without
// effect, though the controls treat them as used.
void TCellEdit::ParentKeyPress(QChar) {}

void TCellEdit::resizeEvent(QResizeEvent*) { fitInner(); }

void TCellEdit::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // Passes on focus that lands on the frame, with its reason, so that arrival by Tab can still
    // select the text.
    if (QWidget* w = InnerControl()) w->setFocus(e->reason());
}

} // namespace tav
