// QmkServ: the service program. One window per instrument or module, each on
// its own serial port, for single commands and soak tests.
#include "platform/GuardedApplication.h"
#include "service/MDIFrame.h"

int main(int argc, char** argv) {
    tav::GuardedApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("QmkServ"));
    {
        tav::svc::TCautionFrm caution;
        if (caution.exec() != QDialog::Accepted)
            return 0;
    }
    tav::svc::TFrameForm frame;
    frame.showMaximized();
    return app.exec();
}
