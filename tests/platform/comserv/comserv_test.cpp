// The automation-server framework with a small class of its own (TWidget): start modes,
// factories made from the type library, registry entries, object counting, the closing
// question, the error path and the interfaces that an automation object answers.

#include "ComservTest_TLB.h"

#include "automation/comserv.h"
#include "automation/registry.h"
#include "testsupport/dialogrecorder.h"
#include "testsupport/environment.h"
#include "vcl/dialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace automation::comserv;
namespace tlb = automation::tlb;
using testsupport::programPath;

namespace {

// Test class whose two methods go through SafeCall. The factory constructor is used by widget
// creation, which the server counts. The default constructor makes a plain object, which
// ObjectCount ignores.
class TWidget final : public TAutoObject<TWidget, IWidget> {
public:
    static constexpr const char* ImplementationName = "TWidget";
    explicit TWidget(TComObjectFactory& factory) : TAutoObject(factory) {}
    TWidget() = default;

    // code 0: an Exception with help context 7; 1: something that is no exception of ours;
    // anything else: an EOleSysError with that code.
    HRESULT Fail(const BStr& message, std::int32_t code) override {
        // SafeCall turns whatever the lambda throws into the returned HRESULT plus an error
        // object. For example, Fail(..., E_ACCESSDENIED) returns E_ACCESSDENIED, and Fail(..., 1)
        // returns E_UNEXPECTED.
        return SafeCall([&] {
            if (code == 0)
                throw Exception(message.toAnsi(), 7);
            if (code == 1)
                throw 42;
            // code is taken as the HRESULT. The error path keeps a negative code and turns a
            // non-negative one into E_UNEXPECTED.
            throw EOleSysError(message.toAnsi(), code);
        });
    }
    HRESULT Twice(std::int32_t number, Variant* result) override {
        // Invoked late-bound with 21, this writes 42 into the caller's byRef result.
        return SafeCall([&] { *result = Variant(number * 2); });
    }
};

// This program's own type library, as a model that a test may change.
tlb::Library ownLibrary() {
    // Reads this executable's own bytes and decodes the type library found in the named ELF
    // section, once per process. It returns a copy, so a test may change its model without
    // affecting the others. EXPECT_ only records a failure, so a failed read still returns a
    // decoded library.
    static const tlb::Library library = [] {
        std::ifstream in("/proc/self/exe", std::ios::binary);
        // The default-constructed istreambuf_iterator ({}) is the end of the stream, so the whole
        // file is read.
        const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), {});
        std::span<const std::uint8_t> section;
        EXPECT_EQ(tlb::findElfSection(image, tlb::kSectionName, &section), S_OK);
        tlb::Library decoded;
        EXPECT_EQ(tlb::decode(section, &decoded), S_OK);
        return decoded;
    }();
    return library;
}

// Turns a model into an ITypeLib for a TComServer. The model is moved in, so callers pass a copy
// they no longer need.
ComPtr<ITypeLib> libraryOf(tlb::Library model) {
    ComPtr<ITypeLib> library;
    EXPECT_EQ(automation::createTypeLib(std::move(model), library.put()), S_OK);
    return library;
}

// Returns the first coclass entry by reference so the caller can edit it. Throws logic_error when
// the model has none.
tlb::Coclass& coclassOf(tlb::Library& library) {
    for (auto& entry : library.entries)
        if (auto* c = std::get_if<tlb::Coclass>(&entry))
            return *c;
    throw std::logic_error("no coclass");
}

// Registry paths of the class, its ProgID and its type library, as registration writes them.
const QString kClassKey = "HKEY_CLASSES_ROOT\\CLSID\\{4B1D7C32-8E2A-4F61-9D05-3C7E2A91B846}";
const QString kProgIdKey = "HKEY_CLASSES_ROOT\\ComservTest.Widget";
const QString kLibKey = "HKEY_CLASSES_ROOT\\TypeLib\\{4B1D7C30-8E2A-4F61-9D05-3C7E2A91B846}";

// Each test gets a registry of its own.
class ComServ : public ::testing::Test {
protected:
    // AUTOMATION_HOME points at this test's temporary directory, which holds the registry file
    // (registry.reg). home is built before SetUp and removed after TearDown.
    void SetUp() override { qputenv("AUTOMATION_HOME", home.path().toUtf8()); }
    void TearDown() override { qunsetenv("AUTOMATION_HOME"); }

