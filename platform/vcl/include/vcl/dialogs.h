#pragma once
// Message boxes, the information dialog, the input box, the beep and the default exception box.
// Every one of them goes through the dialog hook, so tests answer them without a modal window.

#include "ansi/ansi.h"

#include <QObject>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

class QDialog;

namespace vcl {

// The system's message box flags and results.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_TYPEMASK = 0xF,

    MB_ICONHAND = 0x10,
    MB_ICONERROR = MB_ICONHAND,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = MB_ICONEXCLAMATION,
    MB_ICONASTERISK = 0x40,
    MB_ICONINFORMATION = MB_ICONASTERISK,
    MB_ICONMASK = 0xF0,

    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_DEFMASK = 0xF00,

    MB_APPLMODAL = 0x0000,
    MB_TASKMODAL = 0x2000,
};

enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// The buttons a box with these flags shows, in their order from left to right, as result codes.
std::vector<int> messageBoxButtons(unsigned flags);
// The result of the button that Enter presses: MB_DEFBUTTONn picks the n-th button, or the first
// when the box has fewer.
int messageBoxDefault(unsigned flags);

// What an open or save dialog shows: the name it starts with (the one chosen last), its filter
// ("description|pattern" pairs), and the extension it appends to a name typed without one.
struct FileDialogRequest {
    bool save = false;
    AnsiString fileName;
    AnsiString filter;
    AnsiString defaultExt;
};

// Where every box and beep goes. With no hook set, the real modal Qt dialogs and the system's beep
// serve them; a modal box runs a nested event loop, so timers, painting and sockets go on.
class DialogHook {
public:
    virtual ~DialogHook() = default;
    virtual int messageBox(const AnsiString& text, const AnsiString& caption, unsigned flags) = 0;
    // The default exception box: text already carries its full stop, caption is the title.
    virtual void exceptionBox(const AnsiString& text, const AnsiString& caption) = 0;
    // The answer, or nullopt when the user cancelled.
    virtual std::optional<AnsiString> inputBox(const AnsiString& caption, const AnsiString& prompt,
                                               const AnsiString& defaultText) = 0;
    virtual void beep() = 0;
    // The full name chosen, or nullopt when the user cancelled.
    virtual std::optional<AnsiString> fileDialog(const FileDialogRequest&) { return std::nullopt; }
    // Shows a form of the program modally and returns its modal result.
    virtual int showModal(QDialog& form);
};

// Installs hook (nullptr: back to the real dialogs) and returns the one it replaces.
DialogHook* setDialogHook(DialogHook* hook);
// The installed hook, or the real dialogs.
DialogHook& dialogHook();

// The application message box.
int MessageBox(const AnsiString& text, const AnsiString& caption, unsigned flags);

// The information dialog: caption "Information", the information icon and one OK button.
void ShowMessage(const AnsiString& text);

// A warning that asks Yes or No, with No the default button, modal to every window of the task;
// true for Yes. The programs install it as the automation server's closing question.
bool WarningYesNo(const AnsiString& text, const AnsiString& caption);

// Asks for a line of at most 255 characters that starts as defaultText. OK returns the edit's
// text; Cancel returns defaultText, which the programs pass empty, so that Cancel gives the empty
// text there.
AnsiString InputBox(const AnsiString& caption, const AnsiString& prompt,
                    const AnsiString& defaultText);

// The open and save dialogs. An open dialog takes a name that names no file, a save dialog an
// existing file's name without asking; both open in the folder the system chooses. Each keeps the
// name chosen last and starts with it the next time.
class TOpenDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ fileName)
    Q_PROPERTY(QString Filter READ filter)
    Q_PROPERTY(QString DefaultExt READ defaultExt)

public:
    explicit TOpenDialog(QObject* parent = nullptr) : QObject(parent) {}

    AnsiString FileName;
    AnsiString Filter;
    AnsiString DefaultExt;
    // True with FileName set to the chosen full name; false when cancelled.
    bool Execute();

protected:
    virtual bool isSave() const { return false; }

private:
    QString fileName() const { return ansi::toQString(FileName); }
    QString filter() const { return ansi::toQString(Filter); }
    QString defaultExt() const { return ansi::toQString(DefaultExt); }
};

class TSaveDialog : public TOpenDialog {
    Q_OBJECT

public:
    using TOpenDialog::TOpenDialog;

protected:
    bool isSave() const override { return true; }
};

// Shows form modally: the caller waits until it closes. Returns its modal result.
int ShowModal(QDialog& form);

void MessageBeep(unsigned type = 0);
void Beep();

// The message with "." added when its last byte sorts after "."; an empty message stays empty.
AnsiString withFullStop(std::string_view message);

// The text the default exception box shows before its full stop: message() of our exceptions,
// what() of any other standard exception, a fixed text for anything else.
AnsiString exceptionMessage(std::exception_ptr error);
// The class name the "Application Error" box gives: className() of our exceptions, the type's
// name for other standard exceptions.
AnsiString exceptionClassName(std::exception_ptr error);

// The default exception box: the message with its full stop, the application's title as its
// caption, the error icon and OK.
void ShowException(const std::exception& error);
void ShowException(std::exception_ptr error);
// Shows the exception being handled; call it inside a catch block.
void HandleException();

// Runs an event handler. What it throws goes to the default exception box here, so that it
// never unwinds through the toolkit's own code between the event and the handler.
template <typename Handler> void runHandler(Handler&& handler) {
    try {
        handler();
    } catch (...) {
        HandleException();
    }
}

// "Exception <class> in module <module> at <address>." and on the next line the message, with "."
// added when it does not end with one.
AnsiString applicationErrorText(std::string_view className, std::string_view module,
                                const void* address, std::string_view message);
// The box of a start that failed: caption "Application Error", the error icon and OK.
void ShowApplicationError(std::string_view className, std::string_view module, const void* address,
                          std::string_view message);
// The same for an exception: its class name and message, the program file's name, and the
// address of the exception object, since there is no address of the faulting code to give.
void ShowApplicationError(std::exception_ptr error);

} // namespace vcl
