#pragma once
#include <QString>

// The autosampler driver's message texts. The acquisition program takes them
// from its text table; the service program may hand in its own set, so the
// driver never needs the main window.
namespace tav {

// Numbered as the table keys "strasMessage1" to "strasMessage15".
enum class SamplerText {
    AutosamplerError = 1, // "Autosampler Error:"
    Initialising,
    GoToWashPosition,
    MovingToPosition,
    LoweringProbe,
    RaisingProbe,
    SettingDatum,
    NotPresent,
    ProbeError,
    Dilutor,
    PrimingDilutor,
    SharedPortCannotClose,
    LoadingDilutionSequence,
    SettingDilutionRange,
    RelayFailure
};
constexpr int kSamplerTextCount = 15;

class SamplerTexts {
public:
    virtual ~SamplerTexts() = default;
    virtual QString text(SamplerText id) const = 0;
};

// English texts of the table.
QString SamplerTextEnglish(SamplerText id);
// The table key of a text ("strasMessage4").
QString SamplerTextKey(SamplerText id);

// Reads the keyed text table, falling back to English for a key it lacks.
class TableSamplerTexts : public SamplerTexts {
public:
    QString text(SamplerText id) const override;
};

// The shared default set.
SamplerTexts& DefaultSamplerTexts();

} // namespace tav