    // A snapshot of the whole machine registry, used for comparisons before and after.
    automation::RegistryTree registry() const { return automation::Registry::machine().read(); }

    QTemporaryDir home;
};

// Creating the factory also adds it to server.Factories(). The returned raw pointer stays valid
// while the server holds it.
TComObjectFactory* widgetFactory(TComServer& server) {
    return TAutoObjectFactory::Create<TWidget>(
        server, CLASS_Widget, TClassInstancing::ciMultiInstance, TThreadingModel::tmSingle);
}

// Each successful CreateInstance adds one to the server's ObjectCount.
ComPtr<IWidget> create(TComObjectFactory* factory) {
    ComPtr<IWidget> widget;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IWidget, widget.putVoid()), S_OK);
    return widget;
}

} // namespace

// A switch is "-" or "/" followed by exactly the whole word, in any case. Anything else, such as
// "--regserver" or "-regserverx", is ignored. Automation wins over the registration switches in
// either order. "-unregserver -regserver" yields RegServer.
TEST(ComServStartMode, ComesFromWholeSwitchesAutomationFirst) {
    using M = TStartMode;
    const struct {
        QStringList arguments;
        M mode;
    } cases[] = {
        {{}, M::smStandalone},
        {{"-regserver"}, M::smRegServer},
        {{"/REGSERVER"}, M::smRegServer},
        {{"-RegServer"}, M::smRegServer},
        {{"/unregserver"}, M::smUnregServer},
        {{"-Embedding"}, M::smAutomation},
        {{"/automation"}, M::smAutomation},
        {{"regserver"}, M::smStandalone},   // no "-" or "/"
        {{"-regserverx"}, M::smStandalone}, // more than the word
        {{"--regserver"}, M::smStandalone},
        {{"-"}, M::smStandalone},
        {{"-EMBEDDING", "-REGSERVER"}, M::smAutomation},
        {{"-regserver", "-embedding"}, M::smAutomation},
        {{"-unregserver", "-regserver"}, M::smRegServer},
        {{"file.txt", "-unregserver", "42"}, M::smUnregServer},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StartModeFromCommandLine(c.arguments), c.mode)
            << c.arguments.join(' ').toStdString();
}

// Name, description, ProgID and error IID come from the coclass in the type library; the help file
// is empty. FactoryOfClass finds the same factory by the C++ type.
TEST_F(ComServ, FactoryTakesItsClassFromTheTypeLibrary) {
    TComServer server(TStartMode::smStandalone, programPath());
    TComObjectFactory* factory = widgetFactory(server);
    EXPECT_EQ(factory->ClassName(), "Widget");
    EXPECT_EQ(factory->Description(), "Widget Object");
    EXPECT_EQ(factory->ProgID(), "ComservTest.Widget");
    EXPECT_EQ(factory->ErrorIID(), IID_IWidget);
    EXPECT_EQ(factory->ClassID(), CLASS_Widget);
    EXPECT_EQ(factory->Instancing(), TClassInstancing::ciMultiInstance);
    EXPECT_EQ(factory->HelpFile(), "");
    ASSERT_EQ(server.Factories().size(), 1u);
    EXPECT_EQ(server.Factories().front().get(), factory);
    EXPECT_EQ(FactoryOfClass(typeid(TWidget)), factory);
}

