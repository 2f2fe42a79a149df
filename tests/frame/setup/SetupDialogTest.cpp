/*
 * Drives the sampler setup dialog by setting its widgets in code and then calling the matching
 * handler, such as cbxSamplerChange, where a user would click. A fixture supplies a temporary data
 * folder with tray files, a list of four ports and scripted message boxes. Order matters: an ini
 * file is written before the dialog is built, the sampler is chosen before the controls that
 * depend on it, and btnOkClick comes last. Outcomes are read from the widgets, from the dialog's
 * Setup record, from the recorded messages and from Tavorine.ini on disk.
 */
#include "frame/setup/SearchWindow.h"
#include "frame/setup/SetupDialog.h"
#include "platform/IniFile.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"
#include "platform/Texts.h"

#include "common/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tav;

// Stands outside the unnamed namespace because GoogleTest finds PrintTo by argument-dependent
// lookup, which searches the namespace of QString. Inside the unnamed namespace it would not be
// found, and a failed comparison would not print its text this way.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Keeps the display order, so comparing the result with an expected list checks the order of the
// entries as well as their presence.
QStringList items(QComboBox* c) {
    QStringList l;
    for (int i = 0; i < c->count(); ++i)
        l << c->itemText(i);
    return l;
}

// GoogleTest builds a new fixture for each test, so files and recorded messages do not carry over
// between tests. Within one test they are shared by all the cases of a loop.
struct SetupDialogTest : testing::Test {
    TempDir dir;
    ScriptedDialogs dialogs;
    // Entry i of a port list is port i + 1: index 0 is stored as port 1 and index 2 as port 3.
    const QStringList ports{"1", "2", "3", "4"};
    void SetUp() override {
        TextTable::instance().setActiveLanguage(TextTable::English);
        QDir(dir.path()).mkdir("TrayFiles");
        for (const char* f : {"A.raa", "B.raa", "R.rla", "C1.cet", "C2.cet", "M1.aim", "M2.aim"})
            dir.write(QStringLiteral("TrayFiles/") + f, "x");
    }
    // Call this before make() when the dialog has to start from stored values.
    void ini(const QByteArray& text) { dir.write("Tavorine.ini", text); }
    IniFile read() const { return IniFile(dir.file("Tavorine.ini")); }
    // Only the slot number is filled in; slot 2 works on section [Setup2]. The other fields keep
    // the defaults of TSetup.
    std::unique_ptr<TfrmSetup> make(int slot = 1) {
        TSetup s;
        s.Number = slot;
        return std::make_unique<TfrmSetup>(s, ports, dir.path(), dialogs);
    }
    // Selects the model and runs its handler explicitly, so the dependent controls are updated
    // before the caller looks at them. findText gives -1 for a name that is not in the list, which
    // clears the selection instead of raising an error.
    static void choose(TfrmSetup& f, const QString& sampler) {
        f.cbxSampler->setCurrentIndex(f.cbxSampler->findText(sampler));
        f.cbxSamplerChange();
    }
};

} // namespace

// Which controls the user can reach, per sampler model, with racks and dilutor ticked where possible.
TEST_F(SetupDialogTest, EnabledControlsPerSamplerModel) {
    // One row per model. rackBox is whether the rack check box can be clicked, rackBoxChecked
    // whether it is ticked. racks04 is sampled at racks 0 and 4 and also covers the probe depth
    // field; racks58 is sampled at rack 8.
    struct C {
        const char* sampler;
        bool port, tray, rackBox, rackBoxChecked, racks04, racks58, probe, dilBox, syringe;
    };
    // The two rack box columns differ on purpose: 46.450 has false, true, a box that is ticked but
    // greyed, so its racks cannot be turned off. CETAC has true, true, so there the user may
    // choose.
    const C cases[] = {
        //           port  tray   rackBox rbChk  racks  5-8    probe  dilBox syringe
        {"None",     false, false, false, false, false, false, false, false, false},
        {"46.110",   true, true,  false, false, false, false, false, false, false},
        {"46.220",   true, true,  false, false, false, false, false, false, false},
        {"46.330",   true, true,  false, false, false, false, false, false, false},
        {"CETAC",    true, false, true,  true,  true,  false, false, true,  false},
        {"46.440",   true, false, true,  true,  true,  false, true,  true,  true},
        {"46.450",   true, false, false, true,  true,  false, true,  true,  true},
        {"46.460",   true, false, false, true,  true,  true,  true,  true,  true},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.sampler);
        auto f = make();
        choose(*f, c.sampler);
        // setChecked also works on a disabled box, so without this test a model that offers no
        // dilutor would get one ticked.
        if (f->cbxUseDilutor->isEnabled()) {
            f->cbxUseDilutor->setChecked(true);
            f->cbxUseDilutorClick();
        }
        EXPECT_EQ(f->cbxSamplertPort->isEnabled(), c.port);
        EXPECT_EQ(f->cbxTray->isEnabled(), c.tray);
        EXPECT_EQ(f->cbxUseRackDef->isEnabled(), c.rackBox);
        EXPECT_EQ(f->cbxUseRackDef->isChecked(), c.rackBoxChecked);
        EXPECT_EQ(f->cmbRack[0]->isEnabled(), c.racks04);
        EXPECT_EQ(f->cmbRack[4]->isEnabled(), c.racks04);
        EXPECT_EQ(f->edtZpos->isEnabled(), c.racks04);
        EXPECT_EQ(f->cmbRack[8]->isEnabled(), c.racks58);
        EXPECT_EQ(f->labelOf(f->cmbRack[8])->isEnabled(), c.racks58);
        EXPECT_EQ(f->cbxProbeSpeed->isEnabled(), c.probe);
        EXPECT_EQ(f->cbxUseWashPump->isEnabled(), c.probe);
        EXPECT_EQ(f->cbxUseDilutor->isEnabled(), c.dilBox);
        EXPECT_EQ(f->cbxPrimingPos->isEnabled(), c.dilBox);
        EXPECT_EQ(f->cbxSyringeSize->isEnabled(), c.syringe);
        EXPECT_EQ(f->speDelay->isEnabled(), c.syringe);
        // No dilutor model is picked in this test. The port list opens once A400D170 is selected,
        // as the dilutor model test checks.
        EXPECT_FALSE(f->cbxDilutorPort->isEnabled());
    }
}

