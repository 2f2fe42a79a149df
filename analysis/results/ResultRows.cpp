/*
 * Keeps the rows of a results tree: adds them under consecutive ids, turns a stored result into
 * row texts and back, and finds the row a duplicate check is compared with. The three ways of
 * adding a row all go through addRow, which moves the counter and the current-row fields of
 * TResultRows, so a sample row has to be added before its replicates. FillResultRow and
 * RowToRecord use the same Attribute numbers and must be changed together. The look-up at the end
 * walks by id and relies on ids rising in the order of adding.
 */
#include "analysis/results/ResultRows.h"

#include "platform/MathUtil.h"
#include "platform/NumText.h"
#include "records/CheckActionField.h"
#include "records/RecordError.h"
#include "records/TVTypesLib.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace tav {

std::int32_t NextItemId(std::int32_t& counter) {
    // Tested before the increment, because signed overflow is undefined and the counter must keep
    // its value when this throws.
    if (counter == std::numeric_limits<std::int32_t>::max())
        throw std::overflow_error("Integer overflow");
    return ++counter;
}

namespace {

// Owns made from the moment of the call: the item ends up in the tree or is deleted before an
// exception leaves.
TTreeItem* addRow(TResultRows& rows, std::int32_t parentId, bool sampleRow, TTreeItem* made = nullptr) {
    if (!rows.rTreeManager || !rows.rTree) {
        delete made;
        throw std::logic_error("result rows without a tree");
    }
    auto* item = made ? made : new TTreeItem;
    try {
        item->FItemId = NextItemId(rows.rIDsCounter);
        item->FParentId = parentId;
        item->ItemName = QString::number(item->FItemId);
        // Thrown inside the try so that the handler below frees the refused item; the id it took
        // is not handed out again.
        if (rows.rTreeManager->AddItem(item) < 0)
            throw std::logic_error("duplicate result row id");
    } catch (...) {
        delete item;
        throw;
    }
    if (sampleRow) {
        rows.rParentNode = item;
        // Only a row at root level becomes the parent of later replicates; a row added under
        // another one leaves rParentId alone.
        if (parentId == kRootId)
            rows.rParentId = item->FItemId;
    } else {
        rows.rChildNode = item;
    }
    // Recalculated before the refresh, since the grid is refreshed from the tree.
    rows.rTree->Recalc();
    if (rows.refreshGrid)
        rows.refreshGrid(sampleRow);
    return item;
}

} // namespace

TTreeItem* AddResultItem(TResultRows& rows, std::int32_t parentId) { return addRow(rows, parentId, true); }

TTreeItem* AddResultSubItem(TResultRows& rows) { return addRow(rows, rows.rParentId, false); }

TTreeItem* AddFilledResultRow(TResultRows& rows, std::unique_ptr<TTreeItem> item, bool sampleRow) {
    return addRow(rows, sampleRow ? kRootId : rows.rParentId, sampleRow, item.release());
}

void ClearResultRows(TResultRows& rows) {
    if (rows.rTree && rows.rTreeManager) {
        // Backwards, so that a removal does not shift the indexes still to be visited; index 0,
        // the root node, stays.
        for (int i = rows.rTree->CountNodes() - 1; i >= 1; --i)
            if (TZQRTreeNode* node = rows.rTree->GetNodeByIndex(i))
                rows.rTreeManager->DelItem(node->Item()->GetId());
        rows.rTree->Recalc();
        if (rows.refreshGrid)
            rows.refreshGrid(false);
    }
    // Reset even without a tree: the pointers would otherwise name deleted rows, and the next row
    // must get id 1 again.
    rows.rParentNode = nullptr;
    rows.rChildNode = nullptr;
    rows.rIDsCounter = 0;
    rows.rParentId = -1;
}

QString ResFixed(double value, int digits) { return FloatToStrFixed(value, 7, digits); }
QString ResGeneral(double value) { return FloatToStrGeneral(value, 7, 4); }

namespace {
struct BlankCode {
    int code;
    const char* name;
};
constexpr BlankCode kBlankCodes[] = {{-1996, "Blank1"}, {-2996, "Blank2"}, {-3996, "Blank3"},
                                     {-4996, "Blank4"}, {-5996, "Blank5"}, {-6996, "BlankM"}};
} // namespace

QString BlankCodeName(float conc) {
    const int64_t r = Rnd(conc);
    for (const auto& b : kBlankCodes)
        if (r == b.code)
            return QString::fromLatin1(b.name);
    return QString();
}

// Leaves code untouched when no name matches.
bool BlankNameCode(const QString& text, float& code) {
    for (const auto& b : kBlankCodes)
        if (text.compare(QLatin1String(b.name), Qt::CaseInsensitive) == 0) {
            code = float(b.code);
            return true;
        }
    return false;
}

