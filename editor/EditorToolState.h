#pragma once

// The editor window's pages and which tool buttons each page enables. Kept apart
// from the window so the whole table can be checked without one.
namespace tav {

enum EditorPageIndex { epSequence = 0, epResults = 1, epCalibration = 2, epMethod = 3, epQcDefinitions = 4 };
inline constexpr int kEditorPageCount = 5;

struct EditorToolState {
    bool newFile = false, load = false, save = false, saveAs = false;
    bool print = false, preview = false;
    bool insertRow = false, cutRow = false, copyRow = false, pasteRow = false, multiAdd = false;
    bool newCalibration = false;
    bool changeDilution = false, exportData = false, configure = false;
    bool ignorePoint = false, restorePoint = false, deletePoint = false;
    bool deleteSampleNames = false;

    bool operator==(const EditorToolState&) const = default;
};

// clipboardRows: the clipboard holds sequence rows; sampleNames: the sample-name
// list holds a name.
EditorToolState EditorToolStateFor(int page, bool clipboardRows, bool sampleNames);

} // namespace tav
