/*
 * Maps a page index and two flags to a set of button states with no other input, so equal
 * arguments give equal results.
 */
#include "editor/EditorToolState.h"

namespace tav {

EditorToolState EditorToolStateFor(int p, bool clipboardRows, bool sampleNames) {
    EditorToolState s;
    s.newFile = s.save = s.saveAs = p == epSequence || p == epResults || p == epMethod;
    s.load = p != epCalibration;
    s.print = true;
    // The QC report has no preview: its preview button prints as well.
    s.preview = p < epQcDefinitions;
    s.insertRow = s.cutRow = s.copyRow = s.multiAdd = p == epSequence;
    // Pasting needs the sequence page as well, since copyRow is true only there.
    s.pasteRow = s.copyRow && clipboardRows;
    s.newCalibration = p == epSequence && s.newFile;
    s.changeDilution = s.exportData = s.configure = p == epResults;
    s.ignorePoint = s.restorePoint = s.deletePoint = p == epCalibration;
    s.deleteSampleNames = p == epSequence && sampleNames;
    return s;
}

} // namespace tav