void FillResultRow(TTreeItem& item, const TResPointRec& r) {
    const bool sample = r.rNodeID == 0;
    item.MeasureMode = r.rMethod.MthMeasureMode;
    item.Attribute1 = r.rAsPos;
    item.Attribute2 = r.rRuns;
    item.Attribute3 = r.rType;
    item.Attribute4 = r.rName;
    item.Attribute5 = ShownIdOrAction(r.rType, r.rID);
    if (sample) {
        const QString type = r.rType;
        const QString name = r.rName;
        // A calibration blank shows its own name instead of a number. On the way back, "Cal Blank"
        // is neither a number nor a blank name, so RowToRecord leaves the concentration alone.
        const bool calBlank = type.compare(QStringLiteral("Cal"), Qt::CaseInsensitive) == 0 &&
                              name.contains(QStringLiteral("blank"), Qt::CaseInsensitive);
        item.Attribute6 = calBlank ? name : ResFixed(r.rConc);
    } else {
        const QString blank = BlankCodeName(r.rConc);
        item.Attribute6 = blank.isEmpty() ? ResFixed(r.rConc) : blank;
    }
    item.Attribute7 = ResFixed(r.rPeakHt);
    item.Attribute8 = ResFixed(r.rPeakAr);
    item.Attribute9 = ResFixed(r.rBaseLine);
    item.Attribute10 = r.rError;
    item.Attribute11 = r.rFlag;
    item.Attribute12 = ResFixed(r.rSlope);
    item.Attribute13 = ResFixed(r.rIntercept);
    // A record marks an absent value with -1, so 0 is still shown. For a replicate the dilution
    // decides: with rDilution -1 both mass and volume read "----", whatever rMass holds.
    const bool massShown = sample ? r.rMass > -1 : r.rDilution > -1;
    item.Attribute14 = massShown ? ResGeneral(r.rMass) : kNoValue;
    item.Attribute15 = massShown ? ResGeneral(r.rVolume) : kNoValue;
    item.Attribute16 = r.rDilution > -1 ? ResGeneral(r.rDilution) : kNoValue;
    const bool sdShown = r.rSD > -1;
    item.Attribute17 = sdShown ? ResFixed(r.rSD) : kNoValue;
    // Two decimals only, so an RSD of 1.23456 is shown as 1.23 and is read back as 1.23.
    item.Attribute18 = sdShown ? ResFixed(r.rRSD, 2) : kNoValue;
    item.Attribute19 = r.rCalFlag;
    item.Attribute20 = sample ? QString(r.rMethod.MthName) : kNoValue;
    item.Attribute21 = r.rDate;
    const bool mass2Shown = r.rMass2 > -1;
    item.Attribute22 = mass2Shown ? ResGeneral(r.rMass2) : kNoValue;
    item.Attribute23 = mass2Shown ? ResGeneral(r.rVolume2) : kNoValue;
    item.Attribute24 = sample ? NameOf(CalUnits, r.rCalPoints.CalUnit) : kNoValue;
}

ConvertError::ConvertError(const QString& text)
    : std::runtime_error(QStringLiteral("'%1' is not a valid floating point value").arg(text).toStdString()),
      text_(QStringLiteral("'%1' is not a valid floating point value").arg(text)) {}

namespace {

// A number that fits a stored single.
bool tryNumber(const QString& text, float& value) {
    double d = 0;
    // The range is tested as a double because narrowing an out-of-range value is undefined: 1e39
    // is refused. On failure value stays as it was.
    if (!TryStrToFloat(text, d) || !std::isfinite(d) || std::fabs(d) > double(FLT_MAX))
        return false;
    value = float(d);
    return true;
}

// Both numbers, or both -1.
void pairOrNone(const QString& a, const QString& b, float& x, float& y) {
    // Parsed into locals so that one bad text voids the pair: "0.5" with "----" gives -1 and -1,
    // which FillResultRow shows as "----" again.
    float va = 0, vb = 0;
    if (tryNumber(a, va) && tryNumber(b, vb)) {
        x = va;
        y = vb;
    } else {
        x = -1;
        y = -1;
    }
}

} // namespace

float RowNumber(const QString& text) {
    float v = 0;
    if (!tryNumber(text, v))
        throw ConvertError(text);
    return v;
}

