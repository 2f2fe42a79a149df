/*
 * Drives an autosampler by hand, runs it through the positions of a tray, tells it which racks it
 * carries and dilutes into its pots. A click calls the driver ASampler1 while busy_ is raised, and
 * clicks that find busy_ raised are dropped; the driver's events then redraw the tray picture
 * AutoSampler1 and give the pressed button back. A run is a chain of single-wait timer ticks, each
 * moving to SampPos + 1 until Lastpos is passed. SetSamplerTray has to come before
 * ConfigureForModel, whose rack handling reads SamplerType. Before the first dilution the window
 * looks up which analyser's record belongs to this sampler, and refuses when the racks disagree
 * with it.
 */
#include "service/AutosamplerFrm.h"

#include "engine/prep/RunPots.h"
#include "frame/Settings.h"
#include "instruments/samplercontrol/ASamplerControl.h"
#include "platform/Dialogs.h"
#include "platform/Globals.h"
#include "platform/IniFile.h"
#include "platform/OwnFiles.h"
#include "platform/Paths.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/SerialTiming.h"
#include "service/InstrumentCatalog.h"
#include "service/SamplerAccess.h"
#include "service/TrayPositions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace tav::svc {

namespace sa = samplerAccess;

namespace {
// The models for which the window offers the dilutor and the wash pump, and for which the user
// cannot untick the rack definition.
bool is444x(int code) { return code == 46440 || code == 46450 || code == 46460; }
// Pots per rack. LoadRacksClick turns the chosen text into a number, so entries must stay plain
// integers; index 1, "24", is what the window preselects.
const QStringList kRackSizes{"21", "24", "40", "60", "90"};
} // namespace

// Finds the setup whose autosampler sits on the same device as port com and returns its number.
// With no match, several matches or unreadable settings it returns 0 and explains in why. The out
// pointers may be null; racks and tray are written only on a single match, so otherwise the
// caller's strings keep what they held.
int DilutorRecordSlot(const QString& dataFolder, int com, QString* why, QString* racks, QString* tray) {
    const QString folder = ShownName(QDir(dataFolder).absolutePath());
    const QString unrecorded = QStringLiteral(", so no record of what the dilutor put into this tray applies and the "
                                              "dilution is recorded nowhere.");
    // Ends each failing path alike: the reason plus the consequence for the record goes to why,
    // and the result is 0.
    auto none = [&](const QString& text) {
        if (why)
            *why = text + unrecorded;
        return 0;
    };
    // The same device, whatever number each program gives it: the
    // acquisition program's own device paths come from its settings.
    const auto device = [](const QString& path) {
        // Resolves symbolic links, so two names of one device compare equal. canonicalFilePath is
        // empty for a path that does not exist; the path itself is compared then.
        const QString real = QFileInfo(path).canonicalFilePath();
        return real.isEmpty() ? path : real;
    };
    const QString ours = device(ComPorts::deviceFor(com));
    const QString port = QStringLiteral("COM%1 (\"%2\")").arg(com).arg(ShownName(ours));
    TavorineSettings settings(dataFolder);
    QList<int> matches;
    QStringList layouts, trays;
    try {
        const IniFile ini(JoinPath(dataFolder, QStringLiteral("\\Tavorine.ini")));
        // Asked before anything is loaded, so the reason names the read error and no setup is
        // matched from a file that could not be read.
        if (ini.readFailed())
            return none(QStringLiteral("the settings of the data folder \"%1\" cannot be read (%2)")
                            .arg(folder, ShownName(ini.errorString())));
        settings.LoadSettings(ini);
        for (const TSetup& setup : settings.Setup) {
            if (setup.SampType == 0)
                continue;
            // A setup on port 3 reads the key COM3 of section Ports; without an entry there, this
            // program's own device for COM3 is taken.
            const QString mapped =
                ini.ReadString(QStringLiteral("Ports"), QStringLiteral("COM%1").arg(setup.SampPort), QString());
            if (device(mapped.isEmpty() ? ComPorts::deviceFor(setup.SampPort) : mapped) == ours) {
                matches << setup.Number;
                // The two lists run parallel to matches, and in each pair exactly one text is
                // filled: the racks of a racked setup, or else its tray file, with "None" standing
                // for a blank one. A non-empty tray is thus the sign of a setup without racks,
                // which NoRacksText relies on.
                const bool racked = setup.SampType >= 4 && setup.RacksInUse && !setup.Racks.trimmed().isEmpty();
                layouts << (racked ? setup.Racks : QString());
                trays << (racked ? QString() : setup.TrayFile.trimmed().isEmpty() ? QStringLiteral("None") : setup.TrayFile);
            }
        }
    } catch (const ForeignLinkError& e) {
        return none(QStringLiteral("the settings of the data folder \"%1\" cannot be read (%2)").arg(folder, e.text()));
    }
    // Two setups on one device leave open whose record applies, so a number is returned only when
    // a single one fits.
    if (matches.size() == 1) {
        if (racks)
            *racks = layouts[0];
        if (tray)
            *tray = trays[0];
        return matches[0];
    }
    if (matches.isEmpty())
        return none(QStringLiteral("no analyser set up in the data folder \"%1\" has its autosampler on %2")
                        .arg(folder, port));
    return none(QStringLiteral("both analysers set up in the data folder \"%1\" have their autosampler on %2")
                    .arg(folder, port));
}

// Gives the refusal to show, or an empty text when this check does not stand in the way. Empty
// input means a racked setup or no matching setup at all. "None", in any case of letters, gives
// "no racks and no tray file"; another name is quoted as the tray file.
QString NoRacksText(const QString& folderTray) {
    if (folderTray.isEmpty())
        return {};
    // The acquisition program numbers that tray's positions by its tray file,
    // this window by the racks: a number may be another pot in the record.
    const QString what = folderTray.trimmed().compare(QLatin1String("None"), Qt::CaseInsensitive) == 0
                             ? QStringLiteral("no racks and no tray file")
                             : QStringLiteral("the tray file \"%1\" instead of racks").arg(ShownName(folderTray));
    return QStringLiteral("The data folder's settings give this autosampler %1. The acquisition program's record of the "
                          "dilutor's positions numbers the pots by those settings, this window by the racks loaded "
                          "here, so a position may be another pot in the record: nothing is diluted. Set the analyser's "
                          "autosampler up with racks in the acquisition program, or start this program in another "
                          "folder (where no record applies, it asks before every pot).")
        .arg(what);
}

