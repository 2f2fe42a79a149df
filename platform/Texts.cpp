/*
 * Defines the program-wide text variables and the English table that ties each key to its text and
 * to the address of its variable. The variables start empty; TextTable's constructor reads the
 * table, indexes the keys by row and copies a text into each variable, and later changes of
 * language or program write them again. Code that reads a variable before the first
 * TextTable::instance() call therefore gets an empty string. Definitions and table rows stand in
 * the same order, 255 of each, but the link between them is the pointer in the row, not the
 * position.
 */
#include "platform/Texts.h"
#include "platform/TextTable.h"

namespace tav {

// A new text needs a declaration in Texts.h, a definition here and a row in englishTable. Without
// the row the variable still compiles and links but stays empty in every language, because
// updateStrings walks the rows and not the variables.
QString strcMessage1;
// The English is "already exists.", a tail without a subject. The table's texts hold no numbered
// placeholders, so a name or number can be joined before or after a text but not inserted by it; a
// translation has to read well in the same position.
QString strcMessage2;
QString strcMessage3;
QString strcMessage4;
QString strcMessage5;
QString strcMessage6;
QString strcMessage7;
QString strcMessage8;
QString strcMessage9;
QString strcMessage10;
QString strcMessage11;
QString strcMessage12;
// The 2 and the 5 are plain characters of the text, not values filled in. If the required numbers
// change, this row and each translation of it have to be edited by hand.
QString strcMessage13;
// Has the same English as strcMessage55, "Do you want to continue?". They are two keys, so a
// translation stored for one is not found for the other, and changing one English row leaves the
// other as it was.
QString strcMessage14;
QString strcMessage15;
// The colon is part of the text here and in strcMessage17, so a translation has to bring its own.
QString strcMessage16;
QString strcMessage17;
QString strcMessage18;
QString strcMessage19;
QString strcMessage20;
// Ends in "from", and strcMessage22 is just "to": the two frame an old and a new fit type.
// Translate them as a pair, since neither is a sentence alone.
QString strcMessage21;
QString strcMessage22;
QString strcMessage23;
QString strcMessage24;
QString strcMessage25;
QString strcMessage26;
QString strcMessage27;
QString strcMessage28;
QString strcMessage29;
QString strcMessage30;
QString strcMessage31;
QString strcMessage32;
QString strcMessage33;
// This and strcMessage35 are two halves of one requirement. The second half begins with "(for
// manual)" and a double quote, escaped in the table; the quote mark belongs to the text, so a
// translation that drops it changes how the joined message looks.
QString strcMessage34;
QString strcMessage35;
// "Row" and "Column" are kept apart from the messages that end in "is required at Cell"
// (strcMessage35 and strcMessage38 to strcMessage43). Those texts stop before the coordinates, so
// one pair of words can serve them all.
QString strcMessage36;
QString strcMessage37;
QString strcMessage38;
QString strcMessage39;
QString strcMessage40;
QString strcMessage41;
QString strcMessage42;
QString strcMessage43;
QString strcMessage44;
QString strcMessage45;
QString strcMessage46;
QString strcMessage47;
QString strcMessage48;
QString strcMessage49;
QString strcMessage50;
QString strcMessage51;
QString strcMessage52;
QString strcMessage53;
// Speaks of a sequence that stopped because of OverRange, while strcMessage74 speaks of one that
// was aborted for the same cause. The two report different outcomes, so they should not be merged
// or given one translation.
QString strcMessage54;
QString strcMessage55;
QString strcMessage56;
QString strcMessage57;
QString strcMessage58;
QString strcMessage59;
QString strcMessage60;
// Unlike strcMessage38, which ends in "at Cell", this one ends in "at Row", as do strcMessage63
// and strcMessage64. A row number completes it; a column would not fit the wording.
QString strcMessage61;
QString strcMessage62;
QString strcMessage63;
QString strcMessage64;
QString strcMessage65;
QString strcMessage66;
QString strcMessage67;
// The program name is written into the text. The key is not among those the editor omits, so the
// editor's variable holds the same words.
QString strcMessage68;
QString strcMessage69;
// strcMessage70 to strcMessage73 are pieces without a question mark: "Do you want to save",
// "current results", "Do you want to update the method" and "default calibration". The last two
// resemble strcMessage67, which is the whole question in one text. Rewording strcMessage67 does
// not change the pieces.
QString strcMessage70;
QString strcMessage71;
QString strcMessage72;
QString strcMessage73;
QString strcMessage74;
// The limit itself is not in the text, which ends in "is"; the number has to be appended. Compare
// strcMessage80, which ends in "Error Code" in the same way.
QString strcMessage75;
QString strcMessage76;
QString strcMessage77;
QString strcMessage78;
QString strcMessage79;
QString strcMessage80;
QString strcMessage81;
// Begins with a small letter because a subject has to stand before it. A capital in a translation
// would land in the middle of a sentence.
QString strcMessage82;
QString strcMessage83;
QString strcMessage84;
QString strcMessage85;
QString strcMessage86;
QString strcMessage87;
// Up to here strcMessage n sits in row n - 1, so this one is row 87. The rule ends here: row 88 is
// strctAllowAutoRange, and strcMessage89 follows much later, in row 240.
QString strcMessage88;
QString strctAllowAutoRange;
QString strctAnalysisPeriod;
// Keys are compared letter by letter, so a translation has to be filed under exactly this
// spelling. Under a corrected spelling setText would still store it and return true, but this
// variable would go on showing English.
QString strctASContlBtnHint;
QString strctASposLbl1;
// Reads "Pos", just as strctPos does. The separate key lets a translation use another length or
// form for this label.
QString strctASposLbl2;
QString strctASwashLbl;
QString strctAuthorisedBy;
QString strctAutoSampler;
QString strctAutoZero;
// Case matters in the hash lookup: this key has a capital L, while strctBaselineCheckType and
// strctBaselineCheckValue have a small one. The English text is "Baseline" in one word all the
// same.
QString strctBaseLine;
QString strctBaselineCheckType;
QString strctBaselineCheckValue;
QString strctBoostCurrent;
QString strctCal;
// The capitals are stored in the text itself; updateStrings copies it unchanged. A translation
// that should look the same has to be entered in capitals too.
QString strctCALIBRATION;
// Three lengths of one word follow: "Conc", "Concentration" and "Concentration in:", the last with
// a colon that leads on to a unit. They are separate texts, so a short form in another language
// need not be cut from the long one.
QString strctConc;
QString strctConcentration;
QString strctConcentrationin;
QString strctCoolPeriod;
// The short form, "Correlation Coef.", next to the long one in the following variable. The full
// stop marks the abbreviation and is not the end of a sentence.
QString strctCorrelationCoef;
QString strctCorrelationCoefficient;
QString strctCurvature;
QString strctDateTime;
QString strctDelayPeriod;
QString strctDeleting;
QString strctDilutionFactor;
QString strctDone;
QString strctEndofRun;
QString strctEndofRunWash;
QString strctErrorAction;
QString strctFileName;
QString strctFilterFactor;
QString strctFittype;
QString strctFlag;
// The full stop is part of the text, as in strctGas1Absent and strctGas2Absent. The two gases have
// a text each, with the digit written in, so no number has to be joined on.
QString strctFlameAbsent;
QString strctFlushPeriod;
QString strctGain;
QString strctGas1Absent;
QString strctGas2Absent;
QString strctGoToWash;
QString strctHeatPeriod;
QString strctIDAction;
QString strctInclude;
// The small "i" is in both the key and the text: "in Idle Mode" is meant to follow other words. A
// lookup of "strctInIdleMode" would find nothing and return an empty string.
QString strctinIdleMode;
QString strctInstrument;
QString strctLastModified;
// One label covers two quantities, "Mass(g) / Min", and strctVolumeMax is its counterpart,
// "Volume(ml) / Max". The units g and ml are just characters here; changing them converts no
// values.
QString strctMassMin;
QString strctMaximum;
QString strctMeanBlank;
QString strctMeasuredby;
QString strctMeasurementMode;
QString strctMemoryPeriod;
QString strctMessage;
QString strctMethod;
QString strctMinimum;
QString strctMode;
QString strctMovingToPos;
QString strctName;
QString strctNameConc;
QString strctNewResults;
// English "No" serves both as the answer opposite strctYes and as the short form of number, which
// is how strctNoofRepeats and strctInjection use it. Other languages need two different words, so
// those texts are stored whole instead of being built from this one.
QString strctNo;
QString strctNoofRepeats;
QString strctNotspecified;
QString strctOff;
QString strctOn;
QString strctOverRange;
QString strctPage;
QString strctPkArea;
QString strctPkHt;
// Stored as "Pk Ht / Pk Area", not put together from strctPkHt and strctPkArea. A new wording for
// either has to be repeated here to stay consistent.
QString strctPkHtPkArea;
QString strctPos;
QString strctPrimaryCurrent;
QString strctPump1Speed;
QString strctPump2Speed;
QString strctRaiseProbe;
QString strctReady;
// The percent sign is in the text, as in strctRes and strctReslope, while strctRSD and strctSD
// carry none. A heading that joins its own sign to this text would show two.
QString strctRecovery;
QString strctRepeatFromRow;
QString strctRes;
QString strctResConc;
QString strctReslope;
QString strctRptCalGraphTitle;
QString strctRSD;
QString strctRunAborted;
QString strctRunCancelled;
QString strctRuns;
QString strctRunWash;
// The phase follows a spaced hyphen, "Run Wash - Analysis", and the delay and memory texts are
// built the same way. Each is stored whole, so a change to strctRunWash does not reach them.
QString strctRunWashAnalysis;
QString strctRunWashCancelled;
QString strctRunWashDelay;
QString strctRunWashMemory;
QString strctSamplerPosition;
QString strctSD;
// The key has a small "s" although the text is "Sequence". The key and not the text is what text()
// and setText look for, so the small letter has to be kept there.
QString strctsequence;
QString strctSetup;
QString strctShutDown;
QString strctSignal;
QString strctSignalGraphTitle;
QString strctSlope;
// Six start texts come first, then six stop texts, for analysis, cool, delay, flush, heat and
// memory. Each of the six also has a period text, such as strctAnalysisPeriod, so renaming a phase
// means changing three rows.
QString strctStartAnalysisTime;
QString strctStartCoolTime;
QString strctStartDelayTime;
QString strctStartFlushTime;
QString strctStartHeatTime;
QString strctStartMemoryTime;
QString strctStopAnalysisTime;
QString strctStopCoolTime;
QString strctStopDelayTime;
QString strctStopFlushTime;
QString strctStopHeatTime;
QString strctStopMemoryTime;
QString strctSwitchValveOff;
QString strctSwitchValveOn;
QString strctTime;
QString strctType;
QString strctUnit;
QString strctValveFlush;
QString strctVolumeMax;
QString strctWarmingInstrument;
QString strctYes;
// The text is just "Intercept"; the Y of the name is not shown to the user.
QString strctYIntercept;
QString strchLoad;
QString strchNew;
QString strchPrint;
QString strchPrintPreview;
QString strchSave;
QString strchSaveAs;
// The names from here to strcopdText15 carry a number and no meaning, so the table row is the
// place to check before using one: 1 is "Method Files", 2 is "Select Method" and 7 is "Save
// Method".
QString strcopdText1;
QString strcopdText2;
QString strcopdText3;
QString strcopdText4;
// Same English as strcopdText11, "Result Files", under a key of its own. Both need a translation,
// or one of them falls back to English.
QString strcopdText5;
QString strcopdText6;
QString strcopdText7;
QString strcopdText8;
QString strcopdText9;
QString strcopdText10;
QString strcopdText11;
QString strcopdText12;
QString strcopdText13;
QString strcopdText14;
// This is row 229, and 229 + 26 = 255, so the 26 texts named in the comment above the table begin
// with this one and run to the end.
QString strcopdText15;
QString strctVolume2;
QString strctMass2;
// The text is "Import Sequence". Go by the row and not by the name when choosing a variable for a
// dialog title.
QString strctExportDlg;
QString strctSpikeValue;
QString strctMaxError;
QString strctMaxRPDerror;
QString strctDup1Spl;
QString strctDup2Spl;
QString strctSpikeSpl;
QString strctUnspikedSpl;
// The strcMessage numbers resume here in row 240, so from this point a row can no longer be worked
// out from the number in the name.
QString strcMessage89;
QString strcMessage90;
// The numbers 91 to 99 have no variable and no row. hasKey("strcMessage91") is false, and text()
// gives an empty string for it unless a translation was stored under that key.
QString strcMessage100;
QString strcMessage101;
// Row 244, the last one that the editor fills; the 245 rows up to here have a text in both
// programs.
QString strctUnknown;
// From here to the end stand the ten variables that updateStrings clears while the program is
// Editor: 245 + 10 = 255 rows. The choice is made by the names in editorOmittedKeys, not by
// position, so a variable added here is filled in the editor as well unless its key is put in that
// list.
QString strcMessage102;
QString strctDesorb;
QString strctVaporisation;
QString strctInjection;
QString strctKDperiods;
QString strctInjectTime;
QString strctReloadTime;
QString strcMessage103;
// Says "at least 5", a lower bound, while strcMessage13 names 2 blanks and 5 non zero standards.
// The figure is again fixed in the words and has to be kept in step in each translation.
QString strcMessage104;
QString strcMessage105;

// English texts. The last 26 keys had no text in the table the programs were
// built with and showed empty boxes and headings; they carry our own wording.
const QList<TextTable::Entry>& TextTable::englishTable() {
    // Built once, on the first call, and const from then on. Each row holds the address of a
    // global, which stays valid for the whole run, and updateStrings writes through it. Nothing
    // compares the key with the variable's name: a row with the wrong pointer would overwrite
    // another text and leave its own variable empty. Keys have to stay within Latin-1, because
    // they are read with fromLatin1.
    static const QList<Entry> table = {
        {"strcMessage1", u"Please provide a filename."_qs, &strcMessage1},
        {"strcMessage2", u"already exists."_qs, &strcMessage2},
        {"strcMessage3", u"Do you want to overwrite?"_qs, &strcMessage3},
        {"strcMessage4", u"Please provide all the Check information"_qs, &strcMessage4},
        {"strcMessage5", u"Sorry no more data to be viewed"_qs, &strcMessage5},
        {"strcMessage6", u"Select Directory"_qs, &strcMessage6},
        {"strcMessage7", u"No method selected."_qs, &strcMessage7},
        {"strcMessage8", u"Highlight the method you wish to use."_qs, &strcMessage8},
        {"strcMessage9", u"The method selected already exists in the library"_qs, &strcMessage9},
        {"strcMessage10", u"The method selected does not apply to the current instrument"_qs, &strcMessage10},
        {"strcMessage11", u"Delete the following file?"_qs, &strcMessage11},
        {"strcMessage12", u"You are using Method 1631."_qs, &strcMessage12},
        {"strcMessage13", u"You must have 2 Blanks and 5 non zero Standards."_qs, &strcMessage13},
        {"strcMessage14", u"Do you want to continue?"_qs, &strcMessage14},
        {"strcMessage15", u"Please provide all standards"_qs, &strcMessage15},
        {"strcMessage16", u"Cannot create directory:"_qs, &strcMessage16},
        {"strcMessage17", u"Cannot open file:"_qs, &strcMessage17},
        {"strcMessage18", u"Associate current calibration with the method?"_qs, &strcMessage18},
        {"strcMessage19", u"File already in use by other application."_qs, &strcMessage19},
        {"strcMessage20", u"File Access Error"_qs, &strcMessage20},
        {"strcMessage21", u"Can not change fit type from"_qs, &strcMessage21},
        {"strcMessage22", u"to"_qs, &strcMessage22},
        {"strcMessage23", u"The Calibration has been resloped."_qs, &strcMessage23},
        {"strcMessage24", u"You cannot modify the calibration."_qs, &strcMessage24},
        {"strcMessage25", u"There is no point to Ignore"_qs, &strcMessage25},
        {"strcMessage26", u"There is no point to Restore"_qs, &strcMessage26},
        {"strcMessage27", u"There is no point to be Deleted"_qs, &strcMessage27},
        {"strcMessage28", u"Are you sure you want to Delete the Selected Point ?"_qs, &strcMessage28},
        {"strcMessage29", u"Do you want to save the Changes you made to the current sequence ?"_qs, &strcMessage29},
        {"strcMessage30", u"Do you want to save the current results ?"_qs, &strcMessage30},
        {"strcMessage31", u"Do you want to save the Changes you made to the current Method ?"_qs, &strcMessage31},
        {"strcMessage32", u"You do not have a default printer defined."_qs, &strcMessage32},
        {"strcMessage33", u"Please select a printer before running a report."_qs, &strcMessage33},
        {"strcMessage34", u"Sampler Position or"_qs, &strcMessage34},
        {"strcMessage35", u"(for manual)\" is required at Cell"_qs, &strcMessage35},
        {"strcMessage36", u"Row"_qs, &strcMessage36},
        {"strcMessage37", u"Column"_qs, &strcMessage37},
        {"strcMessage38", u"Number of Runs is required at Cell"_qs, &strcMessage38},
        {"strcMessage39", u"Mass is required at Cell"_qs, &strcMessage39},
        {"strcMessage40", u"Volume is required at Cell"_qs, &strcMessage40},
        {"strcMessage41", u"Concentration is required at Cell"_qs, &strcMessage41},
        {"strcMessage42", u"Min Value is required at Cell"_qs, &strcMessage42},
        {"strcMessage43", u"Max Value is required at Cell"_qs, &strcMessage43},
        {"strcMessage44", u"Invalid calibration data"_qs, &strcMessage44},
        {"strcMessage45", u"The current results will be recalculated."_qs, &strcMessage45},
        {"strcMessage46", u"Do you want to Recalculate the results?"_qs, &strcMessage46},
        {"strcMessage47", u"Unable to rename file."_qs, &strcMessage47},
        {"strcMessage48", u"Error Saving file"_qs, &strcMessage48},
        {"strcMessage49", u"Unexpected File Format"_qs, &strcMessage49},
        {"strcMessage50", u"The Specified comport does not exist"_qs, &strcMessage50},
        {"strcMessage51", u"The Specified comport is not open"_qs, &strcMessage51},
        {"strcMessage52", u"The Specified comport is already open"_qs, &strcMessage52},
        {"strcMessage53", u"Please load or create a method."_qs, &strcMessage53},
        {"strcMessage54", u"Sequence Stoped due to OverRange"_qs, &strcMessage54},
        {"strcMessage55", u"Do you want to continue?"_qs, &strcMessage55},
        {"strcMessage56", u"AutoSampler not selected"_qs, &strcMessage56},
        {"strcMessage57", u"Is sample ready for manual run"_qs, &strcMessage57},
        {"strcMessage58", u"Is sample ready?"_qs, &strcMessage58},
        {"strcMessage59", u"Load Default Calibration ?"_qs, &strcMessage59},
        {"strcMessage60", u"Please Calibrate the Instrument First"_qs, &strcMessage60},
        {"strcMessage61", u"Number of runs is required at Row"_qs, &strcMessage61},
        {"strcMessage62", u"The Run will be aborted"_qs, &strcMessage62},
        {"strcMessage63", u"Mass and Volume are required at Row"_qs, &strcMessage63},
        {"strcMessage64", u"Min and Max are required at Row"_qs, &strcMessage64},
        {"strcMessage65", u"RSD of the calibration factor"_qs, &strcMessage65},
        {"strcMessage66", u"Recovery for the lowest standard"_qs, &strcMessage66},
        {"strcMessage67", u"Do you want to update the method default calibration ?"_qs, &strcMessage67},
        {"strcMessage68", u"Exit Tavorine Application"_qs, &strcMessage68},
        {"strcMessage69", u"Do you want to save the changes you have made to Instrument"_qs, &strcMessage69},
        {"strcMessage70", u"Do you want to save"_qs, &strcMessage70},
        {"strcMessage71", u"current results"_qs, &strcMessage71},
        {"strcMessage72", u"Do you want to update the method"_qs, &strcMessage72},
        {"strcMessage73", u"default calibration"_qs, &strcMessage73},
        {"strcMessage74", u"Sequence Aborted due to OverRange"_qs, &strcMessage74},
        {"strcMessage75", u"The maximum tray position is"_qs, &strcMessage75},
        {"strcMessage76", u"No Sampler is Selected."_qs, &strcMessage76},
        {"strcMessage77", u"Instrument not responding"_qs, &strcMessage77},
        {"strcMessage78", u"Press Ok when ready"_qs, &strcMessage78},
        {"strcMessage79", u"Do you want to clear the calibration history?"_qs, &strcMessage79},
        {"strcMessage80", u"Error executing program. Error Code"_qs, &strcMessage80},
        {"strcMessage81", u"Cannot create working directory"_qs, &strcMessage81},
        {"strcMessage82", u"cannot use the same COM port"_qs, &strcMessage82},
        {"strcMessage83", u"Invalid user name or password"_qs, &strcMessage83},
        {"strcMessage84", u"Do you want to send the AutoSampler to the wash positon?"_qs, &strcMessage84},
        {"strcMessage85", u"Renumber Positions"_qs, &strcMessage85},
        {"strcMessage86", u"Starting from current row renumber all Autosampler positions"_qs, &strcMessage86},
        {"strcMessage87", u"Starting from position"_qs, &strcMessage87},
        {"strcMessage88", u"Renumber check position ?"_qs, &strcMessage88},
        {"strctAllowAutoRange", u"Allow AutoRange"_qs, &strctAllowAutoRange},
        {"strctAnalysisPeriod", u"Analysis Period"_qs, &strctAnalysisPeriod},
        {"strctASContlBtnHint", u"View Autosampler Control"_qs, &strctASContlBtnHint},
        {"strctASposLbl1", u"At Position"_qs, &strctASposLbl1},
        {"strctASposLbl2", u"Pos"_qs, &strctASposLbl2},
        {"strctASwashLbl", u"Wash"_qs, &strctASwashLbl},
        {"strctAuthorisedBy", u"Authorised By"_qs, &strctAuthorisedBy},
        {"strctAutoSampler", u"AutoSampler"_qs, &strctAutoSampler},
        {"strctAutoZero", u"Auto Zero"_qs, &strctAutoZero},
        {"strctBaseLine", u"Baseline"_qs, &strctBaseLine},
        {"strctBaselineCheckType", u"Baseline Check Type"_qs, &strctBaselineCheckType},
        {"strctBaselineCheckValue", u"Baseline Check Value"_qs, &strctBaselineCheckValue},
        {"strctBoostCurrent", u"Boost Current"_qs, &strctBoostCurrent},
        {"strctCal", u"Cal"_qs, &strctCal},
        {"strctCALIBRATION", u"CALIBRATION"_qs, &strctCALIBRATION},
        {"strctConc", u"Conc"_qs, &strctConc},
        {"strctConcentration", u"Concentration"_qs, &strctConcentration},
        {"strctConcentrationin", u"Concentration in:"_qs, &strctConcentrationin},
        {"strctCoolPeriod", u"Cool Period"_qs, &strctCoolPeriod},
        {"strctCorrelationCoef", u"Correlation Coef."_qs, &strctCorrelationCoef},
        {"strctCorrelationCoefficient", u"Correlation Coefficient"_qs, &strctCorrelationCoefficient},
        {"strctCurvature", u"Curvature"_qs, &strctCurvature},
        {"strctDateTime", u"Date/Time"_qs, &strctDateTime},
        {"strctDelayPeriod", u"Delay Period"_qs, &strctDelayPeriod},
        {"strctDeleting", u"Deleting Temp File:"_qs, &strctDeleting},
        {"strctDilutionFactor", u"Dilution Factor"_qs, &strctDilutionFactor},
        {"strctDone", u"Done"_qs, &strctDone},
        {"strctEndofRun", u"End of Run"_qs, &strctEndofRun},
        {"strctEndofRunWash", u"End of Run Wash"_qs, &strctEndofRunWash},
        {"strctErrorAction", u"Error Action"_qs, &strctErrorAction},
        {"strctFileName", u"File Name"_qs, &strctFileName},
        {"strctFilterFactor", u"Filter Factor"_qs, &strctFilterFactor},
        {"strctFittype", u"Fit type"_qs, &strctFittype},
        {"strctFlag", u"Flag"_qs, &strctFlag},
        {"strctFlameAbsent", u"Flame Absent."_qs, &strctFlameAbsent},
        {"strctFlushPeriod", u"Flush Period"_qs, &strctFlushPeriod},
        {"strctGain", u"Gain"_qs, &strctGain},
        {"strctGas1Absent", u"Gas1 Absent."_qs, &strctGas1Absent},
        {"strctGas2Absent", u"Gas2 Absent."_qs, &strctGas2Absent},
        {"strctGoToWash", u"Go To Wash"_qs, &strctGoToWash},
        {"strctHeatPeriod", u"Heat Period"_qs, &strctHeatPeriod},
        {"strctIDAction", u"ID / Action"_qs, &strctIDAction},
        {"strctInclude", u"Include"_qs, &strctInclude},
        {"strctinIdleMode", u"in Idle Mode"_qs, &strctinIdleMode},
        {"strctInstrument", u"Instrument"_qs, &strctInstrument},
        {"strctLastModified", u"Last Modified"_qs, &strctLastModified},
        {"strctMassMin", u"Mass(g) / Min"_qs, &strctMassMin},
        {"strctMaximum", u"Maximum"_qs, &strctMaximum},
        {"strctMeanBlank", u"Mean Blank"_qs, &strctMeanBlank},
        {"strctMeasuredby", u"Measured by"_qs, &strctMeasuredby},
        {"strctMeasurementMode", u"Measurement Mode"_qs, &strctMeasurementMode},
        {"strctMemoryPeriod", u"Memory Period"_qs, &strctMemoryPeriod},
        {"strctMessage", u"Message"_qs, &strctMessage},
        {"strctMethod", u"Method"_qs, &strctMethod},
        {"strctMinimum", u"Minimum"_qs, &strctMinimum},
        {"strctMode", u"Mode"_qs, &strctMode},
        {"strctMovingToPos", u"Moving To Pos"_qs, &strctMovingToPos},
        {"strctName", u"Name"_qs, &strctName},
        {"strctNameConc", u"Name / Conc"_qs, &strctNameConc},
        {"strctNewResults", u"New Results"_qs, &strctNewResults},
        {"strctNo", u"No"_qs, &strctNo},
        {"strctNoofRepeats", u"No of Repeats"_qs, &strctNoofRepeats},
        {"strctNotspecified", u"Not specified"_qs, &strctNotspecified},
        {"strctOff", u"Off"_qs, &strctOff},
        {"strctOn", u"On"_qs, &strctOn},
        {"strctOverRange", u"Over Range"_qs, &strctOverRange},
        {"strctPage", u"Page"_qs, &strctPage},
        {"strctPkArea", u"Pk Area"_qs, &strctPkArea},
        {"strctPkHt", u"Pk Ht"_qs, &strctPkHt},
        {"strctPkHtPkArea", u"Pk Ht / Pk Area"_qs, &strctPkHtPkArea},
        {"strctPos", u"Pos"_qs, &strctPos},
        {"strctPrimaryCurrent", u"Primary Current"_qs, &strctPrimaryCurrent},
        {"strctPump1Speed", u"Pump1 Speed"_qs, &strctPump1Speed},
        {"strctPump2Speed", u"Pump2 Speed"_qs, &strctPump2Speed},
        {"strctRaiseProbe", u"Raise Probe"_qs, &strctRaiseProbe},
        {"strctReady", u"Ready"_qs, &strctReady},
        {"strctRecovery", u"Recovery %"_qs, &strctRecovery},
        {"strctRepeatFromRow", u"Repeat From Row"_qs, &strctRepeatFromRow},
        {"strctRes", u"Res %"_qs, &strctRes},
        {"strctResConc", u"Res Conc"_qs, &strctResConc},
        {"strctReslope", u"Reslope %"_qs, &strctReslope},
        {"strctRptCalGraphTitle", u"Method Calibration"_qs, &strctRptCalGraphTitle},
        {"strctRSD", u"RSD"_qs, &strctRSD},
        {"strctRunAborted", u"Run Aborted"_qs, &strctRunAborted},
        {"strctRunCancelled", u"Run Cancelled"_qs, &strctRunCancelled},
        {"strctRuns", u"Runs"_qs, &strctRuns},
        {"strctRunWash", u"Run Wash"_qs, &strctRunWash},
        {"strctRunWashAnalysis", u"Run Wash - Analysis"_qs, &strctRunWashAnalysis},
        {"strctRunWashCancelled", u"Run Wash Cancelled"_qs, &strctRunWashCancelled},
        {"strctRunWashDelay", u"Run Wash - Delay"_qs, &strctRunWashDelay},
        {"strctRunWashMemory", u"Run Wash - Memory"_qs, &strctRunWashMemory},
        {"strctSamplerPosition", u"Sampler Position"_qs, &strctSamplerPosition},
        {"strctSD", u"SD"_qs, &strctSD},
        {"strctsequence", u"Sequence"_qs, &strctsequence},
        {"strctSetup", u"Setup"_qs, &strctSetup},
        {"strctShutDown", u"Shut Down In Progress"_qs, &strctShutDown},
        {"strctSignal", u"Signal"_qs, &strctSignal},
        {"strctSignalGraphTitle", u"Instrument Signal"_qs, &strctSignalGraphTitle},
        {"strctSlope", u"Slope"_qs, &strctSlope},
        {"strctStartAnalysisTime", u"Start Analysis Time"_qs, &strctStartAnalysisTime},
        {"strctStartCoolTime", u"Start Cool Time"_qs, &strctStartCoolTime},
        {"strctStartDelayTime", u"Start Delay Time"_qs, &strctStartDelayTime},
        {"strctStartFlushTime", u"Start Flush Time"_qs, &strctStartFlushTime},
        {"strctStartHeatTime", u"Start Heat Time"_qs, &strctStartHeatTime},
        {"strctStartMemoryTime", u"Start Memory Time"_qs, &strctStartMemoryTime},
        {"strctStopAnalysisTime", u"Stop Analysis Time"_qs, &strctStopAnalysisTime},
        {"strctStopCoolTime", u"Stop Cool Time"_qs, &strctStopCoolTime},
        {"strctStopDelayTime", u"Stop Delay Time"_qs, &strctStopDelayTime},
        {"strctStopFlushTime", u"Stop Flush Time"_qs, &strctStopFlushTime},
        {"strctStopHeatTime", u"Stop Heat Time"_qs, &strctStopHeatTime},
        {"strctStopMemoryTime", u"Stop Memory Time"_qs, &strctStopMemoryTime},
        {"strctSwitchValveOff", u"Switch Valve Off"_qs, &strctSwitchValveOff},
        {"strctSwitchValveOn", u"Switch Valve On"_qs, &strctSwitchValveOn},
        {"strctTime", u"Time"_qs, &strctTime},
        {"strctType", u"Type"_qs, &strctType},
        {"strctUnit", u"Unit"_qs, &strctUnit},
        {"strctValveFlush", u"Valve Flush"_qs, &strctValveFlush},
        {"strctVolumeMax", u"Volume(ml) / Max"_qs, &strctVolumeMax},
        {"strctWarmingInstrument", u"Warming Instrument"_qs, &strctWarmingInstrument},
        {"strctYes", u"Yes"_qs, &strctYes},
        {"strctYIntercept", u"Intercept"_qs, &strctYIntercept},
        {"strchLoad", u"Load"_qs, &strchLoad},
        {"strchNew", u"New"_qs, &strchNew},
        {"strchPrint", u"Print"_qs, &strchPrint},
        {"strchPrintPreview", u"Print Preview"_qs, &strchPrintPreview},
        {"strchSave", u"Save"_qs, &strchSave},
        {"strchSaveAs", u"Save As"_qs, &strchSaveAs},
        {"strcopdText1", u"Method Files"_qs, &strcopdText1},
        {"strcopdText2", u"Select Method"_qs, &strcopdText2},
        {"strcopdText3", u"Sequence Files"_qs, &strcopdText3},
        {"strcopdText4", u"Save Sequence"_qs, &strcopdText4},
        {"strcopdText5", u"Result Files"_qs, &strcopdText5},
        {"strcopdText6", u"Save Result"_qs, &strcopdText6},
        {"strcopdText7", u"Save Method"_qs, &strcopdText7},
        {"strcopdText8", u"To Disk"_qs, &strcopdText8},
        {"strcopdText9", u"Open Sequence"_qs, &strcopdText9},
        {"strcopdText10", u"Text Files"_qs, &strcopdText10},
        {"strcopdText11", u"Result Files"_qs, &strcopdText11},
        {"strcopdText12", u"BackUp Files"_qs, &strcopdText12},
        {"strcopdText13", u"Open Result"_qs, &strcopdText13},
        {"strcopdText14", u"File"_qs, &strcopdText14},
        {"strcopdText15", u"CSV Files"_qs, &strcopdText15},
        {"strctVolume2", u"Volume 2 (ml)"_qs, &strctVolume2},
        {"strctMass2", u"Mass 2 (g)"_qs, &strctMass2},
        {"strctExportDlg", u"Import Sequence"_qs, &strctExportDlg},
        {"strctSpikeValue", u"Spike Value"_qs, &strctSpikeValue},
        {"strctMaxError", u"Max Error %"_qs, &strctMaxError},
        {"strctMaxRPDerror", u"Max RPD Error %"_qs, &strctMaxRPDerror},
        {"strctDup1Spl", u"Duplicate 1 Sample"_qs, &strctDup1Spl},
        {"strctDup2Spl", u"Duplicate 2 Sample"_qs, &strctDup2Spl},
        {"strctSpikeSpl", u"Spiked Sample"_qs, &strctSpikeSpl},
        {"strctUnspikedSpl", u"Unspiked Sample"_qs, &strctUnspikedSpl},
        {"strcMessage89", u"A file name cannot contain any of the following characters"_qs, &strcMessage89},
        {"strcMessage90", u"Priming the dilutor, please wait"_qs, &strcMessage90},
        {"strcMessage100", u"Please select a COM port for every device in use."_qs, &strcMessage100},
        {"strcMessage101", u"The selected COM port cannot be opened."_qs, &strcMessage101},
        {"strctUnknown", u"Unknown Conc"_qs, &strctUnknown},
        {"strcMessage102", u"Do you want to delete the list of sample names?"_qs, &strcMessage102},
        {"strctDesorb", u"Desorb Period"_qs, &strctDesorb},
        {"strctVaporisation", u"Vaporisation Period"_qs, &strctVaporisation},
        {"strctInjection", u"No of Injections"_qs, &strctInjection},
        {"strctKDperiods", u"Keldermont Period Settings"_qs, &strctKDperiods},
        {"strctInjectTime", u"Inject Time"_qs, &strctInjectTime},
        {"strctReloadTime", u"Reload Time"_qs, &strctReloadTime},
        {"strcMessage103", u"You are using fit type 245.7."_qs, &strcMessage103},
        {"strcMessage104", u"You must have at least 5 Standards."_qs, &strcMessage104},
        {"strcMessage105", u"Sequence Aborted due to Bubble Alarm"_qs, &strcMessage105},
    };
    // Returned by reference, so callers share one list. The row numbers that the constructor put
    // into index_ stay right because no row is moved, added or removed afterwards.
    return table;
}

} // namespace tav
