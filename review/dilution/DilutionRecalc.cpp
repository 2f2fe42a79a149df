#include "review/dilution/DilutionRecalc.h"

#include "analysis/calibration/CalibrationFit.h"
#include "analysis/results/ResultRows.h"
#include "platform/Dialogs.h"
#include "platform/NumText.h"
#include "platform/Texts.h"
#include "records/ResultRecords.h"
#include "review/details/StoredResult.h"
#include "treegrid/tree/Tree.h"

#include <cmath>
#include <memory>

namespace tav {

namespace {

const TTreeItem* itemOf(const TZQRTreeNode* node) {
    return node ? dynamic_cast<const TTreeItem*>(node->Item()) : nullptr;
}
bool isSampleType(const QString& t) { return t.compare(QLatin1String("Sample"), Qt::CaseInsensitive) == 0; }

// The typed texts as numbers in full precision: the factor is made from what the
// user wrote, not from its single-precision copy ("1E0012", not "9.999999E0011").
bool number(const QString& text, double& v) {
    double d = 0;
    if (!TryStrToFloat(text, d) || !std::isfinite(d))
        return false;
    v = d;
    return true;
}

double quot(double a, double b) { return b == 0 || !std::isfinite(a / b) ? 0 : a / b; }

} // namespace

bool TDilutionRecalc::IsSampleRow(const TZQRTreeNode* node) {
    const TTreeItem* it = itemOf(node);
    return it && node->Parent() && node->Parent()->IsRoot() && isSampleType(it->Attribute3);
}

bool TDilutionRecalc::StartsForwards(const TZQRTree& tree, int row) {
    const int N = tree.CountRows();
    const TZQRTreeNode* node = tree.GetNodeByRow(row - 1);
    if (!node || !node->Parent())
        return true;
    if (!node->Parent()->IsRoot()) {
        if (IsSampleRow(node->Parent()))
            return false;
        return row + 1 <= N;
    }
    if (row == 2)
        return true;
    if (row == N)
        return false;
    return !IsSampleRow(node);
}

void TDilutionRecalc::clearNew() {
    NMass.clear();
    NVolume.clear();
    NMass2.clear();
    NVolume2.clear();
    NDilution.clear();
    ApplyEnabled = false;
}

void TDilutionRecalc::clearShown() {
    Name.clear();
    ID.clear();
    CMass.clear();
    CVolume.clear();
    CMass2.clear();
    CVolume2.clear();
    CDilution.clear();
    itemId_ = -1;
}

bool TDilutionRecalc::readRecord(int itemId) {
    auto rec = std::make_unique<TResPointRec>();
    ReadStoredResult(file_, itemId, *rec);
    const auto& cal = rec->rCalPoints;
    FitType = cal.FitType;
    if (FitType != ftQuadratic)
        return true;
    // Least-squares parabola through the included standards; blanks take no part.
    double n = 0, sx = 0, sx2 = 0, sx3 = 0, sx4 = 0, sy = 0, sxy = 0, sx2y = 0;
    for (int p = 0; p < cal.pointCount(); ++p) {
        const TCalPointRec& pt = cal.CalPoints[size_t(p)];
        if (pt.Include.str().toLower() != QLatin1String("yes") || !BlankCodeName(pt.Conc).isEmpty())
            continue;
        const double x = pt.Conc, y = pt.PkHt;
        n += 1;
        sx += x;
        sx2 += x * x;
        sx3 += x * x * x;
        sx4 += x * x * x * x;
        sy += y;
        sxy += x * y;
        sx2y += x * x * y;
    }
    const double l = quot(sx, n) - quot(sx2, sx), u = quot(sx2, n) - quot(sx3, sx), g = quot(sy, n) - quot(sxy, sx);
    const double h = quot(sx2, sx) - quot(sx3, sx2), t = quot(sx3, sx) - quot(sx4, sx2),
                 e = quot(sxy, sx) - quot(sx2y, sx2);
    A = quot(quot(g, l) - quot(e, h), quot(u, l) - quot(t, h));
    return true;
}

bool TDilutionRecalc::DisplayRecord(const QString& resultFile, const TZQRTree& tree, int row) {
    // The walk over rows that are no samples looks ahead first: when it runs past
    // the first or last row, the sample shown stays shown with what was typed for it.
    const int start = row;
    while (row >= 2 && row <= tree.CountRows() && !IsSampleRow(tree.GetNodeByRow(row - 1)))
        row += nextSample ? 1 : -1;
    if (row < 2 || row > tree.CountRows()) {
        if (!tree_) { // opened with no sample that way: Previous and Next still walk from here
            tree_ = &tree;
            file_ = resultFile;
            row_ = start;
        }
        Dialogs::current().messageDlg(strcMessage5, MsgType::Information, {MsgResult::Ok});
        return false;
    }
    // Every move starts with empty new values: they belong to the sample they were typed for.
    clearNew();
    tree_ = &tree;
    file_ = resultFile;
    row_ = row;
    const TTreeItem& it = *itemOf(tree.GetNodeByRow(row - 1));
    clearShown(); // a record that cannot be read leaves no sample to apply to
    readRecord(it.FItemId);
    itemId_ = it.FItemId;
    host_.SelectRow(row);
    Name = it.Attribute4;
    ID = it.Attribute5;
    CMass = it.Attribute14;
    CVolume = it.Attribute15;
    CMass2 = it.Attribute22;
    CVolume2 = it.Attribute23;
    CDilution = it.Attribute16;
    CurrentCal = it.Attribute19;
    SecondStepEnabled = CMass2 != kNoValue;
    return true;
}

bool TDilutionRecalc::Next() {
    nextSample = true;
    return tree_ && DisplayRecord(file_, *tree_, row_ + 1);
}

bool TDilutionRecalc::Previous() {
    nextSample = false;
    return tree_ && DisplayRecord(file_, *tree_, row_ - 1);
}

bool TDilutionRecalc::AcceptKey(const QString& text, QChar key) {
    if (key == QChar(8) || (key >= QLatin1Char('0') && key <= QLatin1Char('9')))
        return true;
    return key == DecimalSeparator() && !text.contains(DecimalSeparator());
}

QString TDilutionRecalc::MassFieldLeft(const QString& text) {
    double v = 0;
    if (!text.isEmpty() && TryStrToFloat(text, v) && v == 0)
        return QStringLiteral("1") + DecimalSeparator() + QStringLiteral("00");
    return text;
}

bool TDilutionRecalc::values(Values& v, double& factor) const {
    auto pick = [](const QString& typed, const QString& current, double& out) {
        return number(typed, out) || number(current, out);
    };
    bool ok = pick(NMass, CMass, v.mass) & pick(NVolume, CVolume, v.volume);
    v.mass2 = -1;
    v.volume2 = -1;
    const bool second = CMass2 != kNoValue;
    if (second)
        ok &= pick(NMass2, CMass2, v.mass2) & pick(NVolume2, CVolume2, v.volume2);
    if (!ok)
        return false;
    auto make = [&] { return (v.volume / v.mass) * (v.volume2 / v.mass2); };
    factor = make();
    if (!std::isfinite(factor)) {
        // A division by zero (0/0 as well): the current masses instead.
        number(CMass, v.mass);
        if (second)
            number(CMass2, v.mass2);
        factor = make();
    }
    return std::isfinite(factor);
}

void TDilutionRecalc::NewValuesChanged() {
    if (itemId_ < 0)
        return;
    ApplyEnabled = true;
    Values v{};
    double factor = 0;
    NDilution = values(v, factor) ? ResGeneral(factor) : QString();
}

bool TDilutionRecalc::Apply() {
    if (!ApplyEnabled)
        return false;
    ApplyEnabled = false;
    if (!tree_ || itemId_ < 0)
        return false;
    Values v{};
    double factor = 0;
    if (!values(v, factor))
        return false;
    // The record is that of the shown sample's own item, wherever the tree shows it now.
    const TZQRTreeNode* node = tree_->GetNode(itemId_);
    const int resPos = node ? node->Row() : -1;
    if (resPos < 1 || tree_->GetNodeByRow(resPos) != node)
        return false;
    host_.RecalculateResults('D', 0, 0, CurrentCal, v.mass, v.volume, v.mass2, v.volume2, resPos, float(A), FitType);
    host_.RefreshGrid();
    // The row shows the stored values now.
    if (const TTreeItem* it = itemOf(node)) {
        CMass = it->Attribute14;
        CVolume = it->Attribute15;
        CMass2 = it->Attribute22;
        CVolume2 = it->Attribute23;
        CDilution = it->Attribute16;
    }
    return true;
}

} // namespace tav