// Compares the settings' rack list with the driver's racks, position by position, and returns
// empty when they agree or the settings name none. Settings of "6,24,24,24,6" against loaded racks
// 6, 24, 40, 24, 6 differ at the third, so the text shows 6/24/24/24/6 and 6/24/40/24/6.
QString RacksDifferText(const QString& folderRacks, const TASampler& sampler, int samplerType) {
    if (folderRacks.trimmed().isEmpty())
        return {};
    // The same split as in LoadRacksClick: nine racks for a 46460, five for the others. Entries
    // beyond that count are not compared.
    const int count = samplerType == 46460 ? 9 : 5;
    const QStringList items = folderRacks.split(u',');
    QStringList want, loaded;
    const std::array<int, 9> counts = sampler.RackCounts();
    // Equal numbers are not enough: while the driver works without racks, the result is a
    // difference from the start.
    bool same = sampler.racksInUse();
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        // A missing or non-numeric entry leaves ok false, is shown as "?" and counts as different.
        // "6,24" on a five-rack model becomes 6/24/?/?/?.
        const int v = i < items.size() ? items[i].trimmed().toInt(&ok) : 0;
        want << (ok ? QString::number(v) : QStringLiteral("?"));
        loaded << QString::number(counts[size_t(i)]);
        same = same && ok && v == counts[size_t(i)];
    }
    if (same)
        return {};
    // A position number is a pot by the racks: others here would name another pot in the record.
    return QStringLiteral("The data folder's settings give this autosampler the racks %1; %2. A position would be "
                          "another pot here than in the acquisition program's record of the dilutor's positions, so "
                          "nothing is diluted. Set the racks to %1 and click Load Racks.")
        .arg(want.join(u'/'), sampler.racksInUse()
                                  ? QStringLiteral("the racks loaded here are %1").arg(loaded.join(u'/'))
                                  : QStringLiteral("no racks are loaded here"));
}

// Closing the window deletes it, so it must be created with new and not be used after close. The
// order inside matters: TrayFolder needs CurrentPath, and both the tray list and the tray picture
// exist only after BuildControls.
TAutosamplerFrm::TAutosamplerFrm(QWidget* parent, const QString& programFolder) : QWidget(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("QMK 46.330 Sampler Test Program"));
    folder_ = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    // Ends with a slash because TrayFolder appends the folder name directly. Tray files are looked
    // up here, while settings and pot records come from dataFolder_.
    CurrentPath = QDir(folder_).absolutePath() + u'/';
    dataFolder_ = AppDir();

    ASampler1 = new TASampler(this);
    ASampler1->OnSamplerAction = [this](QObject*, TSamplerActions a, bool ok, int pos) { SamplerAction(a, ok, pos); };
    ASampler1->OnSamplerError = [this](QObject*, TSamplerActions a, bool ok, int pos) { SamplerError(a, ok, pos); };
    Timer1 = new QTimer(this);
    // Matches the 10000 ms that sedtDelay starts with; GoToAllClick sets the interval again from
    // that control for each run.
    Timer1->setInterval(int(SerialTiming::scaledMs(10000)));
    connect(Timer1, &QTimer::timeout, this, &TAutosamplerFrm::TimerTick);

    BuildControls();
    RefillTrayList();
    sa::SetTrayShape(*AutoSampler1, QStringLiteral("rectangle"));
    // Racks 0, 4 and 8 offer a single size at this point, so index 0 is their 6; the others start
    // at 24. The first five then hold 6, 24, 24, 24 and 6.
    for (int i = 0; i < 9; ++i)
        cmbRack[i]->setCurrentIndex(i == 0 || i == 4 || i == 8 ? 0 : 1);
}

// The driver is a child object and is deleted by the base class destructor, after this class's own
// members are gone. Its handlers capture this, so they are detached first; an event during that
// teardown would otherwise reach a half-destroyed window.
TAutosamplerFrm::~TAutosamplerFrm() {
    Timer1->stop();
    ASampler1->OnSamplerAction = nullptr;
    ASampler1->OnSamplerError = nullptr;
}

