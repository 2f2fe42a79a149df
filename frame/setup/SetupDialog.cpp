/*
 * Edits the instrument, autosampler and dilutor settings of one slot. The constructor builds the
 * widgets and fills them from the slot's section of Tavorine.ini; of the record passed in it uses
 * the slot number. Choosing a sampler resets the dependent lists in ApplySamplerModel, and
 * ApplyRules decides which fields are enabled. OK checks the ports, copies the widgets into the
 * dialog's own record, writes the ini section and closes, and ShowSetupDlg then hands that record
 * to the caller.
 */
#include "frame/setup/SetupDialog.h"

#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/Texts.h"
#include "platform/serial/ComPorts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tav {

namespace {
const QStringList kRackSizes{QStringLiteral("21"), QStringLiteral("24"), QStringLiteral("40"), QStringLiteral("60"),
                             QStringLiteral("90")};

// The models with syringe, probe speed and wash pump settings; several rules below treat them as
// one family.
bool is44(const QString& s) {
    return s == QLatin1String("46.440") || s == QLatin1String("46.450") || s == QLatin1String("46.460");
}
bool isCetac(const QString& s) { return s == QLatin1String("CETAC"); }

// Both ends are included: range(1, 4) gives "1", "2", "3", "4".
QStringList range(int from, int to) {
    QStringList l;
    for (int i = from; i <= to; ++i)
        l << QString::number(i);
    return l;
}

// The index refers to the new list. Changing a box from code sends no activated signal, so a
// caller must run the dependent methods itself.
void setItems(QComboBox* c, const QStringList& items, int index) {
    c->clear();
    c->addItems(items);
    c->setCurrentIndex(index);
}

// A text that is not in the list gives index -1 and leaves the box without a choice, as with a
// stored port whose device is gone.
void selectText(QComboBox* c, const QString& text) { c->setCurrentIndex(c->findText(text)); }

// The default also covers the empty text of a box without a choice.
int toIntOr(const QString& s, int def) {
    bool ok = false;
    const int v = s.toInt(&ok);
    return ok ? v : def;
}
} // namespace

// The mask does two jobs: it selects the tray files to list and tells ApplySamplerModel which
// family of models it is dealing with. A text such as "None" has no mask.
QString TrayMaskOf(const QString& s) {
    if (s == QLatin1String("46.110") || s == QLatin1String("46.220"))
        return QStringLiteral("*.raa");
    if (s == QLatin1String("46.330"))
        return QStringLiteral("*.rla");
    if (isCetac(s))
        return QStringLiteral("*.cet");
    if (is44(s))
        return QStringLiteral("*.aim");
    return {};
}

QStringList AvailablePorts() {
    QStringList ports;
    // Only the existence of the device is tested and nothing is opened, so a port in use elsewhere
    // is listed too. Ports are offered as plain numbers, the form in which the ini file keeps
    // them.
    for (int n = 1; n <= 50; ++n)
        if (QFileInfo::exists(ComPorts::deviceFor(n)))
            ports << QString::number(n);
    return ports;
}

