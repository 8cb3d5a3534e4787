#pragma once
// The application object: title, help file, the message loop's helpers, and the guard that keeps
// exceptions from crossing the event loop.

#include "ansi/ansi.h"

#include <QApplication>

namespace vcl {

class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    // Names the application to the window system and captions the default exception box. Each
    // window here shows its own caption on the taskbar.
    const AnsiString& Title() const { return title_; }
    void setTitle(const AnsiString& title);

    const AnsiString& HelpFile() const { return helpFile_; }
    void setHelpFile(const AnsiString& helpFile) { helpFile_ = helpFile; }

    // Handles the pending events once, user input included, and returns without waiting.
    static void ProcessMessages();
    // Ends every running event loop, nested ones included, without asking any window to close.
    static void Terminate();

    // An exception that a handler throws ends here: it goes to the default exception box and the
    // loop goes on.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    AnsiString title_;
    AnsiString helpFile_;
};

// The running application object, or nullptr when there is none (or it is a plain QApplication).
Application* application();

} // namespace vcl
