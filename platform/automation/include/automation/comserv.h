#pragma once
// The class library's automation-server framework: the COM server object of the process (start
// mode from the command line, the program's type library, the count of live objects,
// registration, the question asked before the application ends while objects live), class
// factories that take their class's identity from the type library, and TAutoObject, the base
// of automation classes (IDispatch from the type library, class info, error info, and the error
// path that turns every exception of a method into an HRESULT with an error object).

#include "automation/comobject.h"
#include "automation/errorinfo.h"
#include "automation/exceptions.h"
#include "automation/oleauto.h"
#include "automation/typelib.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <functional>
#include <typeindex>
#include <vector>

namespace automation::comserv {

enum class TStartMode { smStandalone, smAutomation, smRegServer, smUnregServer };

// Whether one argument is "-" or "/" followed by word, compared without regard to case.
bool FindCmdLineSwitch(const QStringList& arguments, const QString& word);
// The start mode of a command line (the arguments after the program): "AUTOMATION" or
// "EMBEDDING" first, then "REGSERVER", then "UNREGSERVER"; standalone without any of them.
TStartMode StartModeFromCommandLine(const QStringList& arguments);

// The texts of the closing question.
extern const AnsiString SNoCloseActiveServer1;
extern const AnsiString SNoCloseActiveServer2;
extern const AnsiString SAreYouSureToClose;
extern const AnsiString SCOMServerWarning;
// The text a class entry that cannot be written raises (EOleRegistrationError).
extern const AnsiString SCreateRegKeyError;

// Puts the closing question to the user: text under caption in a warning with Yes and No, No
// the default; true for Yes. The framework has no windows, so the program installs its window
// layer's box (vcl::WarningYesNo). With none installed nobody can answer, and the answer is No.
using TCloseQuestion = std::function<bool(const AnsiString& text, const AnsiString& caption)>;
// Installs question (empty: none) and returns the one it replaces.
TCloseQuestion SetCloseQuestion(TCloseQuestion question);

// The checks that run before the application ends; each may refuse. CallTerminateProcs runs
// them in the order they were added and stops at the first refusal.
int AddTerminateProc(std::function<bool()> proc);
void RemoveTerminateProc(int token);
bool CallTerminateProcs();

class TComObjectFactory;

// The process's COM server object. One per process in a program; tests make their own.
class TComServer {
public:
    // typeLib: the library to serve; when empty it is loaded from programPath on first use.
    TComServer(TStartMode startMode, QString programPath, ComPtr<ITypeLib> typeLib = {});
    // Frees the factories, which revoke their class objects, and uninitialises COM when
    // Initialize initialised it.
    ~TComServer();
    TComServer(const TComServer&) = delete;
    TComServer& operator=(const TComServer&) = delete;

    TStartMode StartMode() const { return startMode_; }
    const QString& ServerFileName() const { return programPath_; }
    // The type library, loaded once and kept; EOleSysError when it cannot be loaded.
    ITypeLib* TypeLib();
    // The type library's name, the first half of every program identifier.
    QString ServerName();

    // The application's initialisation: COM as a single-threaded apartment, the registry
    // (registration in every mode but unregister, removal there), and the class objects of
    // every factory. False in the register and unregister modes, where the program ends after
    // the registry; exceptions end the start.
    bool Initialize();
    // Registers (doRegister) or removes the type library and every factory's entries. A class
    // entry that cannot be written raises EOleRegistrationError; the type library that cannot
    // be registered, EOleSysError. Removal ignores every failure.
    void UpdateRegistry(bool doRegister);

    // Each object made by a factory, and each lock, counts once while it lives.
    void CountObject(bool created);
    long ObjectCount() const { return objectCount_.load(); }
    // Set once the last release of an automation start has asked the message loop to end; a
    // loop that starts later must not run.
    bool QuitPosted() const { return quitPosted_; }

    // The closing question (see SetCloseQuestion): true when no object lives or the user
    // answers Yes.
    bool CanTerminate();

    void AddFactory(ComPtr<TComObjectFactory> factory);
    const std::vector<ComPtr<TComObjectFactory>>& Factories() const { return factories_; }

private:
    void LastReleased();

