/*
 * Builds the widgets of the method page and keeps them equal to a TMethodPageState, which holds
 * the values and decides on keys, ranges and limits. The add... helpers create a widget, connect
 * its input to one state field and record the pair in a bind list; refresh() walks these lists and
 * writes the state back into the widgets. Input takes the other way: signal handlers and the event
 * filter put text or values into the state, call its rules, and show the outcome by a refresh.
 * refreshing_ separates the two directions, because many Qt setters emit the same signals as the
 * user does. Loading and saving are only requested by signals, while a pick in the history list
 * goes to files_.
 */
#include "analysis/method/MethodPage.h"

#include "analysis/method/MethodFiles.h"
#include "analysis/ShowErrors.h"
#include "platform/Dialogs.h"
#include "records/RecordError.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>
#include <exception>

namespace tav {

namespace {
// The spin box's own line edit, where its keys arrive.
QLineEdit* editOf(QSpinBox* spin) { return spin->findChild<QLineEdit*>(); }
} // namespace

// build() has to come first, since refresh() uses the widget pointers it sets. The bind lists and
// handlers keep pointers and references to fields of state, so state must outlive the page.
TMethodPage::TMethodPage(TMethodPageState& state, QWidget* parent) : QWidget(parent), state_(state) {
    build();
    connect(&state_, &TMethodPageState::changed, this, &TMethodPage::refresh);
    refresh();
}

TMethodPage::~TMethodPage() = default;

// Runs a user action that may fail and then refreshes. By the time f runs, Qt has already moved
// the clicked button or list to the new choice; the refresh puts it back where the state did not
// take the choice over.
template <class F>
void TMethodPage::guarded(F&& f) {
    ShowingErrors(f);
    refresh();
}

void TMethodPage::beep() { QApplication::beep(); }

// A spin box feeds its field in three ways: typed text is stored raw, a changed number goes
// through setValue, and the end of editing runs the state's SpinExit. The raw text is kept as well
// because a half-typed or empty field has no number of its own.
QSpinBox* TMethodPage::addSpin(MthSpin& s, MthSpinId id, const QString& name) {
    auto* w = new QSpinBox(this);
    w->setObjectName(name);
    w->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    w->setMinimumWidth(64);
    w->setMaximumWidth(90);
    // Only the inner line edit is read-only, so this value still changes by the arrows but not by
    // typing.
    if (id == MthSpinId::AboveTopStd)
        editOf(w)->setReadOnly(true);
    editOf(w)->installEventFilter(this);
    // filterKey reads this property to find the field that belongs to the line edit.
    editOf(w)->setProperty("spinId", static_cast<int>(id));
    // textEdited is emitted for the user's edits and not for setText, so this handler needs no
    // check of refreshing_.
    connect(editOf(w), &QLineEdit::textEdited, this, [this, &s](const QString& t) {
        s.text = t;
        state_.UserEdited();
    });
    // valueChanged also fires when refresh() sets a range or a value. Without the check, showing a
    // method would count as the user editing it.
    connect(w, qOverload<int>(&QSpinBox::valueChanged), this, [this, &s](int v) {
        if (refreshing_)
            return;
        s.setValue(v);
        state_.UserEdited();
    });
    // Emitted on Enter and on loss of focus, which refresh() can itself cause by disabling the box
    // that has the focus; hence the check.
    connect(w, &QSpinBox::editingFinished, this, [this, id, w, &s] {
        if (refreshing_)
            return;
        // SpinExit works on the state, so the text on screen is handed over first. The refresh
        // then shows whatever SpinExit made of it.
        s.text = editOf(w)->text();
        state_.SpinExit(id);
        refresh();
    });
    spins_.push_back({w, &s, id});
    settings_ << w;
    return w;
}

QCheckBox* TMethodPage::addCheck(MthCheck& s, const QString& caption, const QString& name) {
    auto* w = new QCheckBox(caption, this);
    w->setObjectName(name);
    // toggled fires for setChecked too, so the handler ignores changes that come from refresh().
    connect(w, &QCheckBox::toggled, this, [this, &s](bool on) {
        if (refreshing_)
            return;
        s.checked = on;
        state_.UserEdited();
    });
    checks_.push_back({w, &s});
    settings_ << w;
    return w;
}

QComboBox* TMethodPage::addList(MthList& s, const QString& name) {
    auto* w = new QComboBox(this);
    w->setObjectName(name);
    // activated is emitted for a choice by the user and not for setCurrentIndex or a refill, so no
    // check of refreshing_ is needed. Picking the item already shown also emits it and counts as
    // an edit.
    connect(w, qOverload<int>(&QComboBox::activated), this, [this, &s](int i) {
        s.itemIndex = i;
        state_.UserEdited();
    });
    lists_.push_back({w, &s});
    settings_ << w;
    return w;
}

// A read-only field gets no handlers and no key filter and stays out of settings_, but it is still
// bound, so refresh() keeps its text current.
QLineEdit* TMethodPage::addEdit(MthEdit& s, const QString& name, bool readOnly) {
    auto* w = new QLineEdit(this);
    w->setObjectName(name);
    w->setReadOnly(readOnly);
    if (!readOnly) {
        w->installEventFilter(this);
        connect(w, &QLineEdit::textEdited, this, [this, &s](const QString& t) {
            s.text = t;
            state_.UserEdited();
        });
        settings_ << w;
    }
    edits_.push_back({w, &s});
    return w;
}

// One button is made for each item the list holds now, with the item's index as button id;
// refresh() relies on id and itemIndex being the same number. Items added to s later get no
// button. The click handler does not write s itself but leaves that to onClick.
QGroupBox* TMethodPage::addRadio(MthList& s, const QString& caption, const QString& name,
                                 std::function<void(int)> onClick) {
    auto* box = new QGroupBox(caption, this);
    box->setObjectName(name);
    auto* group = new QButtonGroup(box);
    auto* lay = new QVBoxLayout(box);
    lay->setSpacing(1);
    lay->setContentsMargins(6, 4, 6, 4);
    for (int i = 0; i < s.items.size(); ++i) {
        auto* b = new QRadioButton(s.items[i], box);
        group->addButton(b, i);
        lay->addWidget(b);
    }
    // onClick is captured by value because the parameter is gone once addRadio returns. UserEdited
    // follows it inside the guarded call, so a click whose onClick throws is not counted as an
    // edit.
    connect(group, &QButtonGroup::idClicked, this, [this, onClick](int id) {
        if (refreshing_)
            return;
        guarded([&] {
            onClick(id);
            state_.UserEdited();
        });
    });
    radios_.push_back({box, group, &s});
    settings_ << box;
    return box;
}

// Runs once, from the constructor. The helpers create each widget as a child of the page, and
// adding it to a group's layout moves it under that group; lookups by name still find it, as they
// search all levels.
void TMethodPage::build() {
    TMethodPageState& s = state_;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(4);

    // Tool bar: load, save, save as, the method history and the Ostrel switch.
    toolBar_ = new QToolBar(this);
    actLoad_ = toolBar_->addAction(QStringLiteral("Load"));
    actLoad_->setToolTip(QStringLiteral("Load Method"));
    actSave_ = toolBar_->addAction(QStringLiteral("Save"));
    actSave_->setToolTip(QStringLiteral("Save Method"));
    actSaveAs_ = toolBar_->addAction(QStringLiteral("Save As"));
    actSaveAs_->setToolTip(QStringLiteral("Save Method As"));
    toolBar_->addSeparator();
    toolBar_->addWidget(new QLabel(QStringLiteral(" Method History "), toolBar_));
    history_ = new QComboBox(toolBar_);
    history_->setObjectName(QStringLiteral("cbxMthLibrary"));
    history_->setToolTip(QStringLiteral("View Method History"));
    history_->setMinimumWidth(80);
    toolBar_->addWidget(history_);
    toolBar_->addSeparator();
    useAsOstrel_ = new QCheckBox(QStringLiteral("Use as Tavorine Ostrel"), toolBar_);
    useAsOstrel_->setObjectName(QStringLiteral("cbxUseAsOstrel"));
    // A tool bar shows and hides an added widget through the action returned here, not through the
    // widget's own setVisible, so the action is kept for refresh().
    actUseAsOstrel_ = toolBar_->addWidget(useAsOstrel_);
    outer->addWidget(toolBar_);
    connect(actLoad_, &QAction::triggered, this, [this] { emit loadRequested(); });
    // The flag tells the receiver which button was pressed: true for Save, false for Save As.
    connect(actSave_, &QAction::triggered, this, [this] { emit saveRequested(true); });
    connect(actSaveAs_, &QAction::triggered, this, [this] { emit saveRequested(false); });
    // Refilling the list in refresh() does not emit activated, so only a pick by the user loads an
    // entry. When the load leaves the slot as it was, the refresh in guarded sets the list back to
    // the entry still shown.
    connect(history_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        if (files_)
            guarded([&] { files_->HistoryChanged(state_, i); });
    });
    // clicked, unlike toggled, is not emitted by setChecked, so refresh() does not come back
    // through this handler.
    connect(useAsOstrel_, &QCheckBox::clicked, this, [this](bool on) {
        guarded([&] {
            state_.UseAsOstrelClicked(on);
            state_.UserEdited();
        });
    });
    settings_ << useAsOstrel_;