void RowToRecord(const TTreeItem& item, TResPointRec& r) {
    // The conversions that can fail come first, so that a failure changes nothing.
    const float peakHt = RowNumber(item.Attribute7);
    const float peakAr = RowNumber(item.Attribute8);
    const float slope = RowNumber(item.Attribute12);
    const float intercept = RowNumber(item.Attribute13);
    const float baseLine = RowNumber(item.Attribute9);
    // A check action the field cannot keep, even in its short form, would be cut
    // and read back as another action: refused as the sequence save refuses it.
    if (!IdOrActionFits(item.Attribute3, item.Attribute5))
        throw RecordError(CheckActionTooLongText(item.Attribute5));

    r.rAsPos = item.Attribute1;
    r.rRuns = item.Attribute2;
    r.rType = item.Attribute3;
    r.rName = item.Attribute4;
    r.rID = StoredIdOrAction(item.Attribute3, item.Attribute5);
    float conc = 0;
    // The number is tried first, then the blank names: "Blank2" stores -2996.
    if (tryNumber(item.Attribute6, conc) || BlankNameCode(item.Attribute6, conc))
        r.rConc = conc;
    r.rPeakHt = peakHt;
    r.rPeakAr = peakAr;
    pairOrNone(item.Attribute17, item.Attribute18, r.rSD, r.rRSD);
    r.rSlope = slope;
    r.rIntercept = intercept;
    pairOrNone(item.Attribute14, item.Attribute15, r.rMass, r.rVolume);
    pairOrNone(item.Attribute22, item.Attribute23, r.rMass2, r.rVolume2);
    float dil = 0;
    r.rDilution = tryNumber(item.Attribute16, dil) ? dil : -1.0f;
    r.rError = item.Attribute10;
    r.rFlag = item.Attribute11;
    r.rCalFlag = item.Attribute19;
    r.rDate = item.Attribute21;
    r.rBaseLine = baseLine;
}

// The part before the comma goes to dup2Pos: "5,12" gives dup2Pos "5" and dup1Pos "12". The second
// part is cut to 10 characters, and spaces are not trimmed.
void CheckRowPositions(const QString& text, QString& dup1Pos, QString& dup2Pos) {
    const int comma = text.indexOf(QLatin1Char(','));
    if (comma < 0) {
        dup1Pos = dup2Pos = QStringLiteral("M");
    } else {
        dup2Pos = text.left(comma);
        dup1Pos = text.mid(comma + 1, 10);
    }
}

namespace {

// Null for an id below firstId or 1, for an id without a node and for an item of another class, so
// callers need only one test.
const TTreeItem* checkTreeItem(const TTree* tree, int id, int firstId) {
    if (!tree || id < std::max(firstId, 1))
        return nullptr;
    const TZQRTreeNode* node = tree->GetNode(id);
    return node ? dynamic_cast<const TTreeItem*>(node->Item()) : nullptr;
}

// A replicate row counts as the sample row it belongs to.
const TTreeItem* asTopRow(const TTree* tree, const TTreeItem* item, int firstId) {
    // Climbs one level; a replicate whose parent lies below firstId stands for itself.
    if (item && item->GetParentId() != -1) {
        if (const TTreeItem* parent = checkTreeItem(tree, item->GetParentId(), firstId))
            return parent;
    }
    return item;
}

bool isSampleRow(const TTreeItem& item) {
    return item.Attribute3.compare(QLatin1String("Sample"), Qt::CaseInsensitive) == 0;
}

} // namespace

const TTreeItem* CheckReferenceRow(int duplicate, const TTree* tree, const QString& position, int checkRowId,
                                   int firstId) {
    // The root counts as a node, so a check row and one row before it make three.
    if (!tree || tree->CountNodes() <= 2)
        return nullptr;
    // Without a check row id, the node count less the root is taken as the newest id, which holds
    // while ids run from 1 without gaps.
    const int newest = checkRowId > 0 ? checkRowId : tree->CountNodes() - 1;
    if (position.compare(QLatin1String("M"), Qt::CaseInsensitive) != 0) {
        // Downwards from just above the check row, so the first match is the latest one.
        for (int id = newest - 1; id >= std::max(firstId, 1); --id) {
            const TTreeItem* item = checkTreeItem(tree, id, firstId);
            if (item && item->Attribute1 == position && isSampleRow(*item))
                return item;
        }
        return nullptr;
    }
    // Say sample 1 has replicates 2 and 3, sample 4 has 5 and 6, and the check row is 7. Id 6
    // leads to sample 4; for duplicate 1 the step goes on to id 3 and so to sample 1.
    const TTreeItem* item = asTopRow(tree, checkTreeItem(tree, newest - 1, firstId), firstId);
    if (item && duplicate == 1)
        item = asTopRow(tree, checkTreeItem(tree, item->GetId() - 1, firstId), firstId);
    // Only this one row is tested: if it does not qualify, no earlier row is tried.
    if (item && item->Attribute1 == QLatin1String("M") && isSampleRow(*item))
        return item;
    return nullptr;
}

} // namespace tav