    TStartMode startMode_;
    QString programPath_;
    ComPtr<ITypeLib> typeLib_;
    std::atomic<long> objectCount_{0};
    bool comInitialized_ = false;
    bool quitPosted_ = false;
    int terminateToken_ = 0;
    std::vector<ComPtr<TComObjectFactory>> factories_;
};

enum class TClassInstancing { ciInternal, ciSingleInstance, ciMultiInstance };
enum class TThreadingModel { tmSingle, tmApartment, tmFree, tmBoth };

// Makes the objects of one class. It joins the process's list of factories, so that an object
// made without it (a plain constructor) still finds its class's identity.
class TComObjectFactory : public automation::ComObject<IClassFactory> {
public:
    // Makes one new object of the class, counted while it lives, seen as IUnknown.
    using Creator = std::function<ComPtr<IUnknown>(TComObjectFactory& factory)>;

    TComServer& ComServer() const { return *server_; }
    // The server, or nullptr once the server has ended.
    TComServer* server() const { return server_; }
    const CLSID& ClassID() const { return classId_; }
    const QString& ClassName() const { return className_; }
    const QString& Description() const { return description_; }
    // The type library's name, ".", the class name.
    const QString& ProgID() const { return progId_; }
    const QString& HelpFile() const { return helpFile_; }
    TClassInstancing Instancing() const { return instancing_; }
    TThreadingModel ThreadingModel() const { return threadingModel_; }
    // The interface whose IID the error objects of the class's methods carry.
    const IID& ErrorIID() const { return errorIid_; }
    std::type_index ImplementationClass() const { return implementation_; }

    // The coclass's and the default interface's type information (empty for a factory that
    // was not made from a type library).
    ITypeInfo* ClassInfo() const { return classInfo_.get(); }
    ITypeInfo* DispTypeInfo() const { return dispTypeInfo_.get(); }

    // IClassFactory. An outer object is refused unless IUnknown is asked for; objects are never
    // aggregated, so that request gets a plain object.
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
    HRESULT LockServer(bool fLock) override;

    // Offers the class object for multiple use (CoRegisterClassObject); EOleSysError when the
    // system refuses it. Internal classes are not offered.
    void RegisterClassObject();
    void RevokeClassObject();
    DWORD Registration() const { return registration_; }

    // Writes or removes the class's registry entries (see TComServer::UpdateRegistry).
    virtual void UpdateRegistry(bool doRegister);
    // The server ends: the factory makes nothing more and objects that outlive the server no
    // longer count themselves off.
    void detachServer() { server_ = nullptr; }

    ~TComObjectFactory() override;

protected:
    TComObjectFactory(TComServer& server, std::type_index implementation, Creator creator,
                      const CLSID& classId, QString className, QString description,
                      TClassInstancing instancing, TThreadingModel threadingModel);

    void setErrorIID(const IID& iid) { errorIid_ = iid; }
    void setTypeInfo(ComPtr<ITypeInfo> classInfo, ComPtr<ITypeInfo> dispTypeInfo);
    void setProgID(QString progId) { progId_ = std::move(progId); }
    QString classKey() const;

private:
    TComServer* server_;
    std::type_index implementation_;
    Creator creator_;
    CLSID classId_;
    QString className_;
    QString description_;
    QString progId_;
    QString helpFile_;
    TClassInstancing instancing_;
    TThreadingModel threadingModel_;
    IID errorIid_{};
    ComPtr<ITypeInfo> classInfo_;
    ComPtr<ITypeInfo> dispTypeInfo_;
    DWORD registration_ = 0;
    ULONG locks_ = 0;
};

// The factory of an automation class: the coclass of the CLSID gives the class name and the
// description; its default interface must be implemented by the class and gives the IID of
// the error objects and the type information of IDispatch. EOleError "Type information
// missing for class %s", "Incorrect type information for class %s" or "Dispatch interface
// missing from class %s" (the implementing class's name) when the library does not fit.
class TAutoObjectFactory : public TComObjectFactory {
public:
    // Makes the factory of class T (a TAutoObject) and adds it to the server.
    template <class T>
    static TAutoObjectFactory* Create(TComServer& server, const CLSID& classId,
                                      TClassInstancing instancing, TThreadingModel threadingModel) {
        return Create(
            server, typeid(T), T::ImplementationName, &T::ImplementsInterface,
            [](TComObjectFactory& f) {
                return ComPtr<IUnknown>(T::CreateFromFactory(f)->GetUnknown());
            },
            classId, instancing, threadingModel);
    }