// Creates the controls and then connects them. Spin boxes and combo boxes get their first values
// before their signals are connected, so nothing is sent to the driver while the window is being
// built; the dilutor's starting values go out when its box is ticked.
void TAutosamplerFrm::BuildControls() {
    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    root->addLayout(left);

    gbxCalibrate = new QGroupBox(QStringLiteral("Calibrate Sampler"), this);
    auto* cg = new QGridLayout(gbxCalibrate);
    btnWash = new QPushButton(QStringLiteral("Rinse Sation"), gbxCalibrate);
    BtnHome = new QPushButton(QStringLiteral("Home"), gbxCalibrate);
    btnSetGain = new QPushButton(QStringLiteral("Set Gain"), gbxCalibrate);
    btnSetOffset = new QPushButton(QStringLiteral("Set Offset"), gbxCalibrate);
    ProbeUp = new QToolButton(gbxCalibrate);
    ProbeUp->setArrowType(Qt::UpArrow);
    ProbeUp->setToolTip(QStringLiteral("Probe up"));
    ProbeDown = new QToolButton(gbxCalibrate);
    ProbeDown->setArrowType(Qt::DownArrow);
    ProbeDown->setToolTip(QStringLiteral("Probe down"));
    btnGoTo = new QPushButton(QStringLiteral("Go To Pos."), gbxCalibrate);
    SpinEdit1 = new QSpinBox(gbxCalibrate);
    // A provisional range: LoadTrayFile and LoadRacksClick set the maximum to the positions really
    // there.
    SpinEdit1->setRange(1, 142);
    SpinEdit1->setValue(1);
    btnInitialise = new QPushButton(QStringLiteral("Initialise"), gbxCalibrate);
    cg->addWidget(btnWash, 0, 0);
    cg->addWidget(BtnHome, 0, 1);
    cg->addWidget(btnSetGain, 1, 0);
    cg->addWidget(btnSetOffset, 1, 1);
    auto* arrows = new QHBoxLayout;
    arrows->addWidget(ProbeUp);
    arrows->addWidget(ProbeDown);
    cg->addLayout(arrows, 2, 0);
    cg->addWidget(btnInitialise, 2, 1);
    cg->addWidget(btnGoTo, 3, 0);
    cg->addWidget(SpinEdit1, 3, 1);
    left->addWidget(gbxCalibrate);

    gbxRun = new QGroupBox(QStringLiteral("Run Sequence"), this);
    auto* rg = new QGridLayout(gbxRun);
    rg->addWidget(new QLabel(QStringLiteral("Select Tray :"), gbxRun), 0, 0);
    cbxTray = new QComboBox(gbxRun);
    rg->addWidget(cbxTray, 0, 1);
    lblCounter = new QLabel(gbxRun);
    rg->addWidget(lblCounter, 1, 1);
    rg->addWidget(new QLabel(QStringLiteral("Delay (msec)"), gbxRun), 2, 0);
    sedtDelay = new QSpinBox(gbxRun);
    sedtDelay->setRange(1000, 60000);
    sedtDelay->setValue(10000);
    rg->addWidget(sedtDelay, 2, 1);
    btnGoToAll = new QPushButton(QStringLiteral("Go To All"), gbxRun);
    btnAbort = new QPushButton(QStringLiteral("Abort Run"), gbxRun);
    // Enabled for the length of a run: GoToAllClick switches it on, EndRun and AbortClick switch
    // it off.
    btnAbort->setEnabled(false);
    rg->addWidget(btnGoToAll, 3, 0);
    rg->addWidget(btnAbort, 3, 1);
    cbxContinuous = new QCheckBox(QStringLiteral("Repeat Run"), gbxRun);
    rg->addWidget(cbxContinuous, 4, 0, 1, 2);
    left->addWidget(gbxRun);

    btnWakeUp = new QPushButton(QStringLiteral("Wake up"), this);
    left->addWidget(btnWakeUp);
    cbxUseRackDef = new QCheckBox(QStringLiteral("Use Rack Definition"), this);
    // ConfigureForModel decides whether this box appears; the dilutor and wash pump boxes below
    // follow in UseRackDefClick.
    cbxUseRackDef->hide();
    left->addWidget(cbxUseRackDef);
    cbxUseDilutor = new QCheckBox(QStringLiteral("Use dilutor"), this);
    cbxUseDilutor->hide();
    left->addWidget(cbxUseDilutor);
    cbxUseWashPump = new QCheckBox(QStringLiteral("Use wash pump"), this);
    cbxUseWashPump->hide();
    left->addWidget(cbxUseWashPump);
    left->addStretch();

    // The drawing of the tray. Its name is easily confused with ASampler1, the driver: calls here
    // change the picture, calls there work the device.
    AutoSampler1 = new TAutoSampler(this);
    AutoSampler1->setFixedSize(AutoSampler1->size()); // the view lays out its own parts
    root->addWidget(AutoSampler1, 0, Qt::AlignTop);

    auto* right = new QVBoxLayout;
    root->addLayout(right);
    gbxRacks = new QGroupBox(QStringLiteral("Rack Definition"), this);
    auto* kg = new QGridLayout(gbxRacks);
    for (int i = 0; i < 9; ++i) {
        lblRack[i] = new QLabel(QStringLiteral("Rack %1").arg(i), gbxRacks);
        cmbRack[i] = new QComboBox(gbxRacks);
        cmbRack[i]->setObjectName(QStringLiteral("cmbRack%1").arg(i));
        // ConfigureForModel replaces the lists of racks 0 and 4 for some models, so the sizes here
        // are not final.
        cmbRack[i]->addItems(i == 0 || i == 4 || i == 8 ? QStringList{QStringLiteral("6")} : kRackSizes);
        kg->addWidget(lblRack[i], i, 0);
        kg->addWidget(cmbRack[i], i, 1);
        // Racks 5 to 8 are opened by ConfigureForModel for the nine-rack 46460 alone.
        // LoadRacksClick still reads their values on the other models, but leaves them out of the
        // sum.
        if (i >= 5) {
            lblRack[i]->setEnabled(false);
            cmbRack[i]->setEnabled(false);
        }
    }
    Button1 = new QPushButton(QStringLiteral("Load Racks"), gbxRacks);
    kg->addWidget(Button1, 9, 0, 1, 2);
    gbxRacks->hide();
    right->addWidget(gbxRacks);

    gbxDilutor = new QGroupBox(QStringLiteral("Autodilutor"), this);
    auto* dg = new QGridLayout(gbxDilutor);
    // Puts a caption and its control into one row. A caller that must grey the caption together
    // with the control passes keep and receives the label.
    auto addRow = [&](int row, const QString& text, QWidget* w, QLabel** keep = nullptr) {
        auto* l = new QLabel(text, gbxDilutor);
        dg->addWidget(l, row, 0);
        dg->addWidget(w, row, 1);
        if (keep)
            *keep = l;
    };
    cbxDilutorRack = new QComboBox(gbxDilutor);
    // The entries double as indices into cmbRack: choosing "2" makes the size selected for rack 2
    // the size of the dilution rack.
    cbxDilutorRack->addItems({"1", "2", "3"});
    addRow(0, QStringLiteral("Dilution rack #"), cbxDilutorRack);
    cbxPrimingPos = new QComboBox(gbxDilutor);
    cbxPrimingPos->addItems({"1", "2", "3", "4", "5", "6"});
    addRow(1, QStringLiteral("Priming position (Std)"), cbxPrimingPos);
    cbxSyringeSize = new QComboBox(gbxDilutor);
    cbxSyringeSize->setObjectName(QStringLiteral("cbxSyringeSize"));
    cbxSyringeSize->addItems({"5 ml", "10 ml", "25 ml", "50 ml"});
    addRow(2, QStringLiteral("Syringe size"), cbxSyringeSize, &lblSyringeSize);
    cbxDiluentRack = new QComboBox(gbxDilutor);
    cbxDiluentRack->addItems({"4"});
    addRow(3, QStringLiteral("Diluent rack #"), cbxDiluentRack, &lblDiluentRack);
    cbxDilutorModel = new QComboBox(gbxDilutor);
    cbxDilutorModel->setObjectName(QStringLiteral("cbxDilutorModel"));
    // The order is tied to the types table in DilutorModelChange, which goes by index, and the
    // text "Aim1300" is compared in the handler of cbxUseDilutor. A new model needs its place in
    // both lists.
    cbxDilutorModel->addItems({"Aim1300", "Aim1310", "Aim1310B", "MLE"});
    addRow(4, QStringLiteral("Model"), cbxDilutorModel, &lblDilutorModel);
    cbxAuxPort = new QComboBox(gbxDilutor);
    // Stays empty until the MLE model is chosen; DilutorModelChange fills it then.
    addRow(5, QStringLiteral("MLE port"), cbxAuxPort, &lblAuxPort);
    auto* dil = new QGroupBox(QStringLiteral("Dilution"), gbxDilutor);
    auto* dl = new QGridLayout(dil);
    speDsampleVol = new QDoubleSpinBox(dil);
    speDsampleVol->setRange(1, 10);
    speDsampleVol->setValue(1);
    speDdiluentVol = new QSpinBox(dil);
    speDdiluentVol->setRange(10, 100);
    speDdiluentVol->setSingleStep(10);
    speDdiluentVol->setValue(10);
    dl->addWidget(new QLabel(QStringLiteral("Sample volume"), dil), 0, 0);
    dl->addWidget(speDsampleVol, 0, 1);
    dl->addWidget(new QLabel(QStringLiteral("Total Dilution volume"), dil), 1, 0);
    dl->addWidget(speDdiluentVol, 1, 1);
    dg->addWidget(dil, 6, 0, 1, 2);
    btnPrime = new QPushButton(QStringLiteral("Prime"), gbxDilutor);
    btnDilute = new QPushButton(QStringLiteral("Dilute"), gbxDilutor);
    // Released by PrimeClick after a successful priming.
    btnDilute->setEnabled(false);
    dg->addWidget(btnPrime, 7, 0);
    dg->addWidget(btnDilute, 7, 1);
    gbxDilutor->hide();
    right->addWidget(gbxDilutor);

    gbxRelays = new QGroupBox(QStringLiteral("Relay Test"), this);
    auto* yl = new QHBoxLayout(gbxRelays);
    for (int i = 0; i < 4; ++i) {
        cbxRelay[i] = new QCheckBox(QString(QChar(u'A' + i)), gbxRelays);
        yl->addWidget(cbxRelay[i]);
        // The relay is addressed by letter: box C has i = 2 and writes relay 'c'. The clicked
        // signal comes from the user and not from setChecked, so code that sets the box would
        // switch nothing.
        connect(cbxRelay[i], &QCheckBox::clicked, this, [this, i](bool on) {
            ASampler1->Relay_Write(TRelay('a' + i), on ? 1 : 0);
        });
    }
    gbxRelays->hide();
    right->addWidget(gbxRelays);
    right->addStretch();
    // Holds the window at the size its layout asks for, so it grows and shrinks as groups are
    // shown or hidden and cannot be resized by hand.
    root->setSizeConstraint(QLayout::SetFixedSize);

    // Hand operations.
    connect(ProbeUp, &QToolButton::clicked, this, &TAutosamplerFrm::ProbeUpClick);
    connect(ProbeDown, &QToolButton::clicked, this, &TAutosamplerFrm::ProbeDownClick);
    // Keeps the one-command rule without Hand, since this button is not greyed and waits for no
    // event. The counter has to come down on the failing path too, or later commands would be
    // dropped as busy.
    connect(btnWakeUp, &QPushButton::clicked, this, [this] {
        if (busy())
            return;
        ++busy_;
        try {
            ASampler1->WakeUp();
        } catch (...) {
            --busy_;
            throw std::runtime_error(kComPortError);
        }
        --busy_;
    });
    connect(btnSetGain, &QPushButton::clicked, this, [this] {
        Hand(btnSetGain, nullptr, [this] {
            AutoSampler1->RaiseProbe();
            ASampler1->SetGain();
        });
    });
    // Made with the home move, so the driver answers with saGoHome, and that case gives this
    // button back on a 46330.
    connect(btnSetOffset, &QPushButton::clicked, this, [this] {
        Hand(btnSetOffset, nullptr, [this] {
            AutoSampler1->RaiseProbe();
            ASampler1->GoHome();
        });
    });
    connect(btnWash, &QPushButton::clicked, this, [this] {
        Hand(btnWash, nullptr, [this] {
            AutoSampler1->RaiseProbe();
            ASampler1->GoToWash();
        });
    });
    connect(BtnHome, &QPushButton::clicked, this, [this] {
        // HomeTest tells the saRaiseProbe case that a raise during this move belongs to a hand
        // command, so no pot is marked as sampled.
        Hand(BtnHome, &HomeTest, [this] {
            AutoSampler1->RaiseProbe();
            ASampler1->GoHome();
            AutoSampler1->DrawTray();
        });
    });
    connect(btnGoTo, &QPushButton::clicked, this, [this] {
        // A position beyond Lastpos sends nothing. No event follows then, and the closing step of
        // Hand gives the button back and clears GotoTest.
        Hand(btnGoTo, &GotoTest, [this] {
            AutoSampler1->RaiseProbe();
            const int p = SpinEdit1->value();
            if (p > Lastpos)
                return;
            ASampler1->MoveToPosition(p);
        });
    });
    connect(btnInitialise, &QPushButton::clicked, this, [this] {
        Hand(btnInitialise, nullptr, [this] {
            switch (SamplerType) {
            case 46330:
                // The home move follows only when the wake-up succeeded; without it Hand returns
                // the button.
                if (ASampler1->WakeUp())
                    ASampler1->GoHome();
                break;
            case 46440:
            case 46450:
            case 46460: ASampler1->Initialise(); break;
            default: ASampler1->GoHome(); break;
            }
        });
    });

    // Runs.
    connect(btnGoToAll, &QPushButton::clicked, this, &TAutosamplerFrm::GoToAllClick);
    connect(btnAbort, &QPushButton::clicked, this, &TAutosamplerFrm::AbortClick);
    connect(sedtDelay, &QSpinBox::valueChanged, this, [this](int ms) {
        Timer1->setInterval(int(SerialTiming::scaledMs(ms)));
        if (Timer1->isActive())
            Timer1->start();
    });
    // Reacts to a choice by the user and not to code that refills or clears the list. The names
    // were stored without their extension, so it is added back: "std" becomes "std.aim" on a
    // 46440. A bad file is reported here and the window carries on.
    connect(cbxTray, &QComboBox::textActivated, this, [this](const QString& name) {
        try {
            LoadTrayFile(TrayFolder() + u'/' + name + extention);
        } catch (const ETrayFileError& e) {
            Dialogs::current().messageDlg(e.text(), MsgType::Error, {MsgResult::Ok});
        }
    });

    // Racks and dilutor.
    connect(cbxUseRackDef, &QCheckBox::clicked, this, &TAutosamplerFrm::UseRackDefClick);
    connect(Button1, &QPushButton::clicked, this, &TAutosamplerFrm::LoadRacksClick);
    connect(cbxUseDilutor, &QCheckBox::clicked, this, [this](bool on) {
        gbxDilutor->setVisible(on);
        // Syringe size and model can be chosen on the 444x series only, and the diluent rack only
        // there with an Aim1300.
        const bool series = is444x(SamplerType);
        for (QWidget* w : std::initializer_list<QWidget*>{cbxSyringeSize, lblSyringeSize, cbxDilutorModel, lblDilutorModel})
            w->setEnabled(series);
        const bool diluentRack = series && cbxDilutorModel->currentText() == QLatin1String("Aim1300");
        cbxDiluentRack->setEnabled(diluentRack);
        lblDiluentRack->setEnabled(diluentRack);
        sa::SetUseDilutor(*ASampler1, on);
        // Both volumes go out on ticking and on unticking, as the driver has not been told the
        // values set while the window was built.
        ASampler1->SetSampleVolume(float(speDsampleVol->value()));
        ASampler1->SetDiluentVolume(speDdiluentVol->value());
        // The driver starts from what the group shows, chosen or not.
        if (on) {
            ASampler1->SetSyringeSize(cbxSyringeSize->currentText());
            sa::SetPrimingPos(*ASampler1, cbxPrimingPos->currentText());
            // The rack number is also the index of the size box: "1" passes on the text of
            // cmbRack[1]. An index outside 0 to 8 would send an empty size.
            const int n = cbxDilutorRack->currentText().toInt();
            sa::SetDilutorRack(*ASampler1, cbxDilutorRack->currentText(),
                               n >= 0 && n < 9 ? cmbRack[n]->currentText() : QString());
            sa::SetDiluentRack(*ASampler1, cbxDiluentRack->currentText());
            DilutorModelChange();
        }
    });
    connect(cbxDilutorModel, &QComboBox::currentIndexChanged, this, &TAutosamplerFrm::DilutorModelChange);
    // Choosing another port goes through the model change again, because that is where the port is
    // checked and handed to the driver.
    connect(cbxAuxPort, &QComboBox::textActivated, this, [this] { DilutorModelChange(); });
    // The tables run parallel to the entries: 25 ml is index 2 and allows 25 of sample and 250 in
    // total. Lowering a maximum clamps the value, and the clamped value reaches the driver through
    // its own signal: going from 20 of sample at 25 ml to 5 ml leaves 5, which in turn sets the
    // total to 50.
    connect(cbxSyringeSize, &QComboBox::currentIndexChanged, this, [this](int i) {
        static const int sampleMax[] = {5, 10, 25, 50};
        static const int diluentMax[] = {50, 100, 250, 500};
        if (i < 0 || i > 3)
            return;
        speDsampleVol->setMaximum(sampleMax[i]);
        speDdiluentVol->setMaximum(diluentMax[i]);
        ASampler1->SetSyringeSize(cbxSyringeSize->currentText());
    });
    // The total follows the sample at ten times its volume, cut to a whole number and limited by
    // the box's range: 2.5 gives 25, 1.25 gives 12. Changing the total does not alter the sample,
    // so another ratio is set by entering the sample first.
    connect(speDsampleVol, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        speDdiluentVol->setValue(int(v * 10));
        ASampler1->SetSampleVolume(float(v));
    });
    connect(speDdiluentVol, &QSpinBox::valueChanged, this, [this](int v) { ASampler1->SetDiluentVolume(v); });
    connect(cbxPrimingPos, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { sa::SetPrimingPos(*ASampler1, t); });
    connect(cbxDilutorRack, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        const int n = t.toInt();
        const QString tray = n >= 0 && n < 9 ? cmbRack[n]->currentText() : QString();
        sa::SetDilutorRack(*ASampler1, t, tray);
    });
    connect(cbxDiluentRack, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { sa::SetDiluentRack(*ASampler1, t); });
    connect(btnPrime, &QPushButton::clicked, this, &TAutosamplerFrm::PrimeClick);
    connect(btnDilute, &QPushButton::clicked, this, &TAutosamplerFrm::DiluteClick);
    connect(cbxUseWashPump, &QCheckBox::clicked, this, [this](bool on) { sa::SetWashPumpInUse(*ASampler1, on); });
}