    // Four columns of groups, each packed to the top.
    auto* columns = new QHBoxLayout;
    columns->setSpacing(6);
    outer->addLayout(columns, 1);
    QVBoxLayout* col[4];
    for (auto& c : col) {
        c = new QVBoxLayout;
        c->setSpacing(6);
        columns->addLayout(c);
    }

    // Column 0: the method and its notes.
    auto* gbxMethod = new QGroupBox(QStringLiteral("Method"), this);
    auto* form = new QFormLayout(gbxMethod);
    form->setVerticalSpacing(3);
    QLineEdit* title = addEdit(s.ebxMthTitle, QStringLiteral("ebxMthTitle"), false);
    title->setMaxLength(40);
    form->addRow(QStringLiteral("Method Title:"), title);
    form->addRow(QStringLiteral("Instrument:"), addList(s.cbxMthType, QStringLiteral("cbxMthType")));
    form->addRow(QStringLiteral("Method Name:"), addEdit(s.edtMthName, QStringLiteral("edtMthName"), true));
    form->addRow(QStringLiteral("Last Modified"), addEdit(s.edtMthLastMod, QStringLiteral("edtMthLastMod"), true));
    form->addRow(QStringLiteral("Authorised by"), addEdit(s.edtMthAuthor, QStringLiteral("edtMthAuthor"), true));
    form->addRow(QStringLiteral("Unit:"), addList(s.cbxMthUnit, QStringLiteral("cbxMthUnit")));
    // This list is bound like the others but belongs to no layout. Left visible it would lie over
    // the corner of the page, so it is hidden and only follows the state.
    QComboBox* autorange = addList(s.cbxMthAutorange, QStringLiteral("cbxMthAutorange"));
    autorange->hide();
    form->addRow(QStringLiteral("Gain:"), addList(s.cbxMthGain, QStringLiteral("cbxMthGain")));
    form->addRow(QStringLiteral("Mode:"), addList(s.cbxMthMode, QStringLiteral("cbxMthMode")));
    form->addRow(QStringLiteral("Measurement Mode:"), addList(s.cbxMthMeasureMode, QStringLiteral("cbxMthMeasureMode")));
    form->addRow(QStringLiteral("Baseline Check:"), addList(s.cbxMthBcheckType, QStringLiteral("cbxMthBcheckType")));
    form->addRow(QStringLiteral("Baseline Check Value:"), addEdit(s.edtMthBcheckVal, QStringLiteral("edtMthBcheckVal"), false));
    form->addRow(QStringLiteral("Filter Factor (1-64)"), addEdit(s.edtMthFilter, QStringLiteral("edtMthFilter"), false));
    col[0]->addWidget(gbxMethod);
    // addList installs no key filter, but typing in the type list must pass through
    // MthTypeKeyPress. The list went straight into the form, so it is fetched again by its name.
    if (auto* type = qobject_cast<QComboBox*>(control(QStringLiteral("cbxMthType"))))
        type->installEventFilter(this);