TEST_F(ComServ, FactoryRefusesALibraryThatDoesNotDescribeTheClass) {
    const struct {
        const char* name;
        void (*change)(tlb::Library&);
        const char* message;
    } cases[] = {
        {"no coclass",
         [](tlb::Library& l) { std::erase_if(l.entries, [](auto& e) { return e.index() == 1; }); },
         "Type information missing for class TWidget"},
        {"the CLSID names an interface",
         [](tlb::Library& l) {
             // After the same removal, the first entry, which must be an Interface or std::get
             // throws, takes the class's CLSID. A lookup by CLSID then finds an interface, and the
             // message is the same as for no coclass.
             std::erase_if(l.entries, [](auto& e) { return e.index() == 1; });
             std::get<tlb::Interface>(l.entries[0]).iid = CLASS_Widget;
         },
         "Type information missing for class TWidget"},
        {"no interface", [](tlb::Library& l) { coclassOf(l).implTypes.clear(); },
         "Incorrect type information for class TWidget"},
        {"only a source interface",
         [](tlb::Library& l) {
             // The only implemented interface is now both default and source, so the class has no
             // default incoming interface.
             coclassOf(l).implTypes[0].flags = IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;
         },
         "Incorrect type information for class TWidget"},
        {"a default interface the class lacks",
         [](tlb::Library& l) {
             // A copy of the first interface under a new IID and name becomes the coclass's only
             // default interface. TWidget does not implement it, so the dispatch interface is
             // missing.
             tlb::Interface other = std::get<tlb::Interface>(l.entries[0]);
             other.iid = makeGuid("{4B1D7C3F-8E2A-4F61-9D05-3C7E2A91B846}");
             other.name = "IOther";
             l.entries.insert(l.entries.begin(), other);
             coclassOf(l).implTypes = {{other.iid, IMPLTYPEFLAG_FDEFAULT}};
         },
         "Dispatch interface missing from class TWidget"},
    };
    // Each case changes a fresh copy of the model and builds its own server. Creating the factory
    // must throw EOleError with the exact message and the class name "EOleError", and must leave
    // no factory registered.
    for (const auto& c : cases) {
        tlb::Library model = ownLibrary();
        c.change(model);
        TComServer server(TStartMode::smStandalone, programPath(), libraryOf(model));
        try {
            widgetFactory(server);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const EOleError& e) {
            EXPECT_EQ(e.message(), c.message) << c.name;
            EXPECT_STREQ(e.className(), "EOleError") << c.name;
        }
        EXPECT_TRUE(server.Factories().empty()) << c.name;
    }
}

TEST_F(ComServ, RegistersTheClassInOrderAndRemovesItIgnoringFailures) {
    // A path with blanks is written as it is: the activator takes the whole value as one path.
    const QString path = "/opt/Widget Works/widget server";
    TComServer server(TStartMode::smStandalone, path, libraryOf(ownLibrary()));
    widgetFactory(server);
    server.UpdateRegistry(true);

    const automation::RegistryTree tree = registry();
    EXPECT_EQ(tree.value(kClassKey), "Widget Object");
    // The subkeys must appear in this order: LocalServer32, ProgID, Version, TypeLib.
    EXPECT_EQ(tree.subKeys(kClassKey),
              QStringList({"LocalServer32", "ProgID", "Version", "TypeLib"}));
    EXPECT_EQ(tree.value(kClassKey + "\\LocalServer32"), path);
    EXPECT_EQ(tree.value(kClassKey + "\\ProgID"), "ComservTest.Widget");
    EXPECT_EQ(tree.value(kClassKey + "\\Version"), "2.3");
    EXPECT_EQ(tree.value(kClassKey + "\\TypeLib"), "{4B1D7C30-8E2A-4F61-9D05-3C7E2A91B846}");
    EXPECT_EQ(tree.value(kProgIdKey), "Widget Object");
    EXPECT_EQ(tree.subKeys(kProgIdKey), QStringList({"Clsid"}));
    EXPECT_EQ(tree.value(kProgIdKey + "\\Clsid"), "{4B1D7C32-8E2A-4F61-9D05-3C7E2A91B846}");
    // These keys carry only their default, unnamed value.
    for (const QString& key : {kClassKey, kClassKey + "\\LocalServer32", kProgIdKey})
        EXPECT_EQ(tree.valueNames(key), QStringList({""})) << key.toStdString();
    EXPECT_EQ(tree.value(kLibKey + "\\2.3\\0\\win32"), path);
    EXPECT_EQ(tree.value(kLibKey + "\\2.3\\HELPDIR"), "/opt/Widget Works");

    // Someone else's subkey keeps the class key; every other entry still goes.
    automation::Registry::machine().setValue(kClassKey + "\\Other", {}, "theirs");
    server.UpdateRegistry(false);
    const automation::RegistryTree after = registry();
    EXPECT_EQ(after.subKeys(kClassKey), QStringList({"Other"}));
    EXPECT_FALSE(after.keyExists(kProgIdKey));
    EXPECT_FALSE(after.keyExists(kLibKey));

    // Removing what is not there fails quietly.
    automation::Registry::machine().deleteKey(kClassKey + "\\Other");
    // The first call removes the now-bare class key. The second finds nothing to remove and must
    // not throw, leaving CLSID with no subkeys.
    server.UpdateRegistry(false);
    server.UpdateRegistry(false);
    EXPECT_EQ(registry().subKeys("HKEY_CLASSES_ROOT\\CLSID"), QStringList());
}

