#pragma once
#include "platform/Dialogs.h"
#include "records/RecordError.h"

#include <exception>

namespace tav {

// Runs a page operation and shows its error in a message box: an error of a
// page's button or edit ends there, it never leaves the slot unseen.
template <class F>
void ShowingErrors(F&& f) {
    try {
        f();
    } catch (const RecordError& e) {
        Dialogs::current().showMessage(e.text());
    } catch (const std::exception& e) {
        Dialogs::current().showMessage(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace tav