    auto* gbxNotes = new QGroupBox(QStringLiteral("Setup Notes"), this);
    auto* notesLay = new QVBoxLayout(gbxNotes);
    notes_ = new QPlainTextEdit(gbxNotes);
    notes_->setObjectName(QStringLiteral("memMthNotes"));
    notesLay->addWidget(notes_);
    // textChanged fires for setPlainText as well, both from refresh() and from the correction
    // below; refreshing_ keeps either from being taken as typing.
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] {
        if (refreshing_)
            return;
        const QString text = notes_->toPlainText();
        const QString fitted = TMethodPageState::FitNotes(text);
        if (fitted != text) {
            // More than the record holds: the typed rest is refused.
            beep();
            refreshing_ = true;
            // setPlainText moves the caret to the start, so its place is saved first and limited
            // to the shortened text: a caret at 12 in notes cut to 10 characters ends up at 10.
            const int pos = std::min<int>(notes_->textCursor().position(), static_cast<int>(fitted.size()));
            notes_->setPlainText(fitted);
            QTextCursor c = notes_->textCursor();
            c.setPosition(pos);
            notes_->setTextCursor(c);
            refreshing_ = false;
        }
        // Stores the fitted text in both cases, so the state does not receive more than FitNotes
        // allows.
        state_.memMthNotes = fitted;
        state_.UserEdited();
    });
    settings_ << notes_;
    col[0]->addWidget(gbxNotes);

    // Column 1: periods, trap periods, pumps.
    gbxPeriod_ = new QGroupBox(QStringLiteral("Period Settings"), this);
    auto* pf = new QFormLayout(gbxPeriod_);
    pf->setVerticalSpacing(3);
    pf->addRow(QStringLiteral("Delay Time (sec)"), addSpin(s.speDelayTime, MthSpinId::Delay, QStringLiteral("speDelayTime")));
    pf->addRow(QStringLiteral("Analysis Time (sec)"),
               addSpin(s.speAnalysisTime, MthSpinId::Analysis, QStringLiteral("speAnalysisTime")));
    pf->addRow(QStringLiteral("RPE Time (sec)"), addSpin(s.speRPETime, MthSpinId::RPE, QStringLiteral("speRPETime")));
    col[1]->addWidget(gbxPeriod_);
    // The memory period is shown for every model, also where the periods are hidden.
    auto* gbxMemory = new QGroupBox(QStringLiteral("Memory Period"), this);
    auto* mf = new QFormLayout(gbxMemory);
    mf->addRow(QStringLiteral("Memory Time (sec)"), addSpin(s.speMemoryTime, MthSpinId::Memory, QStringLiteral("speMemoryTime")));
    col[1]->addWidget(gbxMemory);

    gbxCorvath_ = new QGroupBox(s.gbxCorvath.caption, this);
    auto* cf = new QFormLayout(gbxCorvath_);
    cf->setVerticalSpacing(3);
    cf->addRow(QStringLiteral("Flush Time (sec)"), addSpin(s.speFlushTime, MthSpinId::Flush, QStringLiteral("speFlushTime")));
    cf->addRow(QStringLiteral("Heat Time (sec)"), addSpin(s.speHeatTime, MthSpinId::Heat, QStringLiteral("speHeatTime")));
    cf->addRow(QStringLiteral("Cool Time (sec)"), addSpin(s.speCoolTime, MthSpinId::Cool, QStringLiteral("speCoolTime")));
    col[1]->addWidget(gbxCorvath_);

    gbxOrlak_ = new QGroupBox(s.gbxOrlak.caption, this);
    auto* of = new QFormLayout(gbxOrlak_);
    of->setVerticalSpacing(3);
    of->addRow(QStringLiteral("Delay (sec)"), addSpin(s.speOrlDelayTime, MthSpinId::OrlDelay, QStringLiteral("speOrlDelayTime")));
    of->addRow(QStringLiteral("Injections"),
               addSpin(s.speOrlInjectionCount, MthSpinId::OrlInjectionCount, QStringLiteral("speOrlInjectionCount")));
    of->addRow(QStringLiteral("Vaporisation (min)"),
               addSpin(s.speOrlVaporisationTime, MthSpinId::OrlVaporisation, QStringLiteral("speOrlVaporisationTime")));
    of->addRow(QStringLiteral("Flush (sec)"), addSpin(s.speOrlFlushTime, MthSpinId::OrlFlush, QStringLiteral("speOrlFlushTime")));
    of->addRow(QStringLiteral("Desorb (sec)"), addSpin(s.speOrlDesorbTime, MthSpinId::OrlDesorb, QStringLiteral("speOrlDesorbTime")));
    of->addRow(QStringLiteral("Cool (sec)"), addSpin(s.speOrlCoolTime, MthSpinId::OrlCool, QStringLiteral("speOrlCoolTime")));
    of->addRow(QStringLiteral("Inject (sec)"), addSpin(s.speOrlInjectTime, MthSpinId::OrlInject, QStringLiteral("speOrlInjectTime")));
    of->addRow(QStringLiteral("Reload (sec)"), addSpin(s.speOrlReloadTime, MthSpinId::OrlReload, QStringLiteral("speOrlReloadTime")));
    col[1]->addWidget(gbxOrlak_);

    gbxPump_ = new QGroupBox(s.gbxPumpSettings.caption, this);
    auto* pumpLay = new QHBoxLayout(gbxPump_);
    // The pump choices only select an item in their own list, whereas the element and over-range
    // groups go through handlers of the state.
    pumpLay->addWidget(addRadio(s.rgpPump1, QStringLiteral("Pump1"), QStringLiteral("rgpPump1"),
                                [this](int i) { state_.rgpPump1.selectRadio(i); }));
    pumpLay->addWidget(addRadio(s.rgpPump2, QStringLiteral("Pump2"), QStringLiteral("rgpPump2"),
                                [this](int i) { state_.rgpPump2.selectRadio(i); }));
    pumpLay->addWidget(addCheck(s.cbxValveFlush, QStringLiteral("Valve Flush"), QStringLiteral("cbxValveFlush")));
    col[1]->addWidget(gbxPump_);

    // Column 2: lamp currents and the general switches.
    gbxLamp_ = new QGroupBox(s.gbxLampSetting.caption, this);
    auto* lampLay = new QGridLayout(gbxLamp_);
    QGroupBox* elements = addRadio(s.rgpElements, QStringLiteral("Element"), QStringLiteral("rgpElements"),
                                   [this](int i) { state_.ElementClicked(i); });
    lampLay->addWidget(elements, 0, 0, 4, 1);
    // tag serves as the bar's place in the grid and as its number in TrackBarChanged. Each bar
    // takes two rows, the caption on 2 * tag and the bar with its label on the next: tag 1 uses
    // rows 2 and 3. The element group beside them spans all four rows. label is a reference to the
    // member pointer, which is how lblPrimary_ and lblBoost_ get set.
    auto makeBar = [&](int tag, int page, QLabel*& label, const QString& caption, const QString& name) {
        auto* bar = new QSlider(Qt::Horizontal, gbxLamp_);
        bar->setObjectName(name);
        bar->setRange(0, 255);
        bar->setPageStep(page);
        bar->setMinimumWidth(140);
        label = new QLabel(QStringLiteral("ma"), gbxLamp_);
        label->setMinimumWidth(56);
        lampLay->addWidget(new QLabel(caption, gbxLamp_), tag * 2, 1);
        lampLay->addWidget(bar, tag * 2 + 1, 1);
        lampLay->addWidget(label, tag * 2 + 1, 2);
        // The bar holds a plain position from 0 to 255; the text beside it comes from the state,
        // so a refresh must follow each move to update it.
        connect(bar, &QSlider::valueChanged, this, [this, tag](int v) {
            if (refreshing_)
                return;
            state_.TrackBarChanged(tag, v);
            state_.UserEdited();
            refresh();
        });
        settings_ << bar;
        return bar;
    };
    tbrPrimary_ = makeBar(0, 32, lblPrimary_, QStringLiteral("Primary (0 - 40 ma)"), QStringLiteral("tbrPrimary"));
    tbrBoost_ = makeBar(1, 21, lblBoost_, QStringLiteral("Boost (0 - 60 ma)"), QStringLiteral("tbrBoost"));
    col[2]->addWidget(gbxLamp_);

    auto* gbxOptions = new QGroupBox(QStringLiteral("Options"), this);
    auto* optLay = new QGridLayout(gbxOptions);
    optLay->setVerticalSpacing(2);
    optLay->addWidget(addCheck(s.cbxAutozero, QStringLiteral("Auto Zero"), QStringLiteral("cbxAutozero")), 0, 0, 1, 2);
    optLay->addWidget(addCheck(s.cbxAllowNegRes, QStringLiteral("Allow Negative Results"), QStringLiteral("cbxAllowNegRes")), 1, 0, 1, 2);
    optLay->addWidget(addCheck(s.cbxBlankSub, QStringLiteral("Blank Subtraction"), QStringLiteral("cbxBlankSub")), 2, 0, 1, 2);
    optLay->addWidget(addSpin(s.speWarmupPeriod, MthSpinId::WarmupPeriod, QStringLiteral("speWarmupPeriod")), 3, 0);
    optLay->addWidget(new QLabel(QStringLiteral("Minute(s) Warm-up Period"), gbxOptions), 3, 1);
    col[2]->addWidget(gbxOptions);

    auto* gbxIdle = new QGroupBox(QStringLiteral("Idle Actions"), this);
    auto* idleLay = new QGridLayout(gbxIdle);
    idleLay->setVerticalSpacing(2);
    idleLay->addWidget(addCheck(s.cbxIdle, QString(), QStringLiteral("cbxIdle")), 0, 0);
    idleLay->addWidget(new QLabel(QStringLiteral("Switch off if Idle after (minutes)"), gbxIdle), 0, 1);
    idleLay->addWidget(addSpin(s.speIdleAfter, MthSpinId::IdleAfter, QStringLiteral("speIdleAfter")), 0, 2);
    idleLay->addWidget(addCheck(s.cbxPump1Idle, QStringLiteral("Pump 1"), QStringLiteral("cbxPump1Idle")), 1, 0, 1, 2);
    idleLay->addWidget(addCheck(s.cbxPump2Idle, QStringLiteral("Pump 2"), QStringLiteral("cbxPump2Idle")), 2, 0, 1, 2);
    idleLay->addWidget(addCheck(s.cbxGas1Idle, QStringLiteral("Analysis Gas"), QStringLiteral("cbxGas1Idle")), 3, 0, 1, 2);
    idleLay->addWidget(addCheck(s.cbxGas2Idle, QStringLiteral("Dryer Gas"), QStringLiteral("cbxGas2Idle")), 1, 2);
    idleLay->addWidget(addCheck(s.cbxGas3Idle, QStringLiteral("Cooling Gas"), QStringLiteral("cbxGas3Idle")), 2, 2);
    idleLay->addWidget(addCheck(s.cbxPrimaryIdle, QStringLiteral("Primary + Boost Current"), QStringLiteral("cbxPrimaryIdle")), 3, 2);
    col[2]->addWidget(gbxIdle);

    // Column 3: over-range actions and autodilution.
    auto* gbxOvr = new QGroupBox(QStringLiteral("Over Range"), this);
    auto* ovrLay = new QGridLayout(gbxOvr);
    ovrLay->addWidget(addRadio(s.gbxOverRangeActions, QStringLiteral("Over Range Actions "),
                               QStringLiteral("gbxOverRangeActions"),
                               [this](int i) { state_.OverRangeActionClicked(i); }),
                      0, 0, 1, 2);
    // The three labels in this group are members because refresh() greys each of them by a flag of
    // its own in the state.
    lblWashPosition_ = new QLabel(QStringLiteral("Blank/Wash Sampler Position:"), gbxOvr);
    ovrLay->addWidget(lblWashPosition_, 1, 0);
    ovrLay->addWidget(addSpin(s.speWashPosition, MthSpinId::WashPosition, QStringLiteral("speWashPosition")), 1, 1);
    lblBlankRep_ = new QLabel(QStringLiteral("Repeat:"), gbxOvr);
    ovrLay->addWidget(lblBlankRep_, 2, 0);
    ovrLay->addWidget(addSpin(s.speBlankRep, MthSpinId::BlankRep, QStringLiteral("speBlankRep")), 2, 1);
    lblBlankPkHt_ = new QLabel(QStringLiteral("Blank Pk Height:"), gbxOvr);
    ovrLay->addWidget(lblBlankPkHt_, 3, 0);
    ovrLay->addWidget(addEdit(s.ebxBlankPkHt, QStringLiteral("ebxBlankPkHt"), false), 3, 1);
    col[3]->addWidget(gbxOvr);

    auto* gbxAuto = new QGroupBox(QStringLiteral("Autodilute"), this);
    auto* autoLay = new QGridLayout(gbxAuto);
    autoLay->addWidget(addCheck(s.cbxAutodilute, QStringLiteral("On Over Range"), QStringLiteral("cbxAutodilute")), 0, 0, 1, 3);
    autoLay->addWidget(addSpin(s.speAboveTopStd, MthSpinId::AboveTopStd, QStringLiteral("speAboveTopStd")), 1, 0);
    autoLay->addWidget(new QLabel(QStringLiteral("%"), gbxAuto), 1, 1);
    autoLay->addWidget(new QLabel(QStringLiteral("Above top standard"), gbxAuto), 1, 2);
    col[3]->addWidget(gbxAuto);
    col[0]->setStretch(1, 1); // the notes take the height left
    // Starts at 1 because the notes already fill column 0; the other columns need an empty stretch
    // at the end to keep their groups at the top.
    for (int i = 1; i < 4; ++i)
        col[i]->addStretch(1);
}

