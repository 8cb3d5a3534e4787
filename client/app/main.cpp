// Quarnel's start: the apartment on the window thread, the application's title and help file,
// the main window, the hidden About box, and the message loop until the main window closes.

#include "automation/com.h"
#include "automation/exceptions.h"
#include "quarnel/frmAbout.h"
#include "quarnel/frmMain.h"
#include "quarnel/imagelist.h"
#include "vcl/application.h"
#include "vcl/dialogs.h"

int main(int argc, char** argv) {
    vcl::Application application(argc, argv);
    const HRESULT initialised = CoInitialize(nullptr);
    if (FAILED(initialised)) {
        vcl::ShowApplicationError(std::make_exception_ptr(EOleSysError(AnsiString(), initialised)));
        return 1;
    }
    application.setTitle("Plovette");
    application.setHelpFile("QUARNEL.HLP");
    application.setWindowIcon(quarnel::programIcon());
    int exitCode = 0;
    {
        quarnel::TForm1 Form1;
        quarnel::TAboutBox aboutBox;
        quarnel::AboutBox = &aboutBox;
        Form1.show();
        exitCode = application.exec();
    }
    CoUninitialize();
    return exitCode;
}