    static TAutoObjectFactory* Create(TComServer& server, std::type_index implementation,
                                      const char* implementationName,
                                      bool (*implementsInterface)(REFIID), Creator creator,
                                      const CLSID& classId, TClassInstancing instancing,
                                      TThreadingModel threadingModel);

    void UpdateRegistry(bool doRegister) override;

private:
    using TComObjectFactory::TComObjectFactory;
};

// The factory of a class, from the process's list; nullptr when there is none.
TComObjectFactory* FactoryOfClass(std::type_index implementation);

// The error path of a method: makes an error object with the IID, the source and the help file
// and, for our exceptions, the message as its description and their help context; puts it
// into the thread's slot and gives the result: the negative code of an EOleSysError, else
// E_UNEXPECTED (also when no error object can be made, and then none is set). Anything thrown
// that is not one of our exceptions leaves the description empty.
[[nodiscard]] HRESULT HandleSafeCallException(std::exception_ptr error, REFIID errorIid,
                                              const AnsiString& source, const AnsiString& helpFile);

// The base of an automation class Derived that implements the dual interface I. Derived gives
// ImplementationName (its own class name, for the factory's messages) and a constructor from
// the factory. IUnknown, I, IDispatch, IProvideClassInfo and ISupportErrorInfo are answered;
// every other interface gets E_NOINTERFACE.
template <class Derived, class I>
class TAutoObject : public automation::ComObject<automation::DispatchFromTypeInfo<I>,
                                                 IProvideClassInfo, ISupportErrorInfo> {
public:
    static bool ImplementsInterface(REFIID iid) {
        return iid == IID_IUnknown || iid == IID_IDispatch || iid == I::iid ||
               iid == IID_IProvideClassInfo || iid == IID_ISupportErrorInfo;
    }

    // What the factory calls: a new object that counts as live.
    static Derived* CreateFromFactory(TComObjectFactory& factory) { return new Derived(factory); }

    // The class's factory: the one that made the object, else the class's in the process's
    // list (nullptr when there is none).
    // The object as IUnknown (the one that QueryInterface gives for IID_IUnknown).
    IUnknown* GetUnknown() { return static_cast<IUnknown*>(static_cast<I*>(this)); }

    TComObjectFactory* Factory() const {
        return madeBy_ ? madeBy_.get() : FactoryOfClass(typeid(Derived));
    }

    HRESULT GetClassInfo(ITypeInfo** ppTI) override {
        if (!ppTI)
            return E_POINTER;
        *ppTI = nullptr;
        const TComObjectFactory* factory = Factory();
        if (!factory || !factory->ClassInfo())
            return E_NOTIMPL;
        *ppTI = ComPtr<ITypeInfo>(factory->ClassInfo()).detach();
        return S_OK;
    }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
        return ImplementsInterface(riid) ? S_OK : S_FALSE;
    }

protected:
    // Made by the factory: counted while it lives, and it keeps its factory.
    explicit TAutoObject(TComObjectFactory& factory) : madeBy_(&factory) {
        this->setDispatchTypeInfo(ComPtr<ITypeInfo>(factory.DispTypeInfo()));
        factory.ComServer().CountObject(true);
    }
    // A plain object: not counted; its class's factory, when there is one, still gives it
    // its type information and its error objects' identity.
    TAutoObject() {
        if (const TComObjectFactory* factory = Factory())
            this->setDispatchTypeInfo(ComPtr<ITypeInfo>(factory->DispTypeInfo()));
    }
    ~TAutoObject() override {
        if (madeBy_ && madeBy_->server())
            madeBy_->server()->CountObject(false);
    }

    // Runs a method's work under the error path: S_OK when it returns, else the result of
    // HandleSafeCallException with the factory's error IID, program identifier and help file.
    template <class Work> [[nodiscard]] HRESULT SafeCall(Work&& work) noexcept {
        try {
            work();
            return S_OK;
        } catch (...) {
            try {
                const TComObjectFactory* factory = Factory();
                return HandleSafeCallException(
                    std::current_exception(), factory ? factory->ErrorIID() : IID_NULL,
                    factory ? ansi::fromQString(factory->ProgID()) : AnsiString(),
                    factory ? ansi::fromQString(factory->HelpFile()) : AnsiString());
            } catch (...) {
                return E_UNEXPECTED;
            }
        }
    }

private:
    ComPtr<TComObjectFactory> madeBy_;
};

} // namespace automation::comserv
