/*
 * Builds one slot's panel of instrument pictures with a sampler tray to their right, under a bold
 * title line. The constructor creates every picture once; setModel then only shows, hides and
 * retypes them, so it can be called again for another model. setFrontPanel puts a supplied panel
 * in the schematic's place, while the title and tray stay and still follow setModel.
 */
#include "frame/SystemPanel.h"

#include "instruments/pictures/Circulon.h"
#include "instruments/pictures/CorvPipework.h"
#include "instruments/pictures/GasUnit.h"
#include "instruments/pictures/LabSelector.h"
#include "instruments/pictures/TVDetector.h"
#include "instruments/tray/AutoSampler.h"
#include "platform/Texts.h"
#include "records/TVTypesLib.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tav {

namespace {
template <class W>
W* fixed(W* w) {
    // Freezes the size the widget has once constructed, so the layouts can move it but not stretch
    // or squeeze it.
    w->setFixedSize(w->size());
    return w;
}
} // namespace

TSystemPanel::TSystemPanel(int number, QWidget* parent) : QWidget(parent), number_(number) {
    setObjectName(QStringLiteral("pnlSystem%1").arg(number));
    lblModel = new QLabel(this);
    QFont f = lblModel->font();
    f.setBold(true);
    lblModel->setFont(f);

    auto* schematic = new QGroupBox(this);
    schematic_ = schematic;
    detector = fixed(new TTVDetector(schematic));
    pump1 = fixed(new TCirculon(schematic));
    pump1->setPipeNumber(1);
    pump2 = fixed(new TCirculon(schematic));
    pump2->setPipeNumber(2);
    selector = fixed(new TLabSelector(schematic));
    corvPipework = fixed(new TCorvPipework(schematic));
    gasUnit = fixed(new TGasUnit(schematic));
    auto* g = new QGridLayout(schematic);
    g->addWidget(detector, 0, 0, 1, 2, Qt::AlignLeft);
    g->addWidget(pump1, 1, 0, Qt::AlignLeft | Qt::AlignTop);
    g->addWidget(pump2, 1, 1, Qt::AlignLeft | Qt::AlignTop);
    g->addWidget(selector, 2, 0, 1, 2, Qt::AlignLeft | Qt::AlignTop);
    g->addWidget(corvPipework, 0, 2, 3, 1, Qt::AlignLeft | Qt::AlignTop);
    g->addWidget(gasUnit, 0, 3, 3, 1, Qt::AlignLeft | Qt::AlignTop);
    // The empty column 4 and row 3 take the spare space, which keeps the pictures packed at the
    // top left.
    g->setColumnStretch(4, 1);
    g->setRowStretch(3, 1);

    tray = fixed(new TAutoSampler(this));

    auto* row = new QHBoxLayout;
    row_ = row;
    row->addWidget(schematic, 1);
    row->addWidget(tray, 0, Qt::AlignTop);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    v->addWidget(lblModel);
    v->addLayout(row, 1);
    // Must come last, since it touches the label and every picture made above.
    setModel(-1, 0);
}

void TSystemPanel::setModel(int instType, int sampType) {
    instType_ = instType;
    // An ordinal of -1 or past the end of the name list counts as no analyser, so the list is
    // never indexed out of range.
    const bool any = instType >= 0 && instType < int(InstrumentTypeNames.size());
    lblModel->setText(strctInstrument + QLatin1Char(' ') + QString::number(number_) + QStringLiteral(": ") +
                      (any ? InstrumentTypeNames[instType] : QStringLiteral("none configured")));
    detector->setVisible(any && instType != mtKD);
    if (any)
        detector->SetInstrumentType(instType);
    pump1->setVisible(any);
    pump2->setVisible(any);
    selector->setVisible(any && instType != mtKD);
    corvPipework->setVisible(instType == mtCorvath);
    if (instType == mtCorvath)
        corvPipework->setSampling(scNotSampling);
    gasUnit->setVisible(instType == mtKD);
    tray->setVisible(sampType > 0);
    // 0 means no sampler, so the types are shifted by one: sampType 1 becomes sampler type 0.
    if (sampType > 0)
        tray->setSamplerType(TSamplerTypes(sampType - 1));
}

void TSystemPanel::setFrontPanel(QWidget* panel) {
    // The first panel stays: a null or a second one is ignored.
    if (frontPanel_ || !panel)
        return;
    frontPanel_ = panel;
    row_->insertWidget(0, panel, 0, Qt::AlignTop);
    // The panel has a fixed size: the system panel never squeezes it.
    setMinimumHeight(panel->height() + lblModel->sizeHint().height() + 12);
    // Pictures that setModel shows later stay unseen, because their parent is hidden.
    schematic_->hide();
}

} // namespace tav