TEST_F(ComServ, AClassEntryThatCannotBeWrittenRaisesTheRegistrationError) {
    TComServer server(TStartMode::smStandalone, programPath());
    TComObjectFactory* factory = widgetFactory(server);
    // A registry that cannot be read is a registry that cannot be written.
    ASSERT_TRUE(QDir(home.path()).mkdir("registry.reg"));
    try {
        factory->UpdateRegistry(true);
        ADD_FAILURE() << "no exception";
    } catch (const EOleRegistrationError& e) {
        EXPECT_EQ(e.message(), "Error creating system registry entry");
    }
    // The type library comes first, and its failure is a system error.
    try {
        // Server registration does the type library before any class. Its failure is therefore an
        // EOleSysError carrying TYPE_E_REGISTRYACCESS, and the first handler flags the case where
        // the class entries came first.
        server.UpdateRegistry(true);
        ADD_FAILURE() << "no exception";
    } catch (const EOleRegistrationError&) {
        ADD_FAILURE() << "the class entries came first";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.errorCode(), TYPE_E_REGISTRYACCESS);
        EXPECT_EQ(e.message(), "Error accessing the OLE registry.");
    }
}

namespace {

// A factory whose class entries cannot be written, and whose class object is never offered.
class UnwritableFactory final : public TComObjectFactory {
public:
    // Registers itself under its own typeid with an empty library and ciInternal instancing.
    explicit UnwritableFactory(TComServer& server)
        : TComObjectFactory(server, typeid(UnwritableFactory), {}, CLASS_Widget, "Widget",
                            "Widget Object", TClassInstancing::ciInternal,
                            TThreadingModel::tmSingle) {}
    // Counts each call and throws on every one, whether registering or unregistering.
    void UpdateRegistry(bool) override {
        ++updates;
        throw EOleRegistrationError(SCreateRegKeyError);
    }
    int updates = 0;
};

} // namespace

// The UnwritableFactory is added after the widget factory. Its throw must undo the type library
// and widget entries already written, so the registry compares equal to the snapshot, including
// the unrelated "Old" value.
TEST_F(ComServ, ARegistrationThatFailsLeavesTheRegistryAsItWas) {
    automation::Registry::machine().setValue("HKEY_CLASSES_ROOT\\Old", {}, "kept");
    const automation::RegistryTree before = registry();
    TComServer server(TStartMode::smStandalone, programPath());
    widgetFactory(server);
    server.AddFactory(ComPtr<UnwritableFactory>(new UnwritableFactory(server)));
    EXPECT_THROW(server.UpdateRegistry(true), EOleRegistrationError);
    EXPECT_EQ(registry(), before) << "neither the type library nor the first class";
}

// Initialize updates the registry exactly once in each mode. Only RegServer lets the failure
// escape; UnregServer ignores it. The return value says whether the program goes on, which is true
// only for standalone and automation.
TEST_F(ComServ, OnlyTheRegisterStartEndsWithARegistrationError) {
    using M = TStartMode;
    const struct {
        M mode;
        bool throws;
        bool goesOn;
    } cases[] = {
        {M::smStandalone, false, true},
        {M::smAutomation, false, true},
        {M::smRegServer, true, false},
        {M::smUnregServer, false, false},
    };
    for (const auto& c : cases) {
        TComServer server(c.mode, programPath());
        ComPtr<UnwritableFactory> factory(new UnwritableFactory(server));
        server.AddFactory(factory);
        bool goesOn = false;
        bool threw = false;
        try {
            goesOn = server.Initialize();
        } catch (const EOleRegistrationError&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.throws) << int(c.mode);
        EXPECT_EQ(goesOn, c.goesOn) << int(c.mode);
        EXPECT_EQ(factory->updates, 1) << int(c.mode);
    }
}

