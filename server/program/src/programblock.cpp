#include "vellacor/programblock.h"

#include "automation/comserv.h"
#include "vcl/dialogs.h"
#include "vellacor/frmMain.h"
#include "wordfindauto/wordfindauto.h"

#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <memory>
#include <thread>

namespace vellacor {

using automation::comserv::StartModeFromCommandLine;
using automation::comserv::TComServer;
using automation::comserv::TStartMode;

void PrefetchStart(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const auto mode = StartModeFromCommandLine(arguments);
    if (mode == TStartMode::smRegServer || mode == TStartMode::smUnregServer)
        return;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        PrefetchWordData(WordListPath(QString::fromStdString(program.string())));
    // The configuration is the process's own once loaded; the window's font lookup then finds
    // it ready. Loading it twice at once is safe, so nothing waits for this thread.
    std::thread([] { (void)FcInit(); }).detach();
}

int ProgramBlock(vcl::Application& app, const QStringList& arguments,
                 const std::function<void(TForm1&)>& whenShown) {
    // Only closing the main window ends the program, never the last box that closes.
    app.setQuitOnLastWindowClosed(false);
    automation::comserv::SetCloseQuestion(vcl::WarningYesNo);
    std::unique_ptr<TComServer> server;
    std::unique_ptr<TForm1> form;
    int code = 0;
    try {
        server = std::make_unique<TComServer>(StartModeFromCommandLine(arguments),
                                              QCoreApplication::applicationFilePath());
        RegisterFinderFactory(*server);
        if (server->Initialize()) {
            app.setTitle("Vellacor");
            // Also the icon of the boxes, which have none of their own.
            app.setWindowIcon(ProgramIcon());
            form = std::make_unique<TForm1>();
            form->show();
            if (whenShown)
                whenShown(*form);
            // The last release of an automation start may have come while the word list's box
            // was open; its quit stands for the loop that has not started yet.
            if (!server->QuitPosted())
                app.exec();
        }
    } catch (...) {
        vcl::ShowApplicationError(std::current_exception());
        code = 1;
    }
    // Ending: the windows first, then the COM server object with its class factory, then the
    // word data.
    form.reset();
    server.reset();
    FreeWordData();
    return code;
}

} // namespace vellacor
