#pragma once
#include <QString>

// The dilution recalculation of stored sample results, as plain logic: walks from
// sample row to sample row of a results tree, shows the row's masses, volumes and
// dilution, computes the new factor from typed values and hands a change to the
// host's recalculation, addressed by the row's own item.
namespace tav {

class TZQRTree;
class TZQRTreeNode;

class TDilutionHost {
public:
    virtual ~TDilutionHost() = default;
    // The recalculation of kind 'D' of the result at tree row ResPos (with its
    // replicates and their mean).
    // The masses and volumes come as typed, so the new factor is formed from them
    // before it is stored in single precision.
    virtual void RecalculateResults(char CalcType, float Intercept, float Slope, const QString& CurrentCal, double Mass,
                                    double Volume, double Mass2, double Volume2, int ResPos, float Curvature,
                                    int FitType) = 0;
    // The grid shows the tree again / selects grid row `row`.
    virtual void RefreshGrid() {}
    virtual void SelectRow(int row) {}
};

class TDilutionRecalc {
public:
    explicit TDilutionRecalc(TDilutionHost& host) : host_(host) {}

    // Fields of the dialog.
    QString Name, ID;
    QString CMass, CVolume, CMass2, CVolume2, CDilution; // current values (read-only)
    QString NMass, NVolume, NMass2, NVolume2, NDilution; // new values
    bool ApplyEnabled = false;
    bool SecondStepEnabled = false; // ebxNMass2 and ebxNVolume2
    bool nextSample = true;

    int FitType = 0;
    double A = 0; // quadratic coefficient of the stored calibration (quadratic fit)
    QString CurrentCal;

    // Direction of travel for a dialog opened on grid row `row`.
    static bool StartsForwards(const TZQRTree& tree, int row);
    // A top-level row of type "Sample" (replicate rows carry the type as well).
    static bool IsSampleRow(const TZQRTreeNode* node);

    // Shows grid row `row` or the nearest sample row in the direction of travel;
    // a record that cannot be read raises RecordError and leaves no sample shown;
    // past the rows: "Sorry no more data to be viewed", false, the shown row kept.
    bool DisplayRecord(const QString& resultFile, const TZQRTree& tree, int row);
    bool Next();
    bool Previous();
    int CurrentRowNumber() const { return row_; }
    int ShownItemId() const { return itemId_; }

    // A key typed into a new-value field: digits and backspace always, the decimal
    // separator once; false: refused (beep).
    static bool AcceptKey(const QString& text, QChar key);
    // Leaving a new mass field: a text that reads 0 becomes 1.00.
    static QString MassFieldLeft(const QString& text);
    // A new-value field changed: Apply enabled (on a sample row), new factor shown.
    void NewValuesChanged();
    // Rewrites the shown sample through the host (only while Apply is enabled);
    // Apply is disabled afterwards.
    // False (nothing written) when no sample is shown or no factor can be made.
    bool Apply();

private:
    struct Values {
        double mass, volume, mass2, volume2;
    };
    // The new values with the current ones in place of texts that are no numbers,
    // the masses falling back to the current ones where a factor would divide by 0.
    bool values(Values& v, double& factor) const;
    void clearShown();
    void clearNew();
    bool readRecord(int itemId);

    TDilutionHost& host_;
    const TZQRTree* tree_ = nullptr;
    QString file_;
    int row_ = 0;
    int itemId_ = -1; // the shown sample's item; -1: none
};

} // namespace tav