// Each factory-made object and each LockServer(true) adds one to the count. When the count falls
// to 0, a quit is posted only in automation mode. An unmatched unlock leaves the count at 0
// instead of going below it.
TEST_F(ComServ, CountsObjectsAndLocksAndEndsOnlyAnAutomationStart) {
    for (const TStartMode mode : {TStartMode::smAutomation, TStartMode::smStandalone}) {
        TComServer server(mode, programPath());
        TComObjectFactory* factory = widgetFactory(server);
        ComPtr<IWidget> first = create(factory);
        ComPtr<IWidget> second = create(factory);
        EXPECT_EQ(server.ObjectCount(), 2);
        EXPECT_EQ(factory->LockServer(true), S_OK);
        EXPECT_EQ(server.ObjectCount(), 3);
        first.reset();
        second.reset();
        EXPECT_EQ(server.ObjectCount(), 1) << "the lock keeps the server";
        EXPECT_FALSE(server.QuitPosted());
        EXPECT_EQ(factory->LockServer(false), S_OK);
        EXPECT_EQ(server.ObjectCount(), 0);
        EXPECT_EQ(server.QuitPosted(), mode == TStartMode::smAutomation);
        // An unlock without its lock counts nothing off.
        EXPECT_EQ(factory->LockServer(false), S_OK);
        EXPECT_EQ(server.ObjectCount(), 0);

        // A plain object is not counted.
        ComPtr<TWidget> plain(new TWidget());
        EXPECT_EQ(server.ObjectCount(), 0);
    }
}

TEST_F(ComServ, CreateInstanceRefusesAggregationAndUnknownInterfaces) {
    TComServer server(TStartMode::smAutomation, programPath());
    TComObjectFactory* factory = widgetFactory(server);
    ComPtr<IWidget> outer = create(factory);
    const long live = server.ObjectCount();

    // Preset to non-null, so the checks show that a refused call clears the out pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IWidget, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(server.ObjectCount(), live) << "the refused object is gone again";
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IWidget, nullptr), E_POINTER);

    ComPtr<IUnknown> inner;
    // An outer object asking for IUnknown is accepted as aggregation. The inner object is counted
    // and still answers IWidget.
    EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IUnknown, inner.putVoid()), S_OK);
    EXPECT_EQ(server.ObjectCount(), live + 1);
    EXPECT_TRUE(inner.as<IWidget>());
}

TEST_F(ComServ, AsksBeforeEndingWhileObjectsLive) {
    vcl::DialogRecorder dialogs;
    TComServer server(TStartMode::smStandalone, programPath());
    TComObjectFactory* factory = widgetFactory(server);
    // With no live object, termination is allowed without asking.
    EXPECT_TRUE(server.CanTerminate());
    EXPECT_TRUE(CallTerminateProcs());
    EXPECT_TRUE(dialogs.calls().empty()) << "no object, no question";

    ComPtr<IWidget> widget = create(factory);
    // An empty question means nobody answers Yes, so termination is refused without any dialog.
    SetCloseQuestion({});
    EXPECT_FALSE(server.CanTerminate()) << "with no question installed nobody answers Yes";
    EXPECT_TRUE(dialogs.calls().empty());

    SetCloseQuestion(vcl::WarningYesNo); // as the programs do
    dialogs.answerMessageBox(vcl::IDNO);
    EXPECT_FALSE(CallTerminateProcs());
    // Three boxes in all: No refuses, Yes allows, and the third is unanswered. MB_DEFBUTTON2 makes
    // its default No.
    dialogs.answerMessageBox(vcl::IDYES);
    EXPECT_TRUE(server.CanTerminate());
    EXPECT_FALSE(server.CanTerminate()) << "unanswered, the box gives its default: No";

    ASSERT_EQ(dialogs.calls().size(), 3u);
    const auto& box = dialogs.calls().front();
    EXPECT_EQ(box.kind, vcl::DialogRecorder::Kind::MessageBox);
    EXPECT_EQ(box.caption, "COM Server Warning");
    EXPECT_EQ(box.text,
              "There are still active COM objects in this application.  One or more clients "
              "may have references to these objects, so manually closing this application may "
              "cause those client application(s) to fail.\r\n\r\nAre you sure you want to "
              "close this application?");
    EXPECT_EQ(box.flags,
              vcl::MB_YESNO | vcl::MB_ICONWARNING | vcl::MB_DEFBUTTON2 | vcl::MB_TASKMODAL);
}

