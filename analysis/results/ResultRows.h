#pragma once
#include "records/ResultRecords.h"
#include "treegrid/tree/Tree.h"

#include <QString>
#include <concepts>
#include <functional>
#include <memory>
#include <stdexcept>

// Result rows of an analyser slot: creating them with their ids, and the texts of
// a row from a stored result and back.
namespace tav {

// The results tree of one slot and its id counter (the fields of the run result
// that rows are made with). Ids run 1, 2, 3 ... in the order rows are added and
// equal the record numbers of the result work copy.
struct TResultRows {
    TTreeManager* rTreeManager = nullptr;
    TTree* rTree = nullptr;
    TTreeItem* rParentNode = nullptr; // sample row added last
    TTreeItem* rChildNode = nullptr;  // replicate row added last
    std::int32_t rIDsCounter = 0;     // last id handed out; 0 after clearing
    std::int32_t rParentId = -1;      // id of the current sample row
    // The grid side: refresh from the tree after a row was added
    // (rootRowHidden: the root row's height is set to 0 as well).
    std::function<void(bool rootRowHidden)> refreshGrid;
};

// Increments the counter and returns it; past the largest 32-bit integer it raises
// std::overflow_error and the counter stays.
std::int32_t NextItemId(std::int32_t& counter);

// A sample row (ParentId -1) or a row under the row ParentId; the new item is
// rParentNode, and with ParentId -1 its id becomes rParentId.
TTreeItem* AddResultItem(TResultRows& rows, std::int32_t parentId);
// A replicate row under rParentId; the new item is rChildNode.
TTreeItem* AddResultSubItem(TResultRows& rows);

// A row whose texts are filled already (made off the user-interface thread), as
// AddResultItem(rows, -1) (sampleRow) or AddResultSubItem would add it; takes it over.
TTreeItem* AddFilledResultRow(TResultRows& rows, std::unique_ptr<TTreeItem> item, bool sampleRow);

// The same on any run-result record with the fields of TResultRows (the
// engine's TRunResult): the fields are read, used and written back.
template <class Run>
concept ResultRowFields = !std::same_as<Run, TResultRows> && requires(Run r) {
    { r.rTreeManager } -> std::convertible_to<TTreeManager*>;
    { r.rTree } -> std::convertible_to<TTree*>;
    r.rParentNode = static_cast<TTreeItem*>(nullptr);
    r.rChildNode = static_cast<TTreeItem*>(nullptr);
    r.rIDsCounter = std::int32_t(0);
    r.rParentId = std::int32_t(0);
};

namespace detail {
template <class Run, class Fn>
TTreeItem* withRows(Run& run, const std::function<void(bool)>& refreshGrid, Fn fn) {
    TResultRows rows{run.rTreeManager, run.rTree, run.rParentNode, run.rChildNode,
                     run.rIDsCounter, run.rParentId, refreshGrid};
    TTreeItem* item = fn(rows);
    run.rParentNode = rows.rParentNode;
    run.rChildNode = rows.rChildNode;
    run.rIDsCounter = rows.rIDsCounter;
    run.rParentId = rows.rParentId;
    return item;
}
} // namespace detail

template <ResultRowFields Run>
TTreeItem* AddResultItem(Run& run, std::int32_t parentId, const std::function<void(bool)>& refreshGrid = {}) {
    return detail::withRows(run, refreshGrid, [&](TResultRows& rows) { return AddResultItem(rows, parentId); });
}
template <ResultRowFields Run>
TTreeItem* AddResultSubItem(Run& run, const std::function<void(bool)>& refreshGrid = {}) {
    return detail::withRows(run, refreshGrid, [&](TResultRows& rows) { return AddResultSubItem(rows); });
}

// Removes every row (last to first), recalculates and resets the id counter.
void ClearResultRows(TResultRows& rows);

// "----": a value that does not apply.
inline const QString kNoValue = QStringLiteral("----");

// Number texts of result rows: fixed 7/6 (RSD 7/2) and general 7/4.
QString ResFixed(double value, int digits = 6);
QString ResGeneral(double value);

// The blank name of a concentration code (-1996 "Blank1" .. -5996 "Blank5",
// -6996 "BlankM"), empty for other values.
QString BlankCodeName(float conc);
// The code of "Blank1".."Blank5", "BlankM" (any case); false for other texts.
bool BlankNameCode(const QString& text, float& code);

// Sets MeasureMode and Attribute1..24 of a row from a stored result
// (sample row when rNodeID is 0, replicate row otherwise).
void FillResultRow(TTreeItem& item, const TResPointRec& rec);

// A text that is not a number where one is needed:
// "'<text>' is not a valid floating point value".
class ConvertError : public std::runtime_error {
public:
    explicit ConvertError(const QString& text);
    QString text() const { return text_; }

private:
    QString text_;
};
// The number in a row text (the user's number format); raises ConvertError.
float RowNumber(const QString& text);

// Fills the fields of a stored result from a row's texts (everything but node id,
// calibration, reslope factor, method and raw data). Peak height and area, slope,
// intercept or baseline that are no numbers raise ConvertError; a check action
// too long for the ID field raises RecordError. A concentration that is neither
// a number nor a blank name keeps the value rec holds.
void RowToRecord(const TTreeItem& item, TResPointRec& rec);

// The two positions a "PR" or "RPD" row names in its position text "a,b": Dup2Pos
// a and Dup1Pos b, as the run reads them; "M" both for a text without a comma.
void CheckRowPositions(const QString& text, QString& dup1Pos, QString& dup2Pos);

// The row a "PR" or "RPD" check compares at position (its Dup1Pos or Dup2Pos):
// the latest "Sample" row above the check row at that position, or for "M" the
// row before the check row (for the earlier of two duplicates, duplicate 1, the
// one before that), a replicate counting as its sample row. checkRowId is the
// check row's id (0: the newest row); the walk goes no lower than firstId, the
// first row of the sequence. None where no such row is.
const TTreeItem* CheckReferenceRow(int duplicate, const TTree* tree, const QString& position, int checkRowId,
                                   int firstId = 1);

} // namespace tav
