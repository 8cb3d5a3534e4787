/*
 * Runs an out-of-process automation server. It reads the start mode from the command line, writes
 * or removes the registry entries of its type library and classes, and registers one class factory
 * per class so that peers can create objects. It also counts live objects and locks, so that an
 * automation start quits when the last one goes. TComServer owns the factories and the type
 * library; each factory points back to the server and also sits in a process-wide list that
 * FactoryOfClass searches. Initialize must run after the factories are added, because it registers
 * them and updates the registry from factories_. HandleSafeCallException turns a caught exception
 * into an error object and an HRESULT for the caller.
 */
#include "automation/comserv.h"

#include "automation/com.h"
#include "automation/registry.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <utility>

namespace automation::comserv {

// CanTerminate joins this and the next text into one warning, and the trailing space lets the two
// halves read as one sentence.
const AnsiString SNoCloseActiveServer1 =
    "There are still active COM objects in this application.  One or more clients may have "
    "references to these objects, so manually closing ";
const AnsiString SNoCloseActiveServer2 =
    "this application may cause those client application(s) to fail.";
const AnsiString SAreYouSureToClose = "Are you sure you want to close this application?";
const AnsiString SCOMServerWarning = "COM Server Warning";
const AnsiString SCreateRegKeyError = "Error creating system registry entry";

namespace {

// formatted() replaces %1 with the name of the implementation class.
const char* const STypeInfoMissing = "Type information missing for class %1";
const char* const SBadTypeInfo = "Incorrect type information for class %1";
const char* const SDispIntfMissing = "Dispatch interface missing from class %1";

// Empty until SetCloseQuestion installs a question; until then CanTerminate answers no whenever
// objects are alive.
TCloseQuestion& closeQuestion() {
    static TCloseQuestion question;
    return question;
}

// Keyed by the token that AddTerminateProc hands out. Tokens only grow, so the map runs the checks
// in the order they were added.
std::map<int, std::function<bool()>>& terminateProcs() {
    static std::map<int, std::function<bool()>> procs;
    return procs;
}

// The process's factories, in the order they were made.
std::vector<TComObjectFactory*>& factoryList() {
    // Built on first use, so factories constructed during the static initialisation of other files
    // still find the list in place.
    static std::vector<TComObjectFactory*> list;
    return list;
}

QString guidText(const GUID& guid) {
    return QString::fromStdString(GUIDToString(guid));
}

AnsiString formatted(const char* text, const char* className) {
    return ansi::fromQString(QString::fromLatin1(text).arg(QString::fromLatin1(className)));
}

// Turns a failed HRESULT into an EOleSysError carrying that code, which HandleSafeCallException
// later passes back as the call's result.
void check(HRESULT result) {
    if (FAILED(result))
        throw EOleSysError(AnsiString(), result);
}

// Creates the key below HKEY_CLASSES_ROOT (or opens it) and writes one of its values.
void CreateRegKey(const QString& key, const QString& valueName, const QString& value) {
    HKEY handle = nullptr;
    // A failure to create or open the key and a failure to write the value raise the same
    // EOleRegistrationError. Initialize tolerates that error in every start except /RegServer.
    if (RegCreateKeyEx(HKEY_CLASSES_ROOT, key, &handle) != ERROR_SUCCESS)
        throw EOleRegistrationError(SCreateRegKeyError);
    const LONG written = RegSetValueEx(handle, valueName, value);
    (void)RegCloseKey(handle);
    // The handle is closed before the check, so a failed write does not leak it.
    if (written != ERROR_SUCCESS)
        throw EOleRegistrationError(SCreateRegKeyError);
}

// The result is ignored, so unregistering removes what it can and a missing key is not an error.
void DeleteRegKey(const QString& key) {
    (void)RegDeleteKey(HKEY_CLASSES_ROOT, key);
}

struct LibraryAttributes {
    GUID libid;
    WORD major = 0;
    WORD minor = 0;
    LCID lcid = 0;
    SYSKIND syskind = SYS_WIN32;
};

// Copies the fields out and hands the attribute block back to the library at once, so callers
// never hold a borrowed pointer.
LibraryAttributes attributesOf(ITypeLib* library) {
    TLIBATTR* attr = nullptr;
    check(library->GetLibAttr(&attr));
    const LibraryAttributes out{attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                                attr->syskind};
    library->ReleaseTLibAttr(attr);
    return out;
}

// Returns a copy for the same reason; callers read typekind, guid or cImplTypes from it.
TYPEATTR typeAttributesOf(ITypeInfo* info) {
    TYPEATTR* attr = nullptr;
    check(info->GetTypeAttr(&attr));
    const TYPEATTR out = *attr;
    info->ReleaseTypeAttr(attr);
    return out;
}

// The coclass's default interface (not a source one); empty when it has none.
ComPtr<ITypeInfo> defaultInterfaceOf(ITypeInfo* classInfo) {
    const TYPEATTR attr = typeAttributesOf(classInfo);
    for (UINT i = 0; i < attr.cImplTypes; ++i) {
        int flags = 0;
        // Only an entry flagged default and not source qualifies. For example, flags
        // FDEFAULT|FSOURCE keep both bits under the mask and are skipped, while FDEFAULT alone
        // matches. Entries whose flags cannot be read are skipped too.
        if (FAILED(classInfo->GetImplTypeFlags(i, &flags)) ||
            (flags & (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) != IMPLTYPEFLAG_FDEFAULT)
            continue;
        HREFTYPE href = 0;
        ComPtr<ITypeInfo> info;
        // The first qualifying entry whose referenced type info resolves is returned. One that
        // fails to resolve lets the search go on.
        if (SUCCEEDED(classInfo->GetRefTypeOfImplType(i, &href)) &&
            SUCCEEDED(classInfo->GetRefTypeInfo(href, info.put())))
            return info;
    }
    return {};
}

} // namespace

// Compares the whole argument after its leading '-' or '/' without regard to case. So "/regserver"
// and "-RegServer" match REGSERVER, but "/regserver2" does not. A bare "-" or "/" is skipped by
// the size check.
bool FindCmdLineSwitch(const QStringList& arguments, const QString& word) {
    for (const QString& argument : arguments) {
        if (argument.size() < 2 || (argument[0] != u'-' && argument[0] != u'/'))
            continue;
        if (QStringView(argument).mid(1).compare(word, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The order of the checks decides ties: arguments holding both /Embedding and /RegServer start in
// automation mode. With no recognised switch the program runs standalone.
TStartMode StartModeFromCommandLine(const QStringList& arguments) {
    if (FindCmdLineSwitch(arguments, QStringLiteral("AUTOMATION")) ||
        FindCmdLineSwitch(arguments, QStringLiteral("EMBEDDING")))
        return TStartMode::smAutomation;
    if (FindCmdLineSwitch(arguments, QStringLiteral("REGSERVER")))
        return TStartMode::smRegServer;
    if (FindCmdLineSwitch(arguments, QStringLiteral("UNREGSERVER")))
        return TStartMode::smUnregServer;
    return TStartMode::smStandalone;
}

// Returns the previous question, so a caller can restore it later.
TCloseQuestion SetCloseQuestion(TCloseQuestion question) {
    return std::exchange(closeQuestion(), std::move(question));
}

// Tokens start at 1 and are never reused, so removing a token that was already removed erases
// nothing else.
int AddTerminateProc(std::function<bool()> proc) {
    static int nextToken = 0;
    const int token = ++nextToken;
    terminateProcs().emplace(token, std::move(proc));
    return token;
}

void RemoveTerminateProc(int token) {
    terminateProcs().erase(token);
}

// Stops at the first check that refuses; the checks after it are not asked.
bool CallTerminateProcs() {
    // A copy: a check may add or remove checks while it asks.
    const auto procs = terminateProcs();
    for (const auto& [token, proc] : procs)
        if (!proc())
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The COM server object

TComServer::TComServer(TStartMode startMode, QString programPath, ComPtr<ITypeLib> typeLib)
    : startMode_(startMode), programPath_(std::move(programPath)), typeLib_(std::move(typeLib)) {
    // The check captures this, which is why the destructor removes it first.
    terminateToken_ = AddTerminateProc([this] { return CanTerminate(); });
}

// Class objects are revoked first so that no peer can create new objects. CoUninitialize then
// releases the objects that peers still hold, while the factories still point at this server for
// their counting. Only after that are the factories detached and dropped.
TComServer::~TComServer() {
    RemoveTerminateProc(terminateToken_);
    for (const auto& factory : factories_)
        factory->RevokeClassObject();
    // Objects that peers still hold are released here and count themselves off.
    if (comInitialized_)
        CoUninitialize();
    // After this, a factory that outlives the server answers CreateInstance with
    // CO_E_SERVER_STOPPING and LockServer with E_UNEXPECTED, and never touches the server.
    for (const auto& factory : factories_)
        factory->detachServer();
    factories_.clear();
    typeLib_.reset();
}

// Loaded lazily from the program file on first use and then kept. A failed load throws through
// check and leaves typeLib_ empty, so the next call tries again.
ITypeLib* TComServer::TypeLib() {
    if (!typeLib_)
        check(LoadTypeLib(programPath_, typeLib_.put()));
    return typeLib_.get();
}

// Index -1 asks for the documentation of the library itself. The name it returns becomes the first
// part of every ProgID.
QString TComServer::ServerName() {
    BStr name;
    check(TypeLib()->GetDocumentation(-1, &name, nullptr, nullptr, nullptr));
    return name.toQString();
}

bool TComServer::Initialize() {
    // Remembered, so the destructor uninitialises only when this call succeeded.
    comInitialized_ = SUCCEEDED(CoInitialize(nullptr));
    try {
        // Every start except /UnregServer registers, so plain and automation starts also refresh
        // the entries.
        UpdateRegistry(startMode_ != TStartMode::smUnregServer);
    } catch (const EOleRegistrationError&) {
        // Whoever may not write the registry still gets a working server, unless registering
        // was the point of the start.
        if (startMode_ == TStartMode::smRegServer)
            throw;
    }
    // Registration starts stop here. The caller gets false and no class object goes live.
    if (startMode_ == TStartMode::smRegServer || startMode_ == TStartMode::smUnregServer)
        return false;
    // Class objects go live only after the registry has been updated.
    for (const auto& factory : factories_)
        factory->RegisterClassObject();
    return true;
}

void TComServer::UpdateRegistry(bool doRegister) {
    // Captures by reference. It runs once inside the batch or, after a registry error, once more
    // directly.
    const auto entries = [&] {
        if (doRegister) {
            check(RegisterTypeLib(TypeLib(), programPath_, QFileInfo(programPath_).absolutePath()));
        } else {
            const LibraryAttributes lib = attributesOf(TypeLib());
            (void)UnRegisterTypeLib(lib.libid, lib.major, lib.minor, lib.lcid, lib.syskind);
        }
        for (const auto& factory : factories_)
            factory->UpdateRegistry(doRegister);
    };
    // All the entries in one locked round of the registry file, and all or none of them. A
    // registry that cannot be read or written fails the same way entry by entry, where each
    // entry reports its failure as its own.
    try {
        Registry::machine().batch(entries);
    } catch (const ERegistryError&) {
        // The fallback repeats every step from the start, including the type library registration,
        // outside any batch.
        entries();
    }
}

// In an automation start the process-wide count that CoReleaseServerProcess returns decides when
// to quit. Otherwise objectCount_ decides: for example, two objects created and both released call
// LastReleased once, on the second release.
void TComServer::CountObject(bool created) {
    const bool automation = startMode_ == TStartMode::smAutomation;
    if (created) {
        ++objectCount_;
        if (automation)
            (void)CoAddRefServerProcess();
        return;
    }
    const long left = --objectCount_;
    if (automation ? CoReleaseServerProcess() == 0 : left == 0)
        LastReleased();
}

// Only automation starts quit on their own. quitPosted_ keeps a later zero count from posting a
// second exit.
void TComServer::LastReleased() {
    if (startMode_ != TStartMode::smAutomation || quitPosted_)
        return;
    // Posted, as a quit message is: the loop that runs when it arrives ends, nested ones too.
    quitPosted_ = true;
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

bool TComServer::CanTerminate() {
    // With no live objects there is nothing to ask.
    if (ObjectCount() <= 0)
        return true;
    const AnsiString text =
        SNoCloseActiveServer1 + SNoCloseActiveServer2 + "\r\n\r\n" + SAreYouSureToClose;
    // A copy: the question may install another while it asks.
    const TCloseQuestion ask = closeQuestion();
    // With no question installed the answer is no, and the process keeps running.
    return ask && ask(text, SCOMServerWarning);
}

void TComServer::AddFactory(ComPtr<TComObjectFactory> factory) {
    factories_.push_back(std::move(factory));
}

// ---------------------------------------------------------------------------------------------
// Class factories

TComObjectFactory::TComObjectFactory(TComServer& server, std::type_index implementation,
                                     Creator creator, const CLSID& classId, QString className,
                                     QString description, TClassInstancing instancing,
                                     TThreadingModel threadingModel)
    : server_(&server), implementation_(implementation), creator_(std::move(creator)),
      classId_(classId), className_(std::move(className)), description_(std::move(description)),
      instancing_(instancing), threadingModel_(threadingModel) {
    // Each factory joins the list on construction and leaves it in its destructor, so
    // FactoryOfClass never returns a destroyed factory.
    factoryList().push_back(this);
}

TComObjectFactory::~TComObjectFactory() {
    RevokeClassObject();
    std::erase(factoryList(), this);
}

void TComObjectFactory::setTypeInfo(ComPtr<ITypeInfo> classInfo, ComPtr<ITypeInfo> dispTypeInfo) {
    classInfo_ = std::move(classInfo);
    dispTypeInfo_ = std::move(dispTypeInfo);
}

QString TComObjectFactory::classKey() const {
    return QStringLiteral("CLSID\\") + guidText(classId_);
}

HRESULT TComObjectFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    // An outer object may aggregate only by asking for IUnknown.
    if (pUnkOuter && riid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    if (!server_)
        return CO_E_SERVER_STOPPING;
    ComPtr<IUnknown> object;
    try {
        // Any exception from the creator becomes E_UNEXPECTED, so no exception crosses the call
        // boundary.
        object = creator_(*this);
    } catch (...) {
        return E_UNEXPECTED;
    }
    // The creator's reference lives in object and is released on return, so the caller keeps only
    // what QueryInterface added.
    return object->QueryInterface(riid, ppvObject);
}

HRESULT TComObjectFactory::LockServer(bool fLock) {
    if (!server_)
        return E_UNEXPECTED;
    // Each lock counts as one object, so a locked server stays up with no objects. For example,
    // lock, lock, unlock leaves locks_ at 1 and one count on the server.
    if (fLock) {
        ++locks_;
    } else {
        // An unlock without its lock would count off an object that someone else holds.
        if (locks_ == 0)
            return S_OK;
        --locks_;
    }
    server_->CountObject(fLock);
    return S_OK;
}

void TComObjectFactory::RegisterClassObject() {
    // Internal classes are never offered to peers. A nonzero registration_ means the class is
    // already registered, so repeated calls do nothing.
    if (instancing_ == TClassInstancing::ciInternal || registration_ != 0)
        return;
    // A single-use registration serves one connection, so a later peer starts a fresh process.
    const REGCLS flags =
        instancing_ == TClassInstancing::ciSingleInstance ? REGCLS_SINGLEUSE : REGCLS_MULTIPLEUSE;
    DWORD token = 0;
    check(CoRegisterClassObject(classId_, static_cast<IClassFactory*>(this), CLSCTX_LOCAL_SERVER,
                                flags, &token));
    registration_ = token;
}

void TComObjectFactory::RevokeClassObject() {
    // Zero means not registered. The exchange clears the token before revoking, so a second call,
    // such as the destructor's after ~TComServer, does nothing.
    if (registration_ == 0)
        return;
    (void)CoRevokeClassObject(std::exchange(registration_, 0));
}

void TComObjectFactory::UpdateRegistry(bool doRegister) {
    if (instancing_ == TClassInstancing::ciInternal || !server_)
        return;
    const QString key = classKey();
    // Keys are created parents first and deleted in the reverse order, children before the key
    // that holds them.
    if (doRegister) {
        CreateRegKey(key, {}, description_);
        CreateRegKey(key + QStringLiteral("\\LocalServer32"), {}, server_->ServerFileName());
        // Without a ProgID only the entries under the class key are written.
        if (!progId_.isEmpty()) {
            CreateRegKey(progId_, {}, description_);
            CreateRegKey(progId_ + QStringLiteral("\\Clsid"), {}, guidText(classId_));
            CreateRegKey(key + QStringLiteral("\\ProgID"), {}, progId_);
        }
    } else {
        if (!progId_.isEmpty()) {
            DeleteRegKey(key + QStringLiteral("\\ProgID"));
            DeleteRegKey(progId_ + QStringLiteral("\\Clsid"));
            DeleteRegKey(progId_);
        }
        DeleteRegKey(key + QStringLiteral("\\LocalServer32"));
        DeleteRegKey(key);
    }
}

// Checks the type library before building anything. The class id must name a coclass, the coclass
// must have a default interface that is not a source, and the implementation must accept that
// interface's id. Each failure throws EOleError naming the implementation.
TAutoObjectFactory* TAutoObjectFactory::Create(TComServer& server, std::type_index implementation,
                                               const char* implementationName,
                                               bool (*implementsInterface)(REFIID), Creator creator,
                                               const CLSID& classId, TClassInstancing instancing,
                                               TThreadingModel threadingModel) {
    ComPtr<ITypeInfo> classInfo;
    // Any result other than S_OK counts as missing, including other success codes.
    if (server.TypeLib()->GetTypeInfoOfGuid(classId, classInfo.put()) != S_OK ||
        typeAttributesOf(classInfo.get()).typekind != TKIND_COCLASS)
        throw EOleError(formatted(STypeInfoMissing, implementationName));
    BStr className, description;
    check(classInfo->GetDocumentation(MEMBERID_NIL, &className, &description, nullptr, nullptr));

    const ComPtr<ITypeInfo> dispatch = defaultInterfaceOf(classInfo.get());
    if (!dispatch)
        throw EOleError(formatted(SBadTypeInfo, implementationName));
    // This id is also kept below as the factory's error IID.
    const IID iid = typeAttributesOf(dispatch.get()).guid;
    if (!implementsInterface(iid))
        throw EOleError(formatted(SDispIntfMissing, implementationName));

    // AddFactory gives the server its own reference, so the raw pointer returned stays valid after
    // this local ComPtr lets go.
    ComPtr<TAutoObjectFactory> factory(new TAutoObjectFactory(
        server, implementation, std::move(creator), classId, className.toQString(),
        description.toQString(), instancing, threadingModel));
    factory->setTypeInfo(classInfo, dispatch);
    factory->setErrorIID(iid);
    // For example, a server named Lib and a class named App give the ProgID "Lib.App".
    factory->setProgID(server.ServerName() + u'.' + className.toQString());
    server.AddFactory(factory);
    return factory.get();
}

// Version and TypeLib are added after the base entries and removed before the base removes the
// class key, so the key that holds them goes last.
void TAutoObjectFactory::UpdateRegistry(bool doRegister) {
    if (Instancing() == TClassInstancing::ciInternal || !server())
        return;
    const QString key = classKey();
    if (doRegister) {
        TComObjectFactory::UpdateRegistry(true);
        const LibraryAttributes lib = attributesOf(server()->TypeLib());
        // Built from the library version; for example, major 1 and minor 0 give "1.0".
        CreateRegKey(key + QStringLiteral("\\Version"), {},
                     QStringLiteral("%1.%2").arg(lib.major).arg(lib.minor));
        CreateRegKey(key + QStringLiteral("\\TypeLib"), {}, guidText(lib.libid));
    } else {
        DeleteRegKey(key + QStringLiteral("\\TypeLib"));
        DeleteRegKey(key + QStringLiteral("\\Version"));
        TComObjectFactory::UpdateRegistry(false);
    }
}

// A linear search in construction order; the first factory made for the class wins.
TComObjectFactory* FactoryOfClass(std::type_index implementation) {
    for (TComObjectFactory* factory : factoryList())
        if (factory->ImplementationClass() == implementation)
            return factory;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The error path

HRESULT HandleSafeCallException(std::exception_ptr error, REFIID errorIid, const AnsiString& source,
                                const AnsiString& helpFile) {
    ComPtr<ICreateErrorInfo> info;
    if (FAILED(CreateErrorInfo(info.put())) || !info)
        return E_UNEXPECTED;
    // Only an EOleSysError with a failure code, which is negative, passes its own code on. Every
    // other exception, including one not derived from Exception, reports E_UNEXPECTED with an
    // empty description.
    HRESULT result = E_UNEXPECTED;
    AnsiString description;
    DWORD helpContext = 0;
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        description = e.message();
        helpContext = static_cast<DWORD>(e.helpContext());
        if (const auto* sys = dynamic_cast<const EOleSysError*>(&e); sys && sys->errorCode() < 0)
            result = sys->errorCode();
    } catch (...) {
    }
    // Stops at the first setter that fails. In that case no error object is installed at all,
    // rather than a half-filled one.
    const bool filled = SUCCEEDED(info->SetGUID(errorIid)) &&
                        SUCCEEDED(info->SetSource(BStr::fromAnsi(source))) &&
                        SUCCEEDED(info->SetHelpFile(BStr::fromAnsi(helpFile))) &&
                        SUCCEEDED(info->SetDescription(BStr::fromAnsi(description))) &&
                        SUCCEEDED(info->SetHelpContext(helpContext));
    // Without its error object the failure still has its code.
    (void)SetErrorInfo(0, filled ? info.as<IErrorInfo>().get() : nullptr);
    return result;
}

} // namespace automation::comserv