// HandleSafeCallException maps each thrown value to an HRESULT and fills the thread's error
// object. A negative EOleSysError code is kept, and a non-negative one becomes E_UNEXPECTED. An
// empty message takes the system text for the code. EOleException keeps its own code and help
// context. Exceptions of other kinds give E_UNEXPECTED with no description.
TEST(ComServErrorPath, GivesTheResultAndTheErrorObject) {
    const IID iid = IID_IWidget;
    const struct {
        const char* name;
        std::function<void()> raise;
        HRESULT result;
        const char* description;
        DWORD helpContext;
    } cases[] = {
        {"Exception", [] { throw Exception("It broke.", 12); }, E_UNEXPECTED, "It broke.", 12},
        {"EVariantError", [] { throw EVariantError(SVarNotArray); }, E_UNEXPECTED,
         "Variant is not an array", 0},
        {"EOleSysError, negative code", [] { throw EOleSysError("Denied", E_ACCESSDENIED); },
         E_ACCESSDENIED, "Denied", 0},
        {"EOleSysError, empty message", [] { throw EOleSysError("", E_POINTER); }, E_POINTER,
         "Invalid pointer", 0},
        {"EOleSysError, code not negative", [] { throw EOleSysError("Odd", 5); }, E_UNEXPECTED,
         "Odd", 0},
        {"EOleException", [] { throw EOleException("Far", hr(0x80041234), "src", "file", 3); },
         hr(0x80041234), "Far", 3},
        {"std::exception", [] { throw std::runtime_error("not ours"); }, E_UNEXPECTED, "", 0},
        {"an int", [] { throw 42; }, E_UNEXPECTED, "", 0},
    };
    for (const auto& c : cases) {
        // Clears the error object so each case reads only the one its own call set.
        ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
        std::exception_ptr error;
        try {
            c.raise();
        } catch (...) {
            error = std::current_exception();
        }
        EXPECT_EQ(HandleSafeCallException(error, iid, "Comserv.Widget", ""), c.result) << c.name;
        ComPtr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK) << c.name;
        GUID guid;
        BStr source, description, helpFile;
        // Preset to 99 so an unwritten help context cannot pass for 0.
        DWORD helpContext = 99;
        EXPECT_EQ(info->GetGUID(&guid), S_OK);
        EXPECT_EQ(info->GetSource(&source), S_OK);
        EXPECT_EQ(info->GetDescription(&description), S_OK);
        EXPECT_EQ(info->GetHelpFile(&helpFile), S_OK);
        EXPECT_EQ(info->GetHelpContext(&helpContext), S_OK);
        EXPECT_EQ(guid, iid) << c.name;
        EXPECT_EQ(source.toUtf8(), "Comserv.Widget") << c.name;
        EXPECT_EQ(description.toUtf8(), c.description) << c.name;
        EXPECT_EQ(helpFile.toUtf8(), "") << c.name;
        EXPECT_EQ(helpContext, c.helpContext) << c.name;
    }
}

