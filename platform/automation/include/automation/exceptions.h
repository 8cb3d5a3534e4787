#pragma once
// The class library's exception classes that the programs raise and show, and OleCheck, which
// turns a failed result into an exception by the client's rule.

#include "ansi/ansi.h"
#include "automation/types.h"

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(AnsiString message, int helpContext = 0)
        : message_(std::move(message)), helpContext_(helpContext) {}

    const AnsiString& message() const { return message_; }
    void setMessage(AnsiString message) { message_ = std::move(message); }
    int helpContext() const { return helpContext_; }
    const char* what() const noexcept override { return message_.c_str(); }
    // The class's name, as the error box of a failed start names it.
    virtual const char* className() const { return "Exception"; }

private:
    AnsiString message_;
    int helpContext_;
};

#define AUTOMATION_EXCEPTION_CLASS(Name, Base)                                                     \
    class Name : public Base {                                                                     \
    public:                                                                                        \
        using Base::Base;                                                                          \
        const char* className() const override { return #Name; }                                   \
    }

AUTOMATION_EXCEPTION_CLASS(EVariantError, Exception);
AUTOMATION_EXCEPTION_CLASS(EOleError, Exception);
AUTOMATION_EXCEPTION_CLASS(EOleRegistrationError, EOleError);
// A file stream that cannot open its file ("Cannot open file %s"). Here and not with the window
// layer's exceptions, so that code without widgets raises it.
AUTOMATION_EXCEPTION_CLASS(EFOpenError, Exception);

// An exception that carries a result code. An empty message becomes the system's text for the
// code, or "OLE error %.8X" when the system has none.
class EOleSysError : public EOleError {
public:
    EOleSysError(AnsiString message, HRESULT errorCode, int helpContext = 0);
    HRESULT errorCode() const { return errorCode_; }
    const char* className() const override { return "EOleSysError"; }

private:
    HRESULT errorCode_;
};

class EOleException : public EOleSysError {
public:
    EOleException(AnsiString message, HRESULT errorCode, AnsiString source, AnsiString helpFile,
                  int helpContext);
    const AnsiString& source() const { return source_; }
    const AnsiString& helpFile() const { return helpFile_; }
    const char* className() const override { return "EOleException"; }

private:
    AnsiString source_;
    AnsiString helpFile_;
};

// "OLE error 8000FFFF": the class library formats the code in eight upper-case hex digits.
AnsiString OleErrorText(HRESULT code);

// The system's text for the code, else OleErrorText.
AnsiString SysOrOleErrorText(HRESULT code);

// A result that is not negative passes. A failure raises EOleException: its message is the
// thread's error object's description without trailing characters of code 32 or below and full
// stops; when that leaves nothing, or there is no error object, SysOrOleErrorText(code).
void OleCheck(HRESULT result);