TEST_F(SetupDialogTest, RackListsTrayListsAndDilutorRulesPerModel) {
    // rack0 and rack4 are the sizes offered for the first and fifth rack, which can differ within
    // one model: 46.450 offers 5 and 34 in the first but the general sizes in the fifth. tray is
    // the entry selected without any action by the user; where two trays are listed it is the
    // second, B of A and B.
    struct C { const char* sampler; QStringList rack0, rack4, priming, dilRack, trays; QString tray; };
    const QStringList sizes{"21", "24", "40", "60", "90"};
    const C cases[] = {
        {"46.110", {"6"}, {"6"}, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, {"1", "2", "3", "4"}, {"A", "B"}, "B"},
        {"46.330", {"6"}, {"6"}, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, {"1", "2", "3", "4"}, {"R"}, ""},
        {"CETAC", {"10", "5"}, sizes, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, {"1", "2", "3", "4"}, {"C1", "C2"}, "C2"},
        {"46.440", {"6"}, {"6"}, {"0", "1", "2", "3", "4", "5", "6"}, {"1", "2", "3"}, {"M1", "M2"}, "M2"},
        {"46.450", {"5", "34"}, sizes, {"0", "1", "2", "3", "4", "5", "6"}, {"1", "2", "3"}, {"M1", "M2"}, "M2"},
        {"46.460", {"6"}, sizes, {"0", "1", "2", "3", "4", "5", "6"}, {"1", "2", "3"}, {"M1", "M2"}, "M2"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.sampler);
        auto f = make();
        choose(*f, c.sampler);
        EXPECT_EQ(items(f->cmbRack[0]), c.rack0);
        EXPECT_EQ(items(f->cmbRack[4]), c.rack4);
        EXPECT_EQ(items(f->cbxPrimingPos), c.priming);
        EXPECT_EQ(items(f->cbxDilutorRack), c.dilRack);
        EXPECT_EQ(items(f->cbxTray), c.trays);
        EXPECT_EQ(f->cbxTray->currentText(), c.tray);
    }
    // None: the tray list is only "None".
    auto f = make();
    // Passing through 46.110 first fills the tray list with A and B, so the check shows that
    // choosing None replaces entries already there.
    choose(*f, "46.110");
    choose(*f, "None");
    EXPECT_EQ(items(f->cbxTray), QStringList{"None"});
    EXPECT_FALSE(f->cbxUseDilutor->isChecked());
}

