/*
 * Builds error texts and exception objects for failed HRESULT codes. OleCheck is the usual entry
 * point: on a failed code it takes the thread's pending error record, copies its source,
 * description, help file and context, trims the description and throws EOleException.
 * EOleSysError, which EOleException builds on, falls back to the system text for the code and then
 * to a hex form when it is given no message.
 */
#include "automation/exceptions.h"

#include "automation/errorinfo.h"

#include <cstdio>

AnsiString OleErrorText(HRESULT code) {
    char buf[32];
    // The code is printed as eight uppercase hex digits, so E_FAIL (0x80004005) gives "OLE error
    // 80004005".
    std::snprintf(buf, sizeof buf, "OLE error %.8X", static_cast<unsigned>(code));
    return buf;
}

AnsiString SysOrOleErrorText(HRESULT code) {
    AnsiString text = SysErrorMessage(code);
    // SysErrorMessage returns an empty string for codes it does not list, which selects the hex
    // form.
    return text.empty() ? OleErrorText(code) : text;
}

EOleSysError::EOleSysError(AnsiString message, HRESULT errorCode, int helpContext)
    : EOleError(message.empty() ? SysOrOleErrorText(errorCode) : std::move(message), helpContext),
      errorCode_(errorCode) {}

EOleException::EOleException(AnsiString message, HRESULT errorCode, AnsiString source,
                             AnsiString helpFile, int helpContext)
    : EOleSysError(std::move(message), errorCode, helpContext), source_(std::move(source)),
      helpFile_(std::move(helpFile)) {}

void OleCheck(HRESULT result) {
    if (!FAILED(result))
        return;
    AnsiString source, description, helpFile;
    DWORD helpContext = 0;
    ComPtr<IErrorInfo> info;
    // The pending record is consumed here, so a later OleCheck on the same thread sees none unless
    // a new one was set.
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        // One BStr is reused for all three reads, and each successful read overwrites it before it
        // is converted.
        BStr text;
        if (SUCCEEDED(info->GetSource(&text)))
            source = text.toAnsi();
        if (SUCCEEDED(info->GetDescription(&text)))
            description = text.toAnsi();
        if (SUCCEEDED(info->GetHelpFile(&text)))
            helpFile = text.toAnsi();
        (void)info->GetHelpContext(&helpContext);
    }
    // Strips trailing control characters, blanks and periods, so "Type mismatch. " becomes "Type
    // mismatch"; a description reduced to nothing makes EOleSysError use the code's system text
    // instead.
    while (!description.empty() && (static_cast<unsigned char>(description.back()) <= 32 ||
                                    description.back() == '.'))
        description.pop_back();
    throw EOleException(std::move(description), result, std::move(source), std::move(helpFile),
                        static_cast<int>(helpContext));
}