// On a file system that tells upper from lower case these are different folders, so each spelling
// is tried and the first that exists wins. With none, the first spelling comes back although it
// does not exist; callers must allow for that.
QString TAutosamplerFrm::TrayFolder() const {
    for (const char* name : {"Trayfiles", "TrayFiles", "trayfiles"}) {
        const QString p = CurrentPath + QLatin1String(name);
        if (QDir(p).exists())
            return p;
    }
    return CurrentPath + QStringLiteral("Trayfiles");
}

void TAutosamplerFrm::RefillTrayList() {
    cbxTray->clear();
    const QDir dir(TrayFolder());
    if (!dir.exists())
        return;
    // Cuts the dot and three letters. The extensions set in SetSamplerTray all have that length; a
    // longer one would need this number changed.
    for (const QString& f : dir.entryList({QStringLiteral("*") + extention}, QDir::Files, QDir::Name))
        cbxTray->addItem(f.left(f.size() - 4));
    // A combo box selects its first entry when it is filled. Clearing that keeps the list from
    // naming a tray that has not been loaded.
    cbxTray->setCurrentIndex(-1);
}

// Adapts tray extension, picture and hand buttons to the model code. The buttons are all enabled
// first and then taken away by model, so nothing stays greyed from an earlier model. An unknown
// code keeps the previous extension and picture.
void TAutosamplerFrm::SetSamplerTray(int SType) {
    SamplerType = SType;
    for (QWidget* w : std::initializer_list<QWidget*>{btnWash, btnSetOffset, btnSetGain, btnWakeUp})
        w->setEnabled(true);
    switch (SType) {
    case 46220:
        extention = QStringLiteral(".raa");
        sa::SetTrayShape(*AutoSampler1, QStringLiteral("circle"));
        for (QWidget* w : std::initializer_list<QWidget*>{btnWash, btnSetOffset, btnSetGain, btnWakeUp})
            w->setEnabled(false);
        break;
    case 46330:
        extention = QStringLiteral(".rla");
        sa::SetTrayShape(*AutoSampler1, QStringLiteral("rectangle"));
        break;
    case 46440:
    case 46450:
    case 46460:
        extention = QStringLiteral(".aim");
        AutoSampler1->setSamplerType(SType == 46440 ? st46440 : SType == 46450 ? st46450 : st46460);
        sa::SetTrayShape(*AutoSampler1, QStringLiteral("rectangle"));
        for (QWidget* w : std::initializer_list<QWidget*>{btnSetOffset, btnSetGain, btnWakeUp})
            w->setEnabled(false);
        break;
    case 46670:
        extention = QStringLiteral(".cet");
        AutoSampler1->setSamplerType(stCetac);
        sa::SetTrayShape(*AutoSampler1, QStringLiteral("rectangle"));
        for (QWidget* w : std::initializer_list<QWidget*>{btnSetOffset, btnSetGain, btnWakeUp})
            w->setEnabled(false);
        break;
    default: break;
    }
    // Last, because the list is filtered by the extension chosen above.
    RefillTrayList();
}

