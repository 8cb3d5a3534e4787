/*
 * Converts GUIDs to and from their braced text form and maps HRESULT codes to message texts.
 * StringToGUID throws EOleSysError with CO_E_CLASSSTRING on text that does not parse. Because that
 * exception gets an empty message, its text is looked up through SysErrorMessage, giving "Invalid
 * class string". SysErrorMessage answers with an empty string for any code it does not list, and
 * callers read that as having no text.
 */
#include "automation/types.h"

#include "automation/exceptions.h"

#include <cstdio>
#include <unordered_map>

std::string GUIDToString(const GUID& g) {
    // The text is 38 characters: 32 hex digits, four dashes and two braces, plus the terminating
    // NUL, within 40.
    char buf[40];
    // Data4's first two bytes form the fourth group and its other six the fifth; all digits are
    // uppercase and zero-padded.
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

std::optional<GUID> StringToGUIDOpt(std::string_view text) {
    // An empty optional means the text was not a GUID; StringToGUID turns that into an exception.
    return automation::detail::parseGuid(text);
}

GUID StringToGUID(std::string_view text) {
    if (auto g = StringToGUIDOpt(text))
        return *g;
    // The empty message makes EOleSysError take its text from the code.
    throw EOleSysError("", CO_E_CLASSSTRING);
}

std::string SysErrorMessage(HRESULT code) {
    // The table is built once, on the first call; C++ guarantees that initialization of a
    // function-local static happens only once, even with concurrent callers. TYPE_E_INVDATAREAD
    // and TYPE_E_UNSUPFORMAT share one text.
    static const std::unordered_map<HRESULT, const char*> texts = {
        {S_OK, "The operation completed successfully."},
        {E_UNEXPECTED, "Catastrophic failure"},
        {E_NOTIMPL, "Not implemented"},
        {E_NOINTERFACE, "No such interface supported"},
        {E_POINTER, "Invalid pointer"},
        {E_ABORT, "Operation aborted"},
        {E_FAIL, "Unspecified error"},
        {E_ACCESSDENIED, "Access is denied."},
        {E_HANDLE, "The handle is invalid."},
        {E_OUTOFMEMORY, "Not enough storage is available to complete this operation."},
        {E_INVALIDARG, "The parameter is incorrect."},
        {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)"},
        {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
        {REGDB_E_READREGDB, "Could not read key from registry"},
        {REGDB_E_WRITEREGDB, "Could not write key to registry"},
        {REGDB_E_KEYMISSING, "Could not find the key in the registry"},
        {REGDB_E_CLASSNOTREG, "Class not registered"},
        {CO_E_NOTINITIALIZED, "CoInitialize has not been called."},
        {CO_E_CLASSSTRING, "Invalid class string"},
        {CO_E_OBJNOTREG, "Object is not registered"},
        {CO_E_OBJISREG, "Object is already registered"},
        {CO_E_SERVER_EXEC_FAILURE, "Server execution failed"},
        {CO_E_SERVER_STOPPING, "Object server is stopping when OLE service contacts it"},
        {RPC_E_CALL_REJECTED, "Call was rejected by callee."},
        {RPC_E_INVALID_DATAPACKET,
         "The data packet with the marshalled parameter data is incorrect."},
        {RPC_E_DISCONNECTED, "The object invoked has disconnected from its clients."},
        {RPC_E_WRONG_THREAD,
         "The application called an interface that was marshalled for a different thread."},
        {RPC_E_TIMEOUT, "This operation returned because the timeout period expired."},
        {RPC_S_SERVER_UNAVAILABLE_HR, "The RPC server is unavailable."},
        {RPC_S_CALL_FAILED_HR, "The remote procedure call failed."},
        {RPC_S_OUT_OF_RESOURCES_HR,
         "Not enough resources are available to complete this operation."},
        {DISP_E_UNKNOWNINTERFACE, "Unknown interface."},
        {DISP_E_MEMBERNOTFOUND, "Member not found."},
        {DISP_E_PARAMNOTFOUND, "Parameter not found."},
        {DISP_E_TYPEMISMATCH, "Type mismatch."},
        {DISP_E_UNKNOWNNAME, "Unknown name."},
        {DISP_E_NONAMEDARGS, "No named arguments."},
        {DISP_E_BADVARTYPE, "Bad variable type."},
        {DISP_E_EXCEPTION, "Exception occurred."},
        {DISP_E_OVERFLOW, "Out of present range."},
        {DISP_E_BADINDEX, "Invalid index."},
        {DISP_E_ARRAYISLOCKED, "Memory is locked."},
        {DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
        {DISP_E_PARAMNOTOPTIONAL, "Parameter not optional."},
        {TYPE_E_INVDATAREAD, "Old format or invalid type library."},
        {TYPE_E_UNSUPFORMAT, "Old format or invalid type library."},
        {TYPE_E_REGISTRYACCESS, "Error accessing the OLE registry."},
        {TYPE_E_LIBNOTREGISTERED, "Library not registered."},
        {TYPE_E_ELEMENTNOTFOUND, "Element not found."},
        {TYPE_E_CANTLOADLIBRARY, "Error loading type library/DLL."},
    };
    const auto it = texts.find(code);
    // An unlisted code yields an empty string rather than a generic message, so callers can choose
    // their own fallback.
    return it == texts.end() ? std::string() : std::string(it->second);
}
