/*
 * Routes every box, beep, file dialog and modal form through dialogHook(): the installed hook, or
 * qtDialogs() when none is set. The exception helpers rethrow a std::exception_ptr to choose the
 * message and class name by type, trying the library's Exception before other standard exceptions.
 * The default exception box pairs the message and its full stop with the application's title.
 * ShowApplicationError adds the class name, the program file and an address.
 */
#include "vcl/dialogs.h"

#include "automation/exceptions.h"
#include "qtdialogs.h"
#include "vcl/application.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <filesystem>
#include <memory>
#include <typeinfo>

namespace vcl {
namespace {

DialogHook* installedHook = nullptr;

AnsiString applicationTitle() {
    const Application* app = application();
    return app ? app->Title() : AnsiString();
}

// __cxa_demangle returns a malloc'd buffer, which std::free releases. On any failure the status is
// nonzero and the mangled name is returned as it is.
AnsiString demangled(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? AnsiString(name.get()) : AnsiString(type.name());
}

// Works before the application object exists, as a failed start needs. Without one it reads the
// /proc/self/exe link, and an error there gives an empty name.
AnsiString programFileName() {
    if (QCoreApplication::instance())
        return ansi::fromQString(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? AnsiString() : path.filename().string();
}

} // namespace

std::vector<int> messageBoxButtons(unsigned flags) {
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    default:
        return {IDOK};
    }
}

int messageBoxDefault(unsigned flags) {
    const std::vector<int> buttons = messageBoxButtons(flags);
    // The default-button bits sit under 0xF00, so MB_DEFBUTTON3 gives index 2, which is IDCANCEL
    // with MB_YESNOCANCEL. MB_OK | MB_DEFBUTTON2 has one button and falls back to IDOK.
    const std::size_t index = (flags & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

DialogHook* setDialogHook(DialogHook* hook) {
    DialogHook* previous = installedHook;
    installedHook = hook;
    return previous;
}

DialogHook& dialogHook() {
    return installedHook ? *installedHook : qtDialogs();
}

int MessageBox(const AnsiString& text, const AnsiString& caption, unsigned flags) {
    return dialogHook().messageBox(text, caption, flags);
}

void ShowMessage(const AnsiString& text) {
    dialogHook().messageBox(text, "Information", MB_OK | MB_ICONINFORMATION);
}

bool WarningYesNo(const AnsiString& text, const AnsiString& caption) {
    // With Yes/No buttons, MB_DEFBUTTON2 makes No the default. Any result but IDYES, including a
    // hook's IDCANCEL, gives false.
    return MessageBox(text, caption, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TASKMODAL) ==
           IDYES;
}

AnsiString InputBox(const AnsiString& caption, const AnsiString& prompt,
                    const AnsiString& defaultText) {
    return dialogHook().inputBox(caption, prompt, defaultText).value_or(defaultText);
}

int DialogHook::showModal(QDialog& form) {
    return form.exec();
}

int ShowModal(QDialog& form) {
    return dialogHook().showModal(form);
}

bool TOpenDialog::Execute() {
    std::optional<AnsiString> chosen =
        dialogHook().fileDialog({isSave(), FileName, Filter, DefaultExt});
    if (!chosen)
        return false;
    FileName = std::move(*chosen);
    return true;
}

// The type argument is ignored, and every call gives the hook's one beep.
void MessageBeep(unsigned) {
    dialogHook().beep();
}

void Beep() {
    dialogHook().beep();
}

AnsiString withFullStop(std::string_view message) {
    AnsiString text(message);
    // The byte is compared unsigned, so bytes from 0x80 up also sort after '.'. "Not found"
    // becomes "Not found.", while "Done.", "Failed!" and "Stop)" stay as they are.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

AnsiString exceptionMessage(std::exception_ptr error) {
    try {
        // Rethrowing lets the catch clauses pick by type. Exception comes first, so its message()
        // is used rather than what().
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

AnsiString exceptionClassName(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.className();
    } catch (const std::exception& e) {
        return demangled(typeid(e));
    } catch (...) {
        return "Exception";
    }
}

void ShowException(const std::exception& error) {
    const auto* ours = dynamic_cast<const Exception*>(&error);
    dialogHook().exceptionBox(withFullStop(ours ? ours->message() : AnsiString(error.what())),
                              applicationTitle());
}

void ShowException(std::exception_ptr error) {
    // A null pointer, as std::current_exception() gives outside a catch block, shows nothing.
    if (error)
        dialogHook().exceptionBox(withFullStop(exceptionMessage(error)), applicationTitle());
}

void HandleException() {
    // The box itself must not let an exception out: this runs inside the event loop's guard.
    try {
        ShowException(std::current_exception());
    } catch (...) {
        // Another box here could throw again, so the failure goes only to stderr.
        std::fputs("an exception was raised while showing an exception\n", stderr);
    }
}

AnsiString applicationErrorText(std::string_view className, std::string_view module,
                                const void* address, std::string_view message) {
    char where[32];
    // The address is written as 16 zero-padded upper-case hex digits, so nullptr gives
    // 0000000000000000.
    std::snprintf(where, sizeof where, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    AnsiString text = "Exception " + AnsiString(className) + " in module " + AnsiString(module) +
                      " at " + where + ".\r\n" + AnsiString(message);
    // text is never empty here. Unlike withFullStop, only a final '.' counts, so "Failed!" becomes
    // "Failed!.".
    if (text.back() != '.')
        text += '.';
    return text;
}

void ShowApplicationError(std::string_view className, std::string_view module, const void* address,
                          std::string_view message) {
    dialogHook().messageBox(applicationErrorText(className, module, address, message),
                            "Application Error", MB_OK | MB_ICONERROR);
}

void ShowApplicationError(std::exception_ptr error) {
    if (!error)
        return;
    const void* address = nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Only standard exceptions give an address. Anything else leaves it null, which shows as
        // zeros.
        address = &e;
    } catch (...) {
    }
    ShowApplicationError(exceptionClassName(error), programFileName(), address,
                         exceptionMessage(error));
}

} // namespace vcl