// Sets up the rack and relay groups for the driver's model. UseRackDefClick reads SamplerType and
// not this argument, so SetSamplerTray must have been called with the matching code, or the
// dilutor and wash pump boxes stay hidden.
void TAutosamplerFrm::ConfigureForModel(TSamplerTypes type) {
    auto setItems = [](QComboBox* c, const QStringList& items, int sel) {
        c->clear();
        c->addItems(items);
        c->setCurrentIndex(sel);
    };
    switch (type) {
    case st46440:
    case st46450:
    case st46460:
        cbxUseRackDef->show();
        gbxRelays->show();
        // setChecked does not emit clicked, so the handler is called by hand. The box is then
        // locked: these models work with racks only.
        cbxUseRackDef->setChecked(true);
        UseRackDefClick();
        cbxUseRackDef->setEnabled(false);
        if (type == st46450) {
            // The first entry, 5, is preselected, and rack 4 gets the common sizes starting at 24.
            // A 46440 keeps the lists from BuildControls.
            setItems(cmbRack[0], {"5", "34"}, 0);
            setItems(cmbRack[4], kRackSizes, 1);
        } else if (type == st46460) {
            setItems(cmbRack[4], kRackSizes, 1);
            for (int i = 5; i < 9; ++i) {
                cmbRack[i]->setEnabled(true);
                lblRack[i]->setEnabled(true);
            }
        }
        break;
    case stCetac:
        // Racks stay a choice here: the box is shown but not ticked, so a tray file can be used
        // instead.
        cbxUseRackDef->show();
        setItems(cmbRack[0], {"10", "5"}, 0);
        setItems(cmbRack[4], kRackSizes, 1);
        break;
    default: cbxUseRackDef->hide(); break;
    }
    adjustSize();
}