TfrmSetup::TfrmSetup(const TSetup& setup, const QStringList& ports, const QString& appDir, Dialogs& dialogs,
                     QWidget* parent)
    : QDialog(parent), Setup(setup), appDir_(appDir), dialogs_(dialogs), num(QString::number(setup.Number)) {
    setWindowTitle(QStringLiteral("Instrument & Autosampler %1 %2").arg(setup.Number).arg(strctSetup));
    // Ties each field to its label so that avail can grey both together.
    auto* labels = new QHash<QWidget*, QLabel*>;
    auto combo = [&](const QStringList& items, int index = 0) {
        auto* c = new QComboBox(this);
        c->addItems(items);
        // With an empty list, as when no port was found, nothing can be selected, and btnOkClick
        // later refuses the missing instrument port.
        c->setCurrentIndex(items.isEmpty() ? -1 : index);
        return c;
    };
    auto spin = [&](int lo, int hi, int v) {
        auto* s = new QSpinBox(this);
        s->setRange(lo, hi);
        s->setValue(v);
        return s;
    };
    cbxInstrument = combo({"Tavorine AA", "Tavorine Brandolin", "Tavorine Corvath", "Tavorine Ostrel", "Keldermont"});
    cbxInstrumentPort = combo(ports);
    cbxSamplertPort = combo(ports);
    cbxDilutorPort = combo(ports);
    cbxSampler = combo({"None", "46.110", "46.220", "46.330", "CETAC", "46.440", "46.450", "46.460"});
    cbxTray = combo({"None"});
    cbxUseRackDef = new QCheckBox(QStringLiteral("Use rack definition"), this);
    for (int i = 0; i < 9; ++i) {
        // Racks 0, 4 and 8 start with the single size 6. ApplySamplerModel replaces the lists of 0
        // and 4 to suit the model, while rack 8 keeps this one.
        const bool outer = i == 0 || i == 4 || i == 8;
        cmbRack[i] = combo(outer ? QStringList{"6"} : kRackSizes);
        cmbRack[i]->setObjectName(QStringLiteral("cmbRack%1").arg(i));
        lblRack[i] = new QLabel(QStringLiteral("Rack %1").arg(i), this);
        labels->insert(cmbRack[i], lblRack[i]);
    }
    edtZpos = spin(0, 160, 140);
    cbxProbeSpeed = combo({"Fast", "Medium", "Slow", "Septum"}, 1);
    cbxProbeSpeed->setToolTip(QStringLiteral("Default Medium"));
    cbxUseWashPump = new QCheckBox(QStringLiteral("Use Wash Pump"), this);
    cbxUseDilutor = new QCheckBox(QStringLiteral("Use dilutor"), this);
    cbxDilutorModel = combo({"Aim1300", "Aim1310", "Aim1310B", "A400D170"}, 1);
    // The second argument is an index, not a value: 9 selects the text "10" here, and 3 selects
    // "4" in the next line.
    cbxPrimingPos = combo(range(1, 10), 9);
    cbxDilutorRack = combo(range(1, 4), 3);
    cbxSyringeSize = combo({"5 ml", "10 ml", "25 ml", "50 ml"}, 1);
    cbxDiluentRack = combo({"4"});
    speSpeedA = spin(0, 1000, 50);
    speSpeedD = spin(0, 1000, 50);
    speDelay = spin(1, 60, 20);
    speDsampleVol = new QDoubleSpinBox(this);
    speDsampleVol->setRange(0.1, 10);
    speDsampleVol->setSingleStep(0.1);
    speDsampleVol->setDecimals(1);
    speDsampleVol->setValue(1.0);
    speDdiluentVol = spin(5, 100, 10);
    speExtraDilVol = spin(1, 5, 2);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Named as the members, so that a hand (a test's, a screen reader's) finds each field.
    const std::pair<QWidget*, const char*> names[] = {
        {cbxInstrument, "cbxInstrument"},     {cbxInstrumentPort, "cbxInstrumentPort"},
        {cbxSamplertPort, "cbxSamplertPort"}, {cbxDilutorPort, "cbxDilutorPort"},
        {cbxSampler, "cbxSampler"},           {cbxTray, "cbxTray"},
        {cbxUseRackDef, "cbxUseRackDef"},     {edtZpos, "edtZpos"},
        {cbxProbeSpeed, "cbxProbeSpeed"},     {cbxUseWashPump, "cbxUseWashPump"},
        {cbxUseDilutor, "cbxUseDilutor"},     {cbxDilutorModel, "cbxDilutorModel"},
        {cbxPrimingPos, "cbxPrimingPos"},     {cbxDilutorRack, "cbxDilutorRack"},
        {cbxSyringeSize, "cbxSyringeSize"},   {cbxDiluentRack, "cbxDiluentRack"},
        {speSpeedA, "speSpeedA"},             {speSpeedD, "speSpeedD"},
        {speDelay, "speDelay"},               {speDsampleVol, "speDsampleVol"},
        {speDdiluentVol, "speDdiluentVol"},   {speExtraDilVol, "speExtraDilVol"},
        {btnOk, "btnOk"},                     {btnCancel, "btnCancel"},
    };
    for (const auto& [w, name] : names)
        w->setObjectName(QLatin1String(name));

    // Places label, field and unit in columns c, c + 1 and c + 2. A unit thus needs a third
    // column: "sec" beside the sample delay takes column 2, and the dilutor group's right-hand
    // fields start at column 3.
    auto row = [&](QGridLayout* g, int r, int c, const QString& text, QWidget* w, const QString& unit = {}) {
        auto* l = new QLabel(text, this);
        labels->insert(w, l);
        g->addWidget(l, r, c);
        g->addWidget(w, r, c + 1);
        if (!unit.isEmpty())
            g->addWidget(new QLabel(unit, this), r, c + 2);
    };
    auto* gInst = new QGroupBox(QStringLiteral("Instrument"), this);
    auto* gi = new QGridLayout(gInst);
    row(gi, 0, 0, QStringLiteral("Type"), cbxInstrument);
    row(gi, 0, 2, QStringLiteral("COM Port"), cbxInstrumentPort);

    auto* gSamp = new QGroupBox(QStringLiteral("AutoSampler"), this);
    auto* gs = new QGridLayout(gSamp);
    row(gs, 0, 0, QStringLiteral("Model"), cbxSampler);
    row(gs, 0, 2, QStringLiteral("COM Port"), cbxSamplertPort);
    row(gs, 1, 0, QStringLiteral("Tray"), cbxTray);
    gs->addWidget(cbxUseRackDef, 1, 2, 1, 2);
    for (int i = 0; i < 9; ++i) {
        // Racks 0 to 4 fill the left pair of columns from row 2, racks 5 to 8 the right pair. Rack
        // 7, for example, lands in row 2 + 7 % 5 = 4 with its label in column 2.
        gs->addWidget(lblRack[i], 2 + i % 5, i < 5 ? 0 : 2);
        gs->addWidget(cmbRack[i], 2 + i % 5, i < 5 ? 1 : 3);
    }
    row(gs, 7, 0, QStringLiteral("Probe depth"), edtZpos);
    row(gs, 7, 2, QStringLiteral("Probe Speed"), cbxProbeSpeed);
    gs->addWidget(cbxUseWashPump, 8, 0, 1, 2);

    auto* gDil = new QGroupBox(QStringLiteral("Autodilutor"), this);
    auto* gd = new QGridLayout(gDil);
    gd->addWidget(cbxUseDilutor, 0, 0, 1, 2);
    row(gd, 1, 0, QStringLiteral("Model"), cbxDilutorModel);
    row(gd, 1, 3, QStringLiteral("COM Port"), cbxDilutorPort);
    row(gd, 2, 0, QStringLiteral("Priming position (Std)"), cbxPrimingPos);
    row(gd, 2, 3, QStringLiteral("Dilution rack #"), cbxDilutorRack);
    row(gd, 3, 0, QStringLiteral("Syringe size"), cbxSyringeSize);
    row(gd, 3, 3, QStringLiteral("Diluent rack #"), cbxDiluentRack);
    row(gd, 4, 0, QStringLiteral("Speed A"), speSpeedA);
    row(gd, 4, 3, QStringLiteral("Speed D"), speSpeedD);
    row(gd, 5, 0, QStringLiteral("Sample Delay"), speDelay, QStringLiteral("sec"));
    auto* gVol = new QGroupBox(QStringLiteral("Dilution"), gDil);
    auto* gv = new QGridLayout(gVol);
    row(gv, 0, 0, QStringLiteral("Sample volume"), speDsampleVol, QStringLiteral("ml"));
    row(gv, 1, 0, QStringLiteral("Total Dilution volume"), speDdiluentVol, QStringLiteral("ml"));
    row(gv, 2, 0, QStringLiteral("Flush Volume"), speExtraDilVol, QStringLiteral("ml"));
    gd->addWidget(gVol, 6, 0, 1, 6);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* main = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(gInst);
    left->addWidget(gSamp);
    top->addLayout(left);
    top->addWidget(gDil, 0, Qt::AlignTop);
    main->addLayout(top);
    main->addLayout(buttons);
    // Must be set before ReadSetupSection runs, because the rules applied there look up labels
    // through labels_.
    labels_ = labels;

    ReadSetupSection();

    // activated and clicked do not follow from setCurrentIndex or setChecked. Code that changes
    // these widgets has to call the matching method directly, as ReadSetupSection does.
    connect(cbxSampler, &QComboBox::activated, this, [this] { cbxSamplerChange(); });
    connect(cbxUseRackDef, &QCheckBox::clicked, this, [this] { cbxUseRackDefClick(); });
    connect(cbxUseDilutor, &QCheckBox::clicked, this, [this] { cbxUseDilutorClick(); });
    connect(cbxSyringeSize, &QComboBox::activated, this, [this] { cbxSyringeSizeChange(); });
    connect(cbxDilutorModel, &QComboBox::activated, this, [this] { cbxDilutorModelChange(); });
    for (QComboBox* c : {cbxInstrumentPort, cbxSamplertPort, cbxDilutorPort})
        connect(c, &QComboBox::activated, this, [this] { cbxInstrumentPortChange(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Only the map is freed here; the labels and fields in it are children of the dialog and go with
// it.
TfrmSetup::~TfrmSetup() { delete labels_; }

// Null for a widget entered without a label, such as the check boxes.
QLabel* TfrmSetup::labelOf(QWidget* w) const { return labels_->value(w); }

QString TfrmSetup::iniPath() const { return QDir(appDir_).filePath(QStringLiteral("Tavorine.ini")); }
QString TfrmSetup::samplerText() const { return cbxSampler->currentText(); }

void TfrmSetup::avail(QWidget* w, bool on) {
    w->setEnabled(on);
    // Switching a check box off also unticks it, so that later rules reading isChecked see it as
    // unused. Switching it on again does not bring the tick back.
    if (auto* b = qobject_cast<QCheckBox*>(w); b && !on)
        b->setChecked(false);
    if (QLabel* l = labelOf(w))
        l->setEnabled(on);
}

// Works from cause to effect: the sampler decides about the rack definition, that about the tray,
// the racks and the dilutor, and the dilutor about the syringe fields. The order matters, because
// avail may clear a tick that a later line reads.
void TfrmSetup::ApplyRules() {
    const QString s = samplerText();
    const bool chosen = cbxSampler->currentIndex() > 0;
    const bool cet = isCetac(s), a44 = is44(s);
    const bool fixedRacks = s == QLatin1String("46.450") || s == QLatin1String("46.460");
    avail(cbxSamplertPort, chosen);
    // These two models work with the rack definition only, so its box is ticked and locked.
    // setEnabled is called directly because avail with false would clear the tick again.
    if (fixedRacks) {
        cbxUseRackDef->setChecked(true);
        cbxUseRackDef->setEnabled(false);
    } else {
        avail(cbxUseRackDef, cet || a44);
    }
    const bool racks = (cet || a44) && cbxUseRackDef->isChecked();
    // A tray file and a rack definition exclude each other. A 46.330 has no rack definition, so
    // its tray can be chosen; a 46.450 has it locked on, so its tray is off.
    avail(cbxTray, chosen && !cbxUseRackDef->isChecked());
    for (int i = 0; i < 5; ++i)
        avail(cmbRack[i], racks);
    // Racks 5 to 8 are for the 46.460 alone.
    for (int i = 5; i < 9; ++i)
        avail(cmbRack[i], s == QLatin1String("46.460"));
    avail(edtZpos, racks);
    avail(cbxProbeSpeed, a44);
    avail(cbxUseWashPump, a44);
    // The dilutor needs the rack definition. When that is off, this call also clears the dilutor's
    // tick, and the next line then switches off everything that hangs on it.
    avail(cbxUseDilutor, racks);
    const bool dil = cbxUseDilutor->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{cbxPrimingPos, cbxDilutorRack, speDsampleVol, speDdiluentVol})
        avail(w, dil);
    // A CETAC sampler with a dilutor gets just the four fields above; the syringe and pump fields
    // need the 46.44x family as well.
    const bool dil44 = dil && a44;
    for (QWidget* w : std::initializer_list<QWidget*>{cbxSyringeSize, cbxDilutorModel, speSpeedA, speSpeedD, speExtraDilVol, speDelay})
        avail(w, dil44);
    avail(cbxDiluentRack, dil44 && cbxDilutorModel->currentText() == QLatin1String("Aim1300"));
    // The separate port belongs to the A400D170 alone. portClash and btnOkClick take the enabled
    // state of this box as the sign that such a port is needed.
    avail(cbxDilutorPort, dil44 && cbxDilutorModel->currentText() == QLatin1String("A400D170"));
}

// Resets the lists and defaults that depend on the model, applies the rules and lists the tray
// files. It runs after a new choice and also while the ini section is read, where the stored
// values are laid over these defaults afterwards.
void TfrmSetup::ApplySamplerModel(const QString& trayMask) {
    const QString s = samplerText();
    const bool aim = trayMask == QLatin1String("*.aim"), cet = trayMask == QLatin1String("*.cet");
    cbxUseRackDef->setEnabled(aim || cet);
    // The rack definition is on by default for both families. ReadSetupSection puts the stored
    // choice in its place where the box stays enabled.
    cbxUseRackDef->setChecked(aim || cet);
    if (cet) {
        setItems(cmbRack[0], {"10", "5"}, 0);
        setItems(cmbRack[4], kRackSizes, 0);
        setItems(cbxPrimingPos, range(1, 10), 9);
        setItems(cbxDilutorRack, range(1, 4), 3);
        cbxSyringeSize->setCurrentIndex(0);
        // Index 0 is "5 ml", so the sample volume is now limited to 5 and the total volume to 50.
        cbxSyringeSizeChange();
        edtZpos->setRange(0, 160);
        edtZpos->setToolTip(QStringLiteral("Set value between 0 - 160"));
        if (edtZpos->value() == 0 || edtZpos->value() > 160)
            edtZpos->setValue(160);
    } else if (aim) {
        if (s == QLatin1String("46.440")) {
            setItems(cmbRack[0], {"6"}, 0);
            setItems(cmbRack[4], {"6"}, 0);
        } else if (s == QLatin1String("46.450")) {
            setItems(cmbRack[0], {"5", "34"}, 0);
            setItems(cmbRack[4], kRackSizes, 0);
        } else {
            setItems(cmbRack[0], {"6"}, 0);
            setItems(cmbRack[4], kRackSizes, 0);
        }
        // These racks keep their lists; only the choice goes back to the first size.
        for (int i : {5, 6, 7, 8})
            cmbRack[i]->setCurrentIndex(0);
        // Positions count from 0 for this family, so index 6 selects "6"; in the next line index 2
        // selects "3".
        setItems(cbxPrimingPos, range(0, 6), 6);
        setItems(cbxDilutorRack, range(1, 3), 2);
        selectText(cbxSyringeSize, QStringLiteral("10 ml"));
        selectText(cbxDilutorModel, QStringLiteral("Aim1310"));
        // Selecting from code does not call this, so the limits are brought in line here: 10 ml
        // allows a sample of 10 and a total of 100.
        cbxSyringeSizeChange();
        edtZpos->setRange(0, 160);
        edtZpos->setToolTip(QStringLiteral("Set value between 0 - 160"));
        if (edtZpos->value() == 0)
            edtZpos->setValue(160);
        // ReadSetupSection lets -1 through as "no choice"; here it becomes index 1, "Medium".
        if (cbxProbeSpeed->currentIndex() < 0)
            cbxProbeSpeed->setCurrentIndex(1);
    }
    // Comes after the rack definition's tick is set, since the rules read it. For the 46.450 and
    // 46.460 this call also locks the box that was enabled above.
    ApplyRules();
    cbxTray->clear();
    const QStringList files =
        QDir(QDir(appDir_).filePath(QStringLiteral("TrayFiles"))).entryList({trayMask}, QDir::Files, QDir::Name);
    // Cuts the dot and the three letters of the ending, so "Lab.aim" is offered as "Lab". Each
    // mask has an ending of that length.
    for (const QString& f : files)
        cbxTray->addItem(f.left(f.size() - 4));
}

// The order of reading matters: the sampler comes first because ApplySamplerModel rebuilds the
// lists, and a stored choice can only be selected once its list is in place.
void TfrmSetup::ReadSetupSection() {
    reading_ = true;
    IniFile ini(iniPath());
    const QString sec = QStringLiteral("Setup") + num;
    const int inst = ini.ReadInteger(sec, QStringLiteral("Instrument"), 0);
    // A stored number outside the list leaves the box without a choice.
    cbxInstrument->setCurrentIndex(inst >= 0 && inst < cbxInstrument->count() ? inst : -1);
    selectText(cbxInstrumentPort, QString::number(ini.ReadInteger(sec, QStringLiteral("InstrumentPort"), 1)));
    selectText(cbxSampler, ini.ReadString(sec, QStringLiteral("Sampler"), QStringLiteral("None")));
    selectText(cbxSamplertPort, QString::number(ini.ReadInteger(sec, QStringLiteral("SamplerPort"), 1)));
    selectText(cbxDilutorPort, QString::number(ini.ReadInteger(sec, QStringLiteral("DilutorPort"), 1)));
    const QString s = samplerText();
    // A stored dilutor flag counts only for samplers that can have one.
    const bool useDil = ini.ReadBool(sec, QStringLiteral("UseDilutor"), false) && (isCetac(s) || is44(s));
    bool racksInUse = false;
    if (isCetac(s) || is44(s)) {
        // Without a stored entry, the rack definition counts as used for the 46.450 and 46.460 and
        // as unused for the others.
        racksInUse = ini.ReadBool(sec, QStringLiteral("RacksInUse"), s == QLatin1String("46.450") || s == QLatin1String("46.460"));
        edtZpos->setValue(ini.ReadInteger(sec, QStringLiteral("Zposition"), isCetac(s) ? 140 : 160));
    }
    if (is44(s)) {
        // Index -1 is kept as "no choice", and larger numbers are cut to 3, the last entry.
        cbxProbeSpeed->setCurrentIndex(qBound(-1, ini.ReadInteger(sec, QStringLiteral("ProbeSpeed"), 1), 3));
        cbxUseWashPump->setChecked(ini.ReadBool(sec, QStringLiteral("WashPumpInUse"), false));
    }
    if (cbxSampler->currentIndex() > 0) {
        ApplySamplerModel(TrayMaskOf(s));
        // The stored choice stands where the user may make it (CETAC, 46.440).
        if (cbxUseRackDef->isEnabled())
            cbxUseRackDef->setChecked(racksInUse);
    } else {
        setItems(cbxTray, {"None"}, 0);
    }
    cbxUseDilutor->setChecked(useDil);
    // The rules run again because both ticks may have changed since ApplySamplerModel. If the rack
    // definition is now off, a dilutor stored as in use is unticked here.
    ApplyRules();
    const QString racks = ini.ReadString(sec, QStringLiteral("Racks"), QString());
    if (!racks.isEmpty()) {
        // The sizes are stored in rack order, separated by commas: in "6,24,40,24,21" the third
        // item puts "40" into rack 2. Racks beyond the end of a short list keep the model's
        // default.
        const QStringList items = racks.split(u',');
        const QList<int> order = s == QLatin1String("46.460") ? QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8} : QList<int>{0, 1, 2, 3, 4};
        for (int i = 0; i < order.size() && i < items.size(); ++i)
            selectText(cmbRack[order[i]], items[i].trimmed());
    }
    selectText(cbxDilutorModel, ini.ReadString(sec, QStringLiteral("DilutorModel"), QStringLiteral("Aim1310")));
    selectText(cbxPrimingPos, ini.ReadString(sec, QStringLiteral("PrimingPos"), QStringLiteral("10")));
    selectText(cbxDilutorRack, ini.ReadString(sec, QStringLiteral("DilutorRack"), QStringLiteral("4")));
    selectText(cbxSyringeSize, ini.ReadString(sec, QStringLiteral("SyringeSize"), QStringLiteral("10 ml")));
    speSpeedA->setValue(ini.ReadInteger(sec, QStringLiteral("SyringeSpeedA"), 50));
    speSpeedD->setValue(ini.ReadInteger(sec, QStringLiteral("SyringeSpeedD"), 50));
    selectText(cbxDiluentRack, ini.ReadString(sec, QStringLiteral("DiluentRack"), QStringLiteral("4")));
    // Has to come before the volumes are set, because a spin box cuts a value to its limits. With
    // a 25 ml syringe a stored sample volume of 20 would otherwise be cut to the lower limit of
    // the default syringe.
    cbxSyringeSizeChange();
    speDsampleVol->setValue(ini.ReadFloat(sec, QStringLiteral("SampleVolume"), 1.0));
    speDdiluentVol->setValue(ini.ReadInteger(sec, QStringLiteral("DiluentVolume"), 10));
    // The tray list was filled by ApplySamplerModel, so a tray whose file is gone leaves the box
    // without a choice.
    selectText(cbxTray, ini.ReadString(sec, QStringLiteral("Tray"), QStringLiteral("None")));
    speDelay->setValue(ini.ReadInteger(sec, QStringLiteral("Delay"), 20));
    speExtraDilVol->setValue(ini.ReadInteger(sec, QStringLiteral("ExtraVol"), 2));
    // The dilutor model was selected after the last run of the rules, and the diluent rack and the
    // separate port depend on it.
    cbxDilutorModelChange();
    reading_ = false;
}

void TfrmSetup::cbxSamplerChange() {
    // Covers "None" at index 0 as well as a box without a choice at -1.
    if (cbxSampler->currentIndex() <= 0) {
        setItems(cbxTray, {"None"}, 0);
        for (QCheckBox* b : {cbxUseRackDef, cbxUseDilutor, cbxUseWashPump}) {
            b->setChecked(false);
            b->setEnabled(false);
        }
        // The ticks are cleared first, so the rules see neither racks nor dilutor and switch off
        // the fields that depend on them.
        ApplyRules();
        return;
    }
    ApplySamplerModel(TrayMaskOf(samplerText()));
    cbxTray->setCurrentIndex(cbxTray->count() >= 2 ? 1 : -1);
}

void TfrmSetup::cbxUseRackDefClick() { ApplyRules(); }
void TfrmSetup::cbxUseDilutorClick() { ApplyRules(); }
void TfrmSetup::cbxDilutorModelChange() { ApplyRules(); }

void TfrmSetup::cbxSyringeSizeChange() {
    // Belongs entry by entry to the items of cbxSyringeSize; a size added there needs its number
    // at the same place here.
    static const int sample[] = {5, 10, 25, 50};
    const int i = cbxSyringeSize->currentIndex();
    if (i < 0)
        return;
    // The total volume may be ten times the syringe size: 25 ml gives limits of 25 and 250.
    // Lowering a limit also cuts a larger value already entered.
    speDsampleVol->setMaximum(sample[i]);
    speDdiluentVol->setMaximum(sample[i] * 10);
}

// Tells the user when two devices share a port and returns true. Empty ports are not compared
// here; btnOkClick refuses a needed one that is empty before it calls this.
bool TfrmSetup::portClash() {
    const QString s = samplerText();
    // The 46.110 and 46.220 are not in this test, so they may be set to the instrument's port
    // without a warning.
    const bool own = s == QLatin1String("46.330") || isCetac(s) || is44(s);
    if (own && !cbxInstrumentPort->currentText().isEmpty() && cbxInstrumentPort->currentText() == cbxSamplertPort->currentText()) {
        dialogs_.messageDlg(strctInstrument + QStringLiteral(" / ") + s + u' ' + strctAutoSampler + u' ' + strcMessage82,
                            MsgType::Warning, {MsgResult::Ok});
        return true;
    }
    // The separate syringe pump needs a line of its own too.
    if (cbxDilutorPort->isEnabled() && !cbxDilutorPort->currentText().isEmpty()) {
        const QString d = cbxDilutorPort->currentText();
        const bool onInst = d == cbxInstrumentPort->currentText();
        // The sampler's port box keeps its text while disabled, so it is compared only when a
        // sampler is chosen.
        const bool onSamp = cbxSampler->currentIndex() > 0 && d == cbxSamplertPort->currentText();
        if (onInst || onSamp) {
            const QString other = onInst ? strctInstrument : s + u' ' + strctAutoSampler;
            dialogs_.messageDlg(other + QStringLiteral(" / ") + cbxDilutorModel->currentText() + u' ' + strcMessage82,
                                MsgType::Warning, {MsgResult::Ok});
            return true;
        }
    }
    return false;
}

// True when the chosen ports can stand. A clash is only reported: the choice is not put back, and
// btnOkClick tests it again.
bool TfrmSetup::cbxInstrumentPortChange() { return !portClash(); }

QString TfrmSetup::racksText() const {
    // The number and order of the racks must match what ReadSetupSection expects when it takes the
    // list apart.
    const int n = samplerText() == QLatin1String("46.460") ? 9 : 5;
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << cmbRack[i]->currentText();
    return l.join(u',');
}

// The checks come first and return before the record or the ini file is touched, so after a
// message the dialog stays open with the entries as they are.
void TfrmSetup::btnOkClick() {
    const bool sampler = cbxSampler->currentIndex() > 0;
    // ApplyRules enables this box only for a pump with a line of its own, so in other cases an
    // empty dilutor port is no obstacle.
    const bool pump = cbxDilutorPort->isEnabled();
    if (cbxInstrumentPort->currentText().isEmpty() || (sampler && cbxSamplertPort->currentText().isEmpty()) ||
        (pump && cbxDilutorPort->currentText().isEmpty())) {
        dialogs_.messageDlg(strcMessage100, MsgType::Error, {MsgResult::Ok});
        return;
    }
    if (portClash())
        return;
    const QString s = samplerText();
    TSetup& t = Setup;
    t.InstType = cbxInstrument->currentIndex();
    t.InstPort = toIntOr(cbxInstrumentPort->currentText(), 1);
    t.SampType = 0;
    t.RacksInUse = false;
    t.Racks.clear();
    const int types[] = {0, 1, 2, 3, 4, 5, 6, 7};
    // The position in cbxSampler is the number stored, so reordering its entries would change the
    // meaning of SampType. For example, "CETAC" is entry 4, and no choice counts as 0, "None".
    t.SampType = types[qMax(0, cbxSampler->currentIndex())];
    // For a sampler outside this group, and below for one outside the 46.44x family, the record
    // keeps the values it came with, apart from the rack fields cleared above.
    if (isCetac(s) || is44(s)) {
        t.RacksInUse = cbxUseRackDef->isChecked();
        t.Racks = racksText();
        t.PrimingPos = cbxPrimingPos->currentText();
        t.DilutorRack = cbxDilutorRack->currentText();
        // The rack number is used as an index into cmbRack: "3" stores the size chosen for rack 3.
        // A text that is no number becomes -1 and gives an empty tray.
        const int r = toIntOr(t.DilutorRack, -1);
        t.DilutorTray = r >= 0 && r < 9 ? cmbRack[r]->currentText() : QString();
        t.SampleVolume = float(speDsampleVol->value());
        t.DiluentVolume = speDdiluentVol->value();
        t.Zposition = edtZpos->value();
    }
    if (is44(s)) {
        t.SyringeSize = cbxSyringeSize->currentText();
        t.SyringeSpeedA = QString::number(speSpeedA->value());
        t.SyringeSpeedD = QString::number(speSpeedD->value());
        t.DiluentRack = cbxDiluentRack->currentText();
        t.DilutorModel = cbxDilutorModel->currentText();
        t.ProbeSpeed = cbxProbeSpeed->currentIndex();
        t.dilDelay = speDelay->value();
        t.extraVol = speExtraDilVol->value();
        t.WashPumpInUse = cbxUseWashPump->isChecked();
    }
    t.UseDilutor = (isCetac(s) || is44(s)) && cbxUseDilutor->isChecked();
    t.SampPort = toIntOr(cbxSamplertPort->currentText(), 2);
    t.TrayFile = cbxTray->currentText();
    // AuxPort is replaced only when this pump is in use; otherwise the record's earlier port
    // stays.
    if (t.UseDilutor && t.DilutorModel == QLatin1String("A400D170"))
        t.AuxPort = toIntOr(cbxDilutorPort->currentText(), t.AuxPort);
    // Needs the finished record, since the rack and dilutor flags and the rack list are written
    // from Setup and not from the widgets.
    WriteSetupSection();
    OkBtnPressed = true;
    accept();
}

// Stores many fields straight from their widgets, disabled ones included, so their values are
// there again when the sampler or dilutor is switched back on.
void TfrmSetup::WriteSetupSection() {
    IniFile ini(iniPath());
    const QString sec = QStringLiteral("Setup") + num;
    const QString s = samplerText();
    ini.WriteInteger(sec, QStringLiteral("Instrument"), cbxInstrument->currentIndex());
    ini.WriteInteger(sec, QStringLiteral("InstrumentPort"), toIntOr(cbxInstrumentPort->currentText(), 1));
    ini.WriteString(sec, QStringLiteral("Sampler"), s);
    bool portOk = false;
    const int sp = cbxSamplertPort->currentText().toInt(&portOk);
    // Without a sampler port chosen, both port entries stay as they were in the file.
    if (portOk) {
        ini.WriteInteger(sec, QStringLiteral("SamplerPort"), sp);
        ini.WriteInteger(sec, QStringLiteral("DilutorPort"), toIntOr(cbxDilutorPort->currentText(), 1));
    }
    ini.WriteString(sec, QStringLiteral("Tray"), cbxTray->currentText());
    ini.WriteBool(sec, QStringLiteral("RacksInUse"), Setup.RacksInUse);
    ini.WriteString(sec, QStringLiteral("Racks"), Setup.Racks);
    ini.WriteBool(sec, QStringLiteral("UseDilutor"), Setup.UseDilutor);
    ini.WriteString(sec, QStringLiteral("PrimingPos"), cbxPrimingPos->currentText());
    ini.WriteString(sec, QStringLiteral("DilutorRack"), cbxDilutorRack->currentText());
    const int r = toIntOr(cbxDilutorRack->currentText(), -1);
    ini.WriteString(sec, QStringLiteral("DilutorTray"), r >= 0 && r < 9 ? cmbRack[r]->currentText() : QString());
    ini.WriteString(sec, QStringLiteral("SyringeSize"), cbxSyringeSize->currentText());
    ini.WriteInteger(sec, QStringLiteral("SyringeSpeedA"), speSpeedA->value());
    ini.WriteInteger(sec, QStringLiteral("SyringeSpeedD"), speSpeedD->value());
    ini.WriteString(sec, QStringLiteral("DiluentRack"), cbxDiluentRack->currentText());
    ini.WriteString(sec, QStringLiteral("DilutorModel"), cbxDilutorModel->currentText());
    ini.WriteFloat(sec, QStringLiteral("SampleVolume"), speDsampleVol->value());
    ini.WriteInteger(sec, QStringLiteral("DiluentVolume"), speDdiluentVol->value());
    // The depth is written only while the rack definition is in use; otherwise an earlier value
    // stays in the section. The 46.44x entries below are kept in the same way for other samplers.
    if ((isCetac(s) || is44(s)) && cbxUseRackDef->isChecked())
        ini.WriteInteger(sec, QStringLiteral("Zposition"), edtZpos->value());
    if (is44(s)) {
        ini.WriteInteger(sec, QStringLiteral("ProbeSpeed"), cbxProbeSpeed->currentIndex());
        ini.WriteInteger(sec, QStringLiteral("Delay"), speDelay->value());
        ini.WriteInteger(sec, QStringLiteral("ExtraVol"), speExtraDilVol->value());
        ini.WriteBool(sec, QStringLiteral("WashPumpInUse"), cbxUseWashPump->isChecked());
    }
    // A failed write is reported but does not undo the OK: btnOkClick goes on to accept, and the
    // caller still gets the new settings.
    if (!ini.UpdateFile())
        dialogs_.messageDlg(ini.errorString(), MsgType::Error, {MsgResult::Ok});
}

bool ShowSetupDlg(TSetup& setup, const QString& appDir, Dialogs& dialogs, QWidget* parent) {
    TfrmSetup frm(setup, AvailablePorts(), appDir, dialogs, parent);
    frm.exec();
    // The dialog ends with this function, so its record is copied out first. After Cancel or the
    // window's X the caller's record stays unchanged.
    if (frm.OkBtnPressed)
        setup = frm.Setup;
    return frm.OkBtnPressed;
}

} // namespace tav