TEST_F(SetupDialogTest, SyringeSizesAndDilutorModels) {
    auto f = make();
    // The syringe controls are open for this model only once the dilutor is ticked, hence the
    // click before the sizes are tried.
    choose(*f, "46.440");
    f->cbxUseDilutor->setChecked(true);
    f->cbxUseDilutorClick();
    struct C { const char* size; double sample; int total; };
    // The sample limit equals the syringe size and the diluent limit is ten times it: 5 ml gives 5
    // and 50, 25 ml gives 25 and 250. The same dialog is used throughout, so the limits must also
    // rise again after a small syringe.
    for (const C& c : {C{"5 ml", 5, 50}, C{"10 ml", 10, 100}, C{"25 ml", 25, 250}, C{"50 ml", 50, 500}}) {
        f->cbxSyringeSize->setCurrentIndex(f->cbxSyringeSize->findText(c.size));
        f->cbxSyringeSizeChange();
        EXPECT_EQ(f->speDsampleVol->maximum(), c.sample) << c.size;
        EXPECT_EQ(f->speDdiluentVol->maximum(), c.total) << c.size;
    }
    struct M { const char* model; bool diluentRack, port; };
    // Aim1300 comes first so that the next model has to switch the diluent rack off again, not
    // merely leave it off.
    for (const M& m : {M{"Aim1300", true, false}, M{"Aim1310", false, false}, M{"Aim1310B", false, false}, M{"A400D170", false, true}}) {
        f->cbxDilutorModel->setCurrentIndex(f->cbxDilutorModel->findText(m.model));
        f->cbxDilutorModelChange();
        EXPECT_EQ(f->cbxDiluentRack->isEnabled(), m.diluentRack) << m.model;
        EXPECT_EQ(f->cbxDilutorPort->isEnabled(), m.port) << m.model;
    }
}

// Ports: a device in use without a port, or two devices on one port, is refused and nothing is stored.
TEST_F(SetupDialogTest, PortsRefusedAndNothingStored) {
    // The 77 marks the section as untouched. Saving a 46.110 does not write Zposition, so for that
    // model the missing Sampler key is what proves that nothing was stored.
    ini("[Setup1]\nZposition=77\n");
    struct C { const char* sampler; QString inst, samp, dil; const char* model; QString message; };
    const QString clash = strctInstrument + " / CETAC " + strctAutoSampler + " " + strcMessage82;
    const C cases[] = {
        {"46.110", "", "2", "", "", strcMessage100},
        {"CETAC", "1", "", "", "", strcMessage100},
        {"CETAC", "2", "2", "", "", clash},
        {"46.440", "1", "2", "", "A400D170", strcMessage100},
        {"46.440", "1", "2", "1", "A400D170", strctInstrument + " / A400D170 " + strcMessage82},
        {"46.440", "1", "2", "2", "A400D170", "46.440 " + strctAutoSampler + " / A400D170 " + strcMessage82},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.sampler);
        // The recorder belongs to the fixture, and each case expects exactly one message, so those
        // of the previous case must go first.
        dialogs.shown.clear();
        auto f = make();
        choose(*f, c.sampler);
        if (*c.model) {
            f->cbxUseDilutor->setChecked(true);
            f->cbxUseDilutorClick();
            f->cbxDilutorModel->setCurrentIndex(f->cbxDilutorModel->findText(c.model));
            f->cbxDilutorModelChange();
            f->cbxDilutorPort->setCurrentIndex(f->cbxDilutorPort->findText(c.dil));
        }
        f->cbxInstrumentPort->setCurrentIndex(f->cbxInstrumentPort->findText(c.inst));
        f->cbxSamplertPort->setCurrentIndex(f->cbxSamplertPort->findText(c.samp));
        EXPECT_EQ(f->cbxDilutorPort->isEnabled(), *c.model != 0);
        f->btnOkClick();
        EXPECT_FALSE(f->OkBtnPressed);
        EXPECT_EQ(dialogs.texts(), QStringList{c.message});
        EXPECT_EQ(read().ReadInteger("Setup1", "Zposition", 0), 77);
        EXPECT_FALSE(read().ValueExists("Setup1", "Sampler"));
    }
    // A 46.110 may share the analyser's line.
    dialogs.shown.clear();
    // Index 0 in both lists is port 1 twice, the same kind of clash that is refused for CETAC
    // above.
    auto f = make();
    choose(*f, "46.110");
    f->cbxInstrumentPort->setCurrentIndex(0);
    f->cbxSamplertPort->setCurrentIndex(0);
    f->btnOkClick();
    EXPECT_TRUE(f->OkBtnPressed);
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_EQ(f->Setup.SampPort, f->Setup.InstPort);
}