// Makes a tray file the current tray. Record 0 is no pot: its Radius becomes LowPos, and pots are
// numbered from 1, so 61 records give positions 1 to 60. The file is read before any field
// changes; an ETrayFileError raised there leaves the earlier tray in place.
void TAutosamplerFrm::LoadTrayFile(const QString& FileName) {
    const std::vector<TXYZRec> recs = ReadTrayPositions(FileName);
    Records = int(recs.size());
    Lastpos = Records - 1;
    // A file holding record 0 alone gives Lastpos 0, below the lowest value of the spin box, hence
    // the floor of 1.
    SpinEdit1->setMaximum(std::max(1, Lastpos));
    LowPos = QString::number(recs[0].Radius);
    // LowPos fills index 0 so that the index of a text equals its position number.
    QStringList texts{LowPos};
    const TSamplerTypes type = ASampler1->SamplerType();
    for (int i = 1; i < Records; ++i)
        texts << PositionText(recs[size_t(i)], type, LowPos);
    sa::SetTrayPositions(*AutoSampler1, recs);
    sa::SetPositionTexts(*ASampler1, texts);
    AutoSampler1->DrawTray();
}

// ---- Hand operations -----------------------------------------------------------

void TAutosamplerFrm::Hand(QWidget* button, bool* flag, const std::function<void()>& call) {
    if (busy())
        return; // one command at a time
    button->setEnabled(false);
    // Set before the call, since the driver's events may arrive while it is still running.
    if (flag)
        *flag = true;
    ++busy_;
    try {
        call();
    } catch (...) {
        --busy_;
        button->setEnabled(true);
        if (flag)
            *flag = false;
        throw std::runtime_error(kComPortError);
    }
    // Lowered before the button is looked at. With a flag, the step below acts only while it is
    // still set; a cleared flag means an event has already dealt with the command.
    --busy_;
    // The driver ended without the event that gives the button back.
    if (!button->isEnabled() && (!flag || *flag)) {
        button->setEnabled(true);
        if (flag)
            *flag = false;
    }
}

// The level to raise to depends on the model, and RaiseAgain uses the same values, so the two
// switches must be changed together. ProbeTest serves both probe buttons, which works because Hand
// lets one command through at a time.
void TAutosamplerFrm::ProbeUpClick() {
    Hand(ProbeUp, &ProbeTest, [this] {
        switch (SamplerType) {
        case 46220: ASampler1->RaiseProbe(); break;
        case 46330: ASampler1->RaiseProbe(QStringLiteral("115")); break;
        default: ASampler1->RaiseProbe(QStringLiteral("0")); break;
        }
    });
}

void TAutosamplerFrm::ProbeDownClick() {
    Hand(ProbeDown, &ProbeTest, [this] {
        switch (SamplerType) {
        case 46220: ASampler1->LowerProbe(); break;
        // This model lowers to the level from record 0 of the loaded tray file; the others use a
        // fixed text or none.
        case 46330: ASampler1->LowerProbe(LowPos); break;
        case 46670: ASampler1->LowerProbe(QStringLiteral("140")); break;
        default: ASampler1->LowerProbe(QStringLiteral("155")); break;
        }
    });
}

// Lifts the probe again during a run. It calls the driver directly because Hand would drop the
// command while the move that led here still holds busy_.
void TAutosamplerFrm::RaiseAgain() {
    switch (SamplerType) {
    case 46220: ASampler1->RaiseProbe(); break;
    case 46330: ASampler1->RaiseProbe(QStringLiteral("115")); break;
    default: ASampler1->RaiseProbe(QStringLiteral("0")); break;
    }
}

// ---- Runs --------------------------------------------------------------------

void TAutosamplerFrm::SetRunControlsEnabled(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{gbxCalibrate, btnGoToAll, sedtDelay, gbxRacks, cbxTray})
        w->setEnabled(on);
    cbxUseRackDef->setEnabled(on && !is444x(SamplerType));
    // The tray list is usable only without racks: with the rack box ticked it stays greyed even
    // when the run ends.
    if (!cbxUseRackDef->isChecked() || !on)
        cbxTray->setEnabled(on && !cbxUseRackDef->isChecked());
}

// The common end of a run, after the last position, a driver error or a failed move. Clearing
// GotoAllTest is what keeps GoToAllClick and TimerTick from starting the timer again on their way
// out.
void TAutosamplerFrm::EndRun() {
    Timer1->stop();
    GotoAllTest = false;
    SetRunControlsEnabled(true);
    btnAbort->setEnabled(false);
}

// The counterpart of Hand for a run, with no button to give back. A failed call ends the run
// before the error goes on, so the controls are free when it is shown.
void TAutosamplerFrm::MoveTo(int p) {
    ++busy_;
    try {
        ASampler1->MoveToPosition(p);
    } catch (...) {
        --busy_;
        EndRun();
        throw std::runtime_error(kComPortError);
    }
    --busy_;
}

// Moves on, or handles the end of the tray. With Lastpos 84, the tick after pot 84 asks for 85:
// with Repeat Run ticked the counter goes up by one and the move is to 1, otherwise the run ends.
void TAutosamplerFrm::GoToPosition(int p) {
    if (busy())
        return;
    if (p > Lastpos) {
        if (cbxContinuous->isChecked()) {
            ++Counter;
            lblCounter->setText(QString::number(Counter));
            MoveTo(1);
        } else {
            EndRun();
        }
        return;
    }
    MoveTo(p);
}