// Finds a widget at any depth by its object name, or returns null. For a spin box this gives the
// box itself, not its inner line edit.
QWidget* TMethodPage::control(const QString& name) const { return findChild<QWidget*>(name); }

// Lets the state judge a key before the widget handles it; true means the key is used up. The
// widget's present text is copied into the state first, so the verdict rests on what is on screen.
// An accepted key is then inserted by Qt, and textEdited brings the new text to the state.
bool TMethodPage::filterKey(QObject* watched, QChar ch) {
    KeyVerdict v = KeyVerdict::Accept;
    TMethodPageState& s = state_;
    const QVariant spinId = watched->property("spinId");
    if (spinId.isValid()) {
        const auto id = static_cast<MthSpinId>(spinId.toInt());
        s.Spin(id).text = static_cast<QLineEdit*>(watched)->text();
        v = s.SpinKeyPress(id, ch);
    } else if (watched->objectName() == QLatin1String("edtMthBcheckVal")) {
        s.edtMthBcheckVal.text = static_cast<QLineEdit*>(watched)->text();
        v = s.BcheckValKeyPress(ch);
    } else if (watched->objectName() == QLatin1String("edtMthFilter")) {
        s.edtMthFilter.text = static_cast<QLineEdit*>(watched)->text();
        v = s.FilterKeyPress(ch);
    } else if (watched->objectName() == QLatin1String("ebxBlankPkHt")) {
        s.ebxBlankPkHt.text = static_cast<QLineEdit*>(watched)->text();
        v = s.BlankPkHtKeyPress(ch);
    } else if (watched->objectName() == QLatin1String("cbxMthType")) {
        v = s.MthTypeKeyPress(ch);
    } else if (watched->objectName() == QLatin1String("ebxMthTitle")) {
        // The title has no verdict: the state is told of the key, v stays Accept, and the
        // character is typed as usual.
        s.TitleKeyDown();
    }
    switch (v) {
    case KeyVerdict::Accept:
        return false;
    // Both beeping verdicts fall through to the silent ones. In all four cases Qt does not get the
    // key, and the refresh shows the field as the state now has it, which matters when the state
    // replaced the text.
    case KeyVerdict::RefuseBeep:
    case KeyVerdict::ReplacedBeep:
        beep();
        [[fallthrough]];
    case KeyVerdict::Replaced:
    case KeyVerdict::Refuse:
        refresh();
        return true;
    }
    return false;
}

