#pragma once
// The apartment, class objects and activation: the calls through which a server offers its
// classes and a client creates objects on a named machine. Implemented by the object RPC over
// TCP (see docs/architecture.md, "object RPC and remote activation").

#include "automation/unknwn.h"

#include <QString>

using CLSCTX = DWORD;
inline constexpr CLSCTX CLSCTX_INPROC_SERVER = 0x1;
inline constexpr CLSCTX CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr CLSCTX CLSCTX_REMOTE_SERVER = 0x10;

using REGCLS = DWORD;
inline constexpr REGCLS REGCLS_SINGLEUSE = 0;
inline constexpr REGCLS REGCLS_MULTIPLEUSE = 1;

inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// CoCreateInstanceEx answered some of the MULTI_QI entries, not all.
inline constexpr HRESULT CO_S_NOTALLINTERFACES = 0x00080012;

struct COSERVERINFO {
    DWORD dwReserved1 = 0;
    std::u16string pwszName;   // the machine: "\\" followed by its name
    void* pAuthInfo = nullptr; // no authentication information: the system's default security
    DWORD dwReserved2 = 0;
};

struct MULTI_QI {
    const IID* pIID = nullptr;
    IUnknown* pItf = nullptr; // set on success: one reference that the caller releases
    HRESULT hr = S_OK;
};

// Makes the calling thread (the Qt main thread) a single-threaded apartment: incoming calls are
// served there through the event loop, one at a time. S_OK, or S_FALSE when it already was one;
// E_UNEXPECTED without a QCoreApplication, RPC_E_WRONG_THREAD on another thread. The calls
// below need it (CO_E_NOTINITIALIZED otherwise).
[[nodiscard]] HRESULT CoInitialize(void* reserved);
[[nodiscard]] HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();

// Offers a class object to the machine's activator (starting it when none runs). Only
// CLSCTX_LOCAL_SERVER with REGCLS_MULTIPLEUSE is served.
[[nodiscard]] HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, CLSCTX dwClsContext,
                                            REGCLS flags, DWORD* lpdwRegister);
[[nodiscard]] HRESULT CoRevokeClassObject(DWORD dwRegister);
// The process's count of references; when CoReleaseServerProcess brings it to 0 the class
// objects are suspended at once and a late activation gets CO_E_SERVER_STOPPING.
ULONG CoAddRefServerProcess();
ULONG CoReleaseServerProcess();
[[nodiscard]] HRESULT CoResumeClassObjects();
[[nodiscard]] HRESULT CoSuspendClassObjects();

// Creates an object of a class on the machine that pServerInfo names (CLSCTX_REMOTE_SERVER) and
// answers each MULTI_QI entry. Unknown host or no activator: 0x800706BA; class not registered
// there: REGDB_E_CLASSNOTREG; server did not start in time: CO_E_SERVER_EXEC_FAILURE.
[[nodiscard]] HRESULT CoCreateInstanceEx(REFCLSID rclsid, IUnknown* punkOuter, CLSCTX dwClsCtx,
                                         COSERVERINFO* pServerInfo, DWORD dwCount,
                                         MULTI_QI* pResults);