// Starts a run at position 1. GotoAllTest is set before the first move so that an error event
// during it can end the run; the flag is then looked at again, and the timer starts only if the
// run is still alive. With nothing loaded (Lastpos 0) and no repeat, it ends at once.
void TAutosamplerFrm::GoToAllClick() {
    if (busy() || GotoAllTest)
        return;
    GotoAllTest = true;
    btnAbort->setEnabled(true);
    SetRunControlsEnabled(false);
    Counter = 0;
    lblCounter->clear();
    Timer1->setInterval(int(SerialTiming::scaledMs(sedtDelay->value())));
    GoToPosition(1);
    if (GotoAllTest)
        Timer1->start();
}

void TAutosamplerFrm::TimerTick() {
    // The timer runs only between moves, so the next move starts the whole
    // delay after the one before has ended (a change of the delay during a
    // move applies to the wait after it).
    Timer1->stop();
    if (!GotoAllTest)
        return;
    // SampPos is the position of the driver's last good event. While another command is under way
    // no move is made, and the same position is tried after a further full delay.
    if (!busy())
        GoToPosition(SampPos + 1);
    if (GotoAllTest)
        Timer1->start();
}

// Ends the run first and rinses afterwards, so neither a tick nor a late event can continue the
// sequence. The run controls are freed on the failing path as well.
void TAutosamplerFrm::AbortClick() {
    Timer1->stop();
    GotoAllTest = false;
    btnAbort->setEnabled(false);
    Counter = 0;
    lblCounter->clear();
    try {
        // gbxCalibrate is still greyed here, so btnWash reports itself disabled whatever its own
        // state. Enabling it inside Hand shows only once the group is freed below.
        Hand(btnWash, nullptr, [this] {
            AutoSampler1->RaiseProbe();
            ASampler1->GoToWash();
        });
    } catch (...) {
        SetRunControlsEnabled(true);
        // Hand has enabled the button while handling the failure; a 46220 has it greyed, as
        // SetSamplerTray sets it.
        btnWash->setEnabled(SamplerType != 46220);
        throw;
    }
    SetRunControlsEnabled(true);
}

// ---- Driver events -----------------------------------------------------------

void TAutosamplerFrm::TrayToPot(int p, TPotStatus status) {
    AutoSampler1->setPotStatus(status);
    try {
        AutoSampler1->GoToPot(p);
    } catch (const std::out_of_range&) {
        // A position the drawing does not have: nothing to draw.
    }
}

// Handles the driver's successful steps: redraws, gives back the button of a hand command, or
// carries a run on. In a run, the move marks the pot as being sampled, the lowered probe is raised
// again, and the raised probe marks the pot as sampled; the timer then brings the next position.
void TAutosamplerFrm::SamplerAction(TSamplerActions a, bool ok, int pos) {
    if (!ok) {
        // A reported failure is handled as one, whichever event carries it.
        SamplerError(a, ok, pos);
        return;
    }
    // Kept for TimerTick, which adds one. A failed step returns before this, so its position is
    // not taken over.
    SampPos = pos;
    switch (a) {
    case saLowerProbe:
        AutoSampler1->LowerProbe();
        // The flags tell who asked: Probe down and Go To Pos. leave the probe down, while with
        // neither set it is a run, which raises the probe at once.
        if (ProbeTest) {
            ProbeTest = false;
            ProbeDown->setEnabled(true);
        } else if (GotoTest) {
            GotoTest = false;
            btnGoTo->setEnabled(true);
        } else {
            RaiseAgain();
        }
        break;
    case saRaiseProbe:
        AutoSampler1->RaiseProbe();
        // A raise by hand or on the way home must not colour a pot. BtnHome is given back later,
        // by saGoHome.
        if (ProbeTest || HomeTest) {
            ProbeTest = HomeTest = false;
            ProbeUp->setEnabled(true);
        } else {
            TrayToPot(pos, potSampled);
        }
        break;
    case saGoHome:
        // Home, Initialise and Set Offset can all end in this event, which does not say which was
        // pressed, so each is given back. Set Offset is greyed on other models and must stay so.
        if (SamplerType == 46330)
            btnSetOffset->setEnabled(true);
        HomeTest = false;
        BtnHome->setEnabled(true);
        btnInitialise->setEnabled(true);
        break;
    case saMoveToPosition: TrayToPot(pos, potBeingSampled); break;
    case saGoToWash:
        AutoSampler1->GoToWash();
        AutoSampler1->LowerProbe();
        btnWash->setEnabled(true);
        break;
    case saSetGain:
        AutoSampler1->LowerProbe();
        btnSetGain->setEnabled(true);
        break;
    // A driver may report move and lowering as one step; this does the work of saMoveToPosition
    // and saLowerProbe together.
    case saMove_n_LowerProbe:
        TrayToPot(pos, potBeingSampled);
        AutoSampler1->LowerProbe();
        if (ProbeTest) {
            ProbeTest = false;
            ProbeDown->setEnabled(true);
        } else if (GotoTest) {
            GotoTest = false;
            btnGoTo->setEnabled(true);
        } else {
            ASampler1->RaiseProbe(QStringLiteral("0"));
        }
        break;
    default: break;
    }
}

// Gives back the button that the failed step was started from, as no further event will do it.
// Drawing and SampPos stay as they were, and a run ends whatever step failed.
void TAutosamplerFrm::SamplerError(TSamplerActions a, bool, int) {
    switch (a) {
    case saLowerProbe:
        if (ProbeTest) {
            ProbeTest = false;
            ProbeDown->setEnabled(true);
        } else if (GotoTest) {
            GotoTest = false;
            btnGoTo->setEnabled(true);
        }
        break;
    case saRaiseProbe:
        if (ProbeTest || HomeTest) {
            ProbeTest = HomeTest = false;
            ProbeUp->setEnabled(true);
        }
        break;
    case saGoHome:
        HomeTest = false;
        BtnHome->setEnabled(true);
        btnInitialise->setEnabled(true);
        if (SamplerType == 46330)
            btnSetOffset->setEnabled(true);
        break;
    case saMoveToPosition:
    case saMove_n_LowerProbe:
        // After a failed move no lowering follows, and that is where GotoTest is cleared when all
        // goes well.
        if (GotoTest) {
            GotoTest = false;
            btnGoTo->setEnabled(true);
        }
        break;
    case saGoToWash: btnWash->setEnabled(true); break;
    case saSetGain: btnSetGain->setEnabled(true); break;
    default: break;
    }
    // Any error ends a run completely.
    if (GotoAllTest)
        EndRun();
    Timer1->stop();
}

// ---- Racks and dilutor -------------------------------------------------------