TEST_F(SetupDialogTest, WhatIsSavedPerModel) {
    // racks is the wanted state of the rack box. racksText holds one size per rack, five for
    // 46.440 and nine for 46.460; for CETAC it is stored even when the racks are switched off.
    struct C { const char* sampler; bool racks; int sampType; QString racksText; bool zpos, probeKeys; };
    const C cases[] = {
        {"46.110", false, 1, "", false, false},
        {"46.330", false, 3, "", false, false},
        {"CETAC", false, 4, "10,21,21,21,21", false, false},
        {"CETAC", true, 4, "10,21,21,21,21", true, false},
        {"46.440", true, 5, "6,21,21,21,6", true, true},
        {"46.460", true, 7, "6,21,21,21,21,21,21,21,6", true, true},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(std::string(c.sampler) + (c.racks ? " racks" : ""));
        // Seeds a depth that differs from the 140 saved with racks in use, so a written value can
        // be told from one left alone.
        ini("[Setup2]\nZposition=55\n");
        auto f = make(2);
        choose(*f, c.sampler);
        // Where the box is greyed the model decides, and c.racks has to agree with it: false for
        // 46.110, true for 46.460.
        if (f->cbxUseRackDef->isEnabled()) {
            f->cbxUseRackDef->setChecked(c.racks);
            f->cbxUseRackDefClick();
        }
        // The instrument is stored as its list index, so 2 stays 2, while the ports are stored as
        // port numbers. The two ports differ, otherwise OK would be refused for CETAC.
        f->cbxInstrument->setCurrentIndex(2);
        f->cbxInstrumentPort->setCurrentIndex(0);
        f->cbxSamplertPort->setCurrentIndex(2);
        f->btnOkClick();
        ASSERT_TRUE(f->OkBtnPressed) << dialogs.texts().join("|").toStdString();
        const TSetup& s = f->Setup;
        EXPECT_EQ(s.InstType, 2);
        EXPECT_EQ(s.InstPort, 1);
        EXPECT_EQ(s.SampPort, 3);
        EXPECT_EQ(s.SampType, c.sampType);
        EXPECT_EQ(s.RacksInUse, c.racks);
        EXPECT_EQ(s.Racks, c.racksText);
        const IniFile i = read();
        EXPECT_EQ(i.ReadString("Setup2", "Sampler", ""), QString(c.sampler));
        EXPECT_EQ(i.ReadInteger("Setup2", "Instrument", -1), 2);
        EXPECT_EQ(i.ReadInteger("Setup2", "SamplerPort", -1), 3);
        // No expected list is "?", so a missing key fails here too.
        EXPECT_EQ(i.ReadString("Setup2", "Racks", "?"), c.racksText);
        // Without racks the old probe depth stays in the file.
        EXPECT_EQ(i.ReadInteger("Setup2", "Zposition", 0), c.zpos ? 140 : 55);
        EXPECT_EQ(i.ValueExists("Setup2", "ProbeSpeed"), c.probeKeys);
        EXPECT_EQ(i.ValueExists("Setup2", "WashPumpInUse"), c.probeKeys);
        // Read back, the dialog shows the same.
        auto g = make(2);
        // This second dialog was given only the slot number, so what it shows must have come from
        // the file.
        EXPECT_EQ(g->cbxSampler->currentText(), QString(c.sampler));
        EXPECT_EQ(g->cbxUseRackDef->isChecked(), c.racks);
        EXPECT_EQ(g->cbxSamplertPort->currentText(), "3");
    }
}

TEST_F(SetupDialogTest, CancelLeavesFileAndRecordAlone) {
    ini("[Setup1]\nSampler=46.110\nInstrumentPort=2\n");
    // Compares raw bytes, so even a rewrite with equal values but another layout would be noticed.
    const QByteArray before = dir.read("Tavorine.ini");
    TSetup s;
    s.SampType = 1;
    s.InstPort = 2;
    // Built directly because make() passes on nothing but the slot number, and this test needs a
    // record that already holds a sampler and a port.
    TfrmSetup f(s, ports, dir.path(), dialogs);
    EXPECT_EQ(f.cbxInstrumentPort->currentText(), "2");
    EXPECT_EQ(f.cbxSampler->currentText(), "46.110");
    choose(f, "CETAC");
    f.reject();
    EXPECT_FALSE(f.OkBtnPressed);
    EXPECT_EQ(dir.read("Tavorine.ini"), before);
}

TEST_F(SetupDialogTest, Screenshots) {
    const QString out = QStringLiteral(TAV_SOURCE_DIR "/build/asan/screenshots");
    // The folder must exist before the first save, since saving an image does not create it.
    // mkpath also succeeds when it is already there.
    QDir().mkpath(out);
    for (const char* s : {"46.110", "CETAC", "46.460"}) {
        auto f = make();
        choose(*f, s);
        if (f->cbxUseDilutor->isEnabled()) {
            f->cbxUseDilutor->setChecked(true);
            f->cbxUseDilutorClick();
        }
        // Fits the window to its contents before it is drawn into the image.
        f->adjustSize();
        EXPECT_TRUE(f->grab().save(out + "/setup-" + QString(s) + ".png"));
    }
    SearchWindowService search;
    // Has to be set before show(), which does not return until the window is closed. The timer
    // fires while show() is waiting, takes the picture and then closes the window, which lets the
    // test go on.
    QTimer::singleShot(50, [&] {
        search.frmSearch()->grab().save(out + "/search.png");
        search.close();
    });
    search.show("AutoSampler 1...");
    EXPECT_FALSE(search.isShown());
    EXPECT_TRUE(QFile::exists(out + "/search.png"));
}