TEST_F(ComServ, MethodsFailThroughTheErrorPathWithTheFactorysIdentity) {
    TComServer server(TStartMode::smStandalone, programPath());
    ComPtr<IWidget> widget = create(widgetFactory(server));
    // The error object names the factory's ProgID as its source and the factory's ErrorIID as its
    // GUID.
    EXPECT_EQ(widget->Fail(u"No luck", E_ACCESSDENIED), E_ACCESSDENIED);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    BStr source, description;
    GUID guid;
    (void)info->GetSource(&source);
    (void)info->GetDescription(&description);
    (void)info->GetGUID(&guid);
    EXPECT_EQ(source.toUtf8(), "ComservTest.Widget");
    EXPECT_EQ(description.toUtf8(), "No luck");
    EXPECT_EQ(guid, IID_IWidget);

    // Late-bound, the failure comes back as the exception's information.
    const auto dispatch = widget.as<IDispatch>();
    // DISPPARAMS lists arguments last first, so code 0 comes before the message. Dispatch id 1
    // with these arguments reaches Fail with code 0, which throws an Exception with help context
    // 7. Invoke reports that as DISP_E_EXCEPTION, with the details in EXCEPINFO.
    Variant args[] = {Variant(std::int32_t(0)), Variant(BStr(u"Plain failure"))};
    DISPPARAMS params{args, nullptr, 2, 0};
    EXCEPINFO excep;
    EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &excep, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, E_UNEXPECTED);
    EXPECT_EQ(excep.bstrDescription.toUtf8(), "Plain failure");
    EXPECT_EQ(excep.bstrSource.toUtf8(), "ComservTest.Widget");
    EXPECT_EQ(excep.dwHelpContext, 7u);

    // A plain object finds its class's factory for the same identity.
    ComPtr<TWidget> plain(new TWidget());
    EXPECT_EQ(plain->Fail(u"Also", 1), E_UNEXPECTED);
    info.reset();
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    (void)info->GetSource(&source);
    (void)info->GetDescription(&description);
    EXPECT_EQ(source.toUtf8(), "ComservTest.Widget");
    EXPECT_EQ(description.toUtf8(), "") << "a thrown int has no message";
}

TEST_F(ComServ, AnObjectAnswersItsInterfacesFromTheTypeLibrary) {
    TComServer server(TStartMode::smStandalone, programPath());
    ComPtr<IWidget> widget = create(widgetFactory(server));
    // Exactly the interfaces answered by QueryInterface are reported as supporting error info; the
    // rest give S_FALSE.
    const struct {
        const char* name;
        IID iid;
        HRESULT query;
        HRESULT supportsErrorInfo;
    } cases[] = {
        {"IUnknown", IID_IUnknown, S_OK, S_OK},
        {"IWidget", IID_IWidget, S_OK, S_OK},
        {"IDispatch", IID_IDispatch, S_OK, S_OK},
        {"IProvideClassInfo", IID_IProvideClassInfo, S_OK, S_OK},
        {"ISupportErrorInfo", IID_ISupportErrorInfo, S_OK, S_OK},
        {"IClassFactory", IID_IClassFactory, E_NOINTERFACE, S_FALSE},
        {"IErrorInfo", IID_IErrorInfo, E_NOINTERFACE, S_FALSE},
        {"ITypeInfo", IID_ITypeInfo, E_NOINTERFACE, S_FALSE},
        {"the coclass", CLASS_Widget, E_NOINTERFACE, S_FALSE},
    };
    const auto errorInfo = widget.as<ISupportErrorInfo>();
    ASSERT_TRUE(errorInfo);
    for (const auto& c : cases) {
        ComPtr<IUnknown> other;
        EXPECT_EQ(widget->QueryInterface(c.iid, other.putVoid()), c.query) << c.name;
        EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(c.iid), c.supportsErrorInfo) << c.name;
    }

    ComPtr<ITypeInfo> classInfo;
    // The class info is the coclass, named "Widget".
    ASSERT_EQ(widget.as<IProvideClassInfo>()->GetClassInfo(classInfo.put()), S_OK);
    BStr name;
    EXPECT_EQ(classInfo->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.toUtf8(), "Widget");

    const auto dispatch = widget.as<IDispatch>();
    UINT count = 0;
    // Only one type info, IWidget at index 0; index 1 is out of range.
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(dispatch->GetTypeInfo(0, 0, info.put()), S_OK);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.toUtf8(), "IWidget");
    EXPECT_EQ(dispatch->GetTypeInfo(1, 0, info.put()), DISP_E_BADINDEX);

    const char16_t* names[] = {u"Twice", u"number", u"doubled"};
    DISPID ids[3] = {};
    // The method name is followed by its parameter names; only the method's id, 2, is checked.
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 3, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 2);
    Variant result;
    // Arguments are listed last first: args[1] holds the input 21, and args[0] is the byRef out
    // slot that receives 42.
    Variant args[] = {Variant::byRef(&result), Variant(std::int32_t(21))};
    DISPPARAMS params{args, nullptr, 2, 0};
    EXPECT_EQ(dispatch->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result, Variant(std::int32_t(42)));
}