void TAutosamplerFrm::UseRackDefClick() {
    const bool on = cbxUseRackDef->isChecked();
    gbxRacks->setVisible(on);
    cbxTray->setCurrentIndex(-1);
    cbxTray->setEnabled(!on);
    AutoSampler1->ClearTray();
    sa::SetRacksInUse(*ASampler1, on);
    const bool extras = on && is444x(SamplerType);
    cbxUseDilutor->setVisible(extras);
    cbxUseWashPump->setVisible(extras);
    adjustSize();
}

// Passes the chosen racks to the picture and the driver and takes their sum as the last position.
// On a five-rack model 6, 24, 24, 24 and 6 give 84; on a 46460 with 6, seven times 24, and 6 it is
// 180. RacksDifferText later compares the driver's racks with those in the settings.
void TAutosamplerFrm::LoadRacksClick() {
    std::array<int, 9> r{};
    for (int i = 0; i < 9; ++i)
        r[i] = cmbRack[i]->currentText().toInt();
    int sum = 0;
    if (SamplerType == 46460) {
        for (int v : r)
            sum += v;
        SpinEdit1->setMaximum(sum);
        AutoSampler1->SetRacks(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]);
    } else {
        for (int i = 0; i < 5; ++i)
            sum += r[i];
        SpinEdit1->setMaximum(sum);
        AutoSampler1->SetRacks(r[0], r[1], r[2], r[3], r[4]);
    }
    Lastpos = sum;
    AutoSampler1->DrawTray();
    sa::SetRackCodes(*ASampler1, r);
    if (SamplerType == 46460)
        ASampler1->SetRacks(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]);
    else
        ASampler1->SetRacks(r[0], r[1], r[2], r[3], r[4]);
}

// Lists the ports again without the sampler's own and keeps the earlier choice if it is still
// there. Otherwise findText gives -1, which is raised to 0, the first port; with an empty list
// nothing is selected.
void TAutosamplerFrm::RefreshAuxPorts() {
    const QString keep = cbxAuxPort->currentText();
    cbxAuxPort->clear();
    const QString own = QStringLiteral("COM%1").arg(ASampler1->ComNumber());
    for (const QString& p : AvailablePorts())
        if (p != own)
            cbxAuxPort->addItem(p);
    cbxAuxPort->setCurrentIndex(std::max(0, int(cbxAuxPort->findText(keep))));
}

// Passes the chosen dilutor to the driver. It runs when the model changes, when another MLE port
// is picked and when the dilutor box is ticked, so it must bear being repeated with the same
// values.
void TAutosamplerFrm::DilutorModelChange() {
    const int i = cbxDilutorModel->currentIndex();
    const bool aim1300 = i == 0;
    cbxDiluentRack->setEnabled(aim1300);
    lblDiluentRack->setEnabled(aim1300);
    // Parallel to the entries of cbxDilutorModel: index 3, "MLE", is dtA400D170. An index of -1,
    // no selection, leaves before the table is read.
    static const TDilutorTypes types[] = {dtAim1300, dtAim1310, dtAim1310B, dtA400D170};
    if (i < 0 || i > 3)
        return;
    sa::SetDilutorType(*ASampler1, types[i]);
    const bool mle = types[i] == dtA400D170;
    // Filled on first need only, so a port the user has picked is not disturbed by later calls.
    if (mle && cbxAuxPort->count() == 0)
        RefreshAuxPorts();
    // The separate pump goes on the port chosen for it, never on the sampler's own.
    if (mle) {
        // 0 means that no port is chosen. After the warning the driver keeps the auxiliary port it
        // had, though the new dilutor type has already been set.
        const int n = ComNumberOf(cbxAuxPort->currentText());
        if (n == 0 || n == ASampler1->ComNumber())
            Dialogs::current().messageDlg(QStringLiteral("Choose the serial port of the MLE dilutor; it cannot share the "
                                                         "autosampler's port."),
                                          MsgType::Warning, {MsgResult::Ok});
        else
            ASampler1->SetAuxComNumber(n);
    }
}

// Primes at the position the driver holds, and lets Dilute be pressed only if that worked. An
// absent dilutor is not primed and counts as a failure, which also takes back an earlier release
// of the button.
void TAutosamplerFrm::PrimeClick() {
    if (busy())
        return;
    ++busy_;
    bool primed = false;
    try {
        primed = ASampler1->DilutorPresent() && ASampler1->PrimeDilutor(sa::PrimingPos(*ASampler1));
    } catch (...) {
        --busy_;
        throw std::runtime_error(kComPortError);
    }
    --busy_;
    btnDilute->setEnabled(primed);
}

// Built at the first dilution and kept for the life of the window, so the settings are looked up
// once. It also fills folderRacks_ and folderTray_ for the checks in DiluteClick. pots_ works on
// *potRecord_, so the record is made first and must not be replaced while pots_ exists.
THandPots& TAutosamplerFrm::Pots() {
    if (!pots_) {
        QString why;
        if (const int slot = DilutorRecordSlot(dataFolder_, ASampler1->ComNumber(), &why, &folderRacks_, &folderTray_)) {
            potRecord_ = std::make_unique<TPotRecord>(PotRecordPath(dataFolder_, slot));
            LoadOrWarn(*potRecord_, "Dilute");
        } else {
            // No record of this tray to keep: every pot may hold liquid.
            potRecord_ = std::make_unique<TPotRecord>();
            potRecord_->VouchForNothing(why);
        }
        pots_ = std::make_unique<THandPots>(*potRecord_);
    }
    return *pots_;
}

void TAutosamplerFrm::DiluteClick() {
    if (busy())
        return;
    // Busy from here: the record's warning and the question wait for the user.
    ++busy_;
    // Lowers busy_ on each way out: the early returns, an exception and the normal end.
    struct Done {
        int& busy;
        ~Done() { --busy; }
    } done{busy_};
    // Must come before the two checks, because this call fills the texts they read.
    THandPots& pots = Pots();
    // Tray and racks are both checked before any liquid moves, since a position number counts only
    // if record and window mean the same pot by it. When no analyser matched, the texts say
    // nothing and neither check refuses.
    if (const QString noRacks = NoRacksText(folderTray_); !noRacks.isEmpty()) {
        Dialogs::current().messageDlg(noRacks, MsgType::Error, {MsgResult::Ok});
        return;
    }
    if (const QString differ = RacksDifferText(folderRacks_, *ASampler1, SamplerType); !differ.isEmpty()) {
        Dialogs::current().messageDlg(differ, MsgType::Error, {MsgResult::Ok});
        return;
    }
    try {
        DiluteIntoNextPot(*ASampler1, &pots);
    } catch (...) {
        throw std::runtime_error(kComPortError);
    }
}

} // namespace tav::svc
