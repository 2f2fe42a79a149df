/*
 * Gives the service frame one factory for each kind of module window, to be run when a window on a
 * COM port is wanted. A factory holds the new window in a unique_ptr while it sets the title and
 * port number and opens the port, so an exception from openOrThrow frees the window. Only then is
 * the pointer released, and four of the five factories go on to reset the instrument; the dilutor
 * is handed over without a reset.
 */
#include "service/modules/ModuleWindows.h"

#include "platform/serial/SerialPort.h"
#include "service/MDIFrame.h"
#include "service/modules/MDI37650.h"
#include "service/modules/MDIKeldermont.h"
#include "service/modules/MDImleDilutor.h"
#include "service/modules/MDIOnline.h"
#include "service/modules/MDIRavelock.h"

#include <memory>

namespace tav::svc {

void RegisterModuleWindows(TFrameForm& frame) {
    // The on-line factory keeps this pointer and reads programFolder when a window is built, not
    // now, so the frame must outlive the factory.
    TFrameForm* f = &frame;
    frame.SetModuleFactory(ChildKind::Online, [f](const QString& entry, int com, const QString& fw) -> QWidget* {
        auto frm = std::make_unique<TOnlineFrm>(nullptr, f->programFolder);
        frm->setWindowTitle(entry + QStringLiteral(" On ---> COM") + QString::number(com) + fw);
        frm->SetOnlineType(entry);
        frm->Port()->setComNumber(com);
        frm->Port()->openOrThrow();
        TOnlineFrm* w = frm.release();
        w->ResetInstrument();
        return w;
    });
    frame.SetModuleFactory(ChildKind::Keldermont, [](const QString&, int com, const QString& fw) -> QWidget* {
        auto frm = std::make_unique<TKeldermontFrm>();
        frm->setWindowTitle(QStringLiteral("Keldermont II On COM") + QString::number(com) + fw);
        frm->Port()->setComNumber(com);
        frm->Port()->openOrThrow();
        TKeldermontFrm* w = frm.release();
        w->ResetInstrument();
        return w;
    });
    frame.SetModuleFactory(ChildKind::Ravelock, [](const QString&, int com, const QString& fw) -> QWidget* {
        auto frm = std::make_unique<TKvrRavelockFrm>();
        frm->setWindowTitle(QStringLiteral("KVR Ravelock On ---> COM") + QString::number(com) + fw);
        frm->Port()->setComNumber(com);
        frm->Port()->openOrThrow();
        TKvrRavelockFrm* w = frm.release();
        // Not a Ravelock: the window has closed itself (and is being deleted).
        if (!w->ResetInstrument() && w->Rejected) {
            // Destroying a QObject also discards a deferred delete still queued for it, so no
            // second deletion follows.
            delete w; // at once, not later with its port's owner gone
            return nullptr;
        }
        // A reset that failed without setting Rejected still yields the window.
        return w;
    });
    frame.SetModuleFactory(ChildKind::Pump37650, [](const QString&, int com, const QString&) -> QWidget* {
        auto frm = std::make_unique<Tfrm37650>();
        frm->setWindowTitle(QStringLiteral("37.650 On ---> COM") + QString::number(com));
        frm->Port()->setComNumber(com);
        frm->Port()->openOrThrow();
        Tfrm37650* w = frm.release();
        w->ResetPump();
        return w;
    });
    // As with the pump, the third argument is left out of the title.
    frame.SetModuleFactory(ChildKind::Dilutor, [](const QString&, int com, const QString&) -> QWidget* {
        auto frm = std::make_unique<TfrmA400D170Dilutor>();
        frm->setWindowTitle(QStringLiteral("A400D170 Dilutor On ---> COM") + QString::number(com));
        frm->Port()->setComNumber(com);
        frm->Port()->openOrThrow();
        return frm.release();
    });
}

} // namespace tav::svc