// Passes on only Backspace, as character 8, and printable characters. Arrow keys, Tab and the like
// give no ch and go to the widget untouched.
bool TMethodPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        QChar ch;
        if (k->key() == Qt::Key_Backspace)
            ch = QChar(0x08);
        else if (!k->text().isEmpty() && k->text()[0].isPrint())
            ch = k->text()[0];
        if (!ch.isNull())
            return filterKey(watched, ch);
    } else if (event->type() == QEvent::FocusOut) {
        // Leaving one of these fields runs the state's exit check, and the refresh shows its
        // result. Baseline value and filter factor share one check. Spin boxes are not handled
        // here, as their exit comes from editingFinished.
        const QString name = watched->objectName();
        if (name == QLatin1String("edtMthBcheckVal") || name == QLatin1String("edtMthFilter")) {
            state_.BcheckFilterExit();
            refresh();
        } else if (name == QLatin1String("ebxBlankPkHt")) {
            state_.BlankPkHtExit();
            refresh();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Copies the whole state into the widgets. A call that arrives while one is running returns at
// once, since the setters below emit signals that could lead back here.
void TMethodPage::refresh() {
    if (refreshing_)
        return;
    refreshing_ = true;
    const TMethodPageState& s = state_;
    const bool editable = s.SettingsEditable();
    for (const SpinBind& b : spins_) {
        // The range comes before the value, because a spin box forces its value into the current
        // range. The upper end is never below the lower: a minimum of 5 with a maximum of 0 gives
        // 5 to 5.
        b.w->setRange(b.s->minValue, std::max(b.s->minValue, b.s->maxValue));
        // A spin box has no empty value, so an empty field is shown by clearing the line edit
        // alone.
        if (b.s->text.isEmpty())
            editOf(b.w)->setText(QString());
        else if (editOf(b.w)->text() != b.s->text) {
            // setValue rewrites the text of the box, so the state's own text is put in afterwards;
            // the other way round it would be lost. When the text already matches, neither is
            // touched and the caret stays where it is.
            b.w->setValue(b.s->value());
            editOf(b.w)->setText(b.s->text);
        }
        b.w->setEnabled(editable && b.s->enabled);
    }
    for (const CheckBind& b : checks_) {
        b.w->setChecked(b.s->checked);
        b.w->setEnabled(editable && b.s->enabled);
    }
    for (const ListBind& b : lists_) {
        QStringList items;
        for (int i = 0; i < b.w->count(); ++i)
            items << b.w->itemText(i);
        // The list is refilled only when its items differ. The index is set after that, because
        // clear and addItems change the current item themselves.
        if (items != b.s->items) {
            b.w->clear();
            b.w->addItems(b.s->items);
        }
        b.w->setCurrentIndex(b.s->itemIndex);
        b.w->setEnabled(editable && b.s->enabled);
    }
    for (const EditBind& b : edits_) {
        // setText moves the caret to the end, so it is skipped for equal text; otherwise a refresh
        // during typing would throw the user out of the middle of a word.
        if (b.w->text() != b.s->text)
            b.w->setText(b.s->text);
        if (!b.w->isReadOnly())
            b.w->setEnabled(editable && b.s->enabled);
    }
    for (const RadioBind& b : radios_) {
        if (QAbstractButton* btn = b.group->button(b.s->itemIndex)) {
            btn->setChecked(true);
        } else if (QAbstractButton* checked = b.group->checkedButton()) {
            // An exclusive group does not let its checked button be unchecked. When itemIndex
            // matches no button, as with -1, exclusivity is lifted for the moment it takes to
            // clear the old choice.
            b.group->setExclusive(false);
            checked->setChecked(false);
            b.group->setExclusive(true);
        }
        b.box->setEnabled(editable && b.s->enabled);
    }
    // Setting the text resets the caret and the undo history, so this is done only when the notes
    // really differ.
    if (notes_->toPlainText() != s.memMthNotes)
        notes_->setPlainText(s.memMthNotes);
    // Read-only rather than disabled, so that locked notes can still be scrolled and copied.
    notes_->setReadOnly(!editable);

    tbrPrimary_->setValue(s.tbrPrimary.position);
    tbrPrimary_->setToolTip(s.tbrPrimary.hint);
    tbrBoost_->setValue(s.tbrBoost.position);
    tbrBoost_->setToolTip(s.tbrBoost.hint);
    tbrPrimary_->setEnabled(editable);
    tbrBoost_->setEnabled(editable);
    lblPrimary_->setText(s.lblPrimary);
    lblBoost_->setText(s.lblBoost);
    lblWashPosition_->setEnabled(s.lblWashPosition);
    lblBlankPkHt_->setEnabled(s.lblBlankPkHt);
    lblBlankRep_->setEnabled(s.lblBlankRep);

    // This title follows the state on each refresh; the other groups keep the caption they were
    // built with.
    gbxCorvath_->setTitle(s.gbxCorvath.caption);
    gbxCorvath_->setVisible(s.gbxCorvath.visible);
    gbxOrlak_->setVisible(s.gbxOrlak.visible);
    gbxLamp_->setVisible(s.gbxLampSetting.visible);
    gbxPeriod_->setVisible(s.gbxPeriod.visible);
    gbxPump_->setVisible(s.gbxPumpSettings.visible);

    actUseAsOstrel_->setVisible(s.cbxUseAsOstrel.visible);
    useAsOstrel_->setChecked(s.cbxUseAsOstrel.checked);
    useAsOstrel_->setEnabled(editable && s.cbxUseAsOstrel.enabled);

    // The history list is rebuilt each time and follows its own enabled flag, not editable, so
    // entries can be viewed while the settings are locked.
    history_->clear();
    history_->addItems(s.cbxMthLibrary.items);
    history_->setCurrentIndex(s.cbxMthLibrary.itemIndex);
    history_->setEnabled(s.cbxMthLibrary.enabled);
    // Save and Save As need both the page's own switch and the state's consent; Load is not
    // affected.
    actSave_->setVisible(ownSaveButtons_ && s.SaveButtonsVisible());
    actSaveAs_->setVisible(ownSaveButtons_ && s.SaveButtonsVisible());
    // Must be reached on every run: a return added above that skips it would turn later refreshes
    // into no-ops and make the guarded handlers ignore the user.
    refreshing_ = false;
}

} // namespace tav
