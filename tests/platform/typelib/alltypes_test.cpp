// A binding with every supported type and direction: the proxy's packing and the stub's
// unpacking agree, and the type information coerces to each type.

#include "testsupport.h"

#include "AllTypes_TLB.h"
#include "automation/comobject.h"
#include "automation/oleauto.h"
#include "automation/registry.h"
#include "testsupport/stubs.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace typelibtest;

namespace {

// Implements IAllTypes directly. Each method records the arguments it receives in seen and then
// writes new values through its pointers. IDispatch comes from the ITypeInfo passed in, so Invoke
// and GetIDsOfNames follow the type library.
class Target final : public automation::ComObject<automation::DispatchFromTypeInfo<IAllTypes>> {
public:
    explicit Target(ComPtr<ITypeInfo> info) { setDispatchTypeInfo(std::move(info)); }
    std::vector<Variant> seen;
    int nothing = 0;

    HRESULT Scalars(const BStr& Text, std::int16_t Small, std::int32_t Large, VARIANT_BOOL Flag,
                    Variant* Echo) override {
        // Echo is read before it is overwritten. Through the proxy it arrives empty even though
        // the caller set it, because only its returned value travels.
        seen = {Text, Small, Large, Variant(Flag != VARIANT_FALSE), *Echo};
        *Echo = Variant(BStr(std::u16string(Text.str()) + u"!"));
        return S_OK;
    }
    // All three pointer arguments are overwritten. The test shows which of those writes reach the
    // caller: Both and Out do, InOnly does not.
    HRESULT Values(const Variant& ByValue, Variant* InOnly, Variant* Both, Variant* Out) override {
        seen = {ByValue, *InOnly, *Both, *Out};
        *InOnly = Variant(BStr(u"in changed"));
        *Both = Variant(BStr(u"both changed"));
        *Out = Variant(std::int32_t(7));
        return S_OK;
    }
    HRESULT Nothing() override {
        ++nothing;
        // S_FALSE rather than S_OK shows whether a path passes the method's own HRESULT through.
        return S_FALSE;
    }
    HRESULT Names(std::int32_t result, Variant* args) override {
        *args = Variant(result + 1);
        return S_OK;
    }
};

// Carries a proxy's calls straight to the stub of an object, values only, as the RPC does.
class Loopback final
    : public testsupport::StackUnknown<testsupport::NoChannelDispatch<automation::ProxyChannel>> {
public:
    explicit Loopback(IAllTypes* target) : target_(target) {}
    HRESULT callMethod(const automation::InterfaceInfo& info, std::size_t index,
                       std::span<Variant> args) override {
        // Hands the argument Variants straight to the stub entry at index on target. Nothing is
        // serialized, so values are not copied across any process boundary.
        return info.invoke(target_, index, args);
    }

private:
    IAllTypes* target_;
};

class AllTypesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The type library is loaded from the running test executable itself.
        ASSERT_EQ(LoadTypeLib("/proc/self/exe", lib.put()), S_OK);
        ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IAllTypes, info.put()), S_OK);
        // Target shares the library's ITypeInfo, so its IDispatch uses the same descriptions that
        // the generated proxy and stub follow.
        target = ComPtr<Target>(new Target(info));
    }
    ComPtr<ITypeLib> lib;
    ComPtr<ITypeInfo> info;
    ComPtr<Target> target;
};

TEST_F(AllTypesTest, ProxyAndStubCarryEveryTypeAndDirection) {
    Loopback channel(target.get());
    // proxyBase owns the proxy, and interfacePointer() gives the IAllTypes view that the calls
    // below go through.
    const auto proxyBase = AllTypes_TLB::IAllTypesInfo.makeProxy(&channel);
    auto* proxy = static_cast<IAllTypes*>(proxyBase->interfacePointer());

    Variant echo(BStr(u"not sent"));
    ASSERT_EQ(proxy->Scalars(u"text", -5, 70000, VARIANT_TRUE, &echo), S_OK);
    // The last element is Variant() because Echo's "not sent" value is not passed to the target.
    EXPECT_EQ(target->seen, (std::vector<Variant>{Variant(BStr(u"text")), std::int16_t(-5),
                                                  std::int32_t(70000), Variant(true), Variant()}));
    EXPECT_EQ(echo, Variant(BStr(u"text!")));

    // A SafeArray passed by value has to arrive equal to the array that was sent.
    const Variant array(SafeArray::vector(VT_VARIANT, 0, 2));
    Variant inOnly(BStr(u"in")), both(BStr(u"both")), out(BStr(u"out"));
    ASSERT_EQ(proxy->Values(array, &inOnly, &both, &out), S_OK);
    EXPECT_EQ(target->seen, (std::vector<Variant>{array, Variant(BStr(u"in")),
                                                  Variant(BStr(u"both")), Variant()}));
    // The target changed InOnly, but an [in] pointer's new value is not carried back.
    EXPECT_EQ(inOnly, Variant(BStr(u"in")));
    EXPECT_EQ(both, Variant(BStr(u"both changed")));
    EXPECT_EQ(out, Variant(std::int32_t(7)));

    // The target's S_FALSE reaches the proxy's caller unchanged.
    EXPECT_EQ(proxy->Nothing(), S_FALSE);
    EXPECT_EQ(target->nothing, 1);

    Variant args;
    ASSERT_EQ(proxy->Names(41, &args), S_OK);
    EXPECT_EQ(args, Variant(std::int32_t(42)));
}

TEST_F(AllTypesTest, TypeInformationCoercesToEveryType) {
    Variant echo;
    // Flag, Large, Small, Text: every one of another type than declared.
    std::vector<Variant> args = {Variant::byRef(&echo), Variant(BStr(u"True")),
                                 Variant(std::int16_t(-2)), Variant(BStr(u"12")),
                                 Variant(std::int32_t(3))};
    DISPPARAMS params{args.data(), nullptr, 5, 0};
    ComPtr<IDispatch> dispatch = target.as<IDispatch>();
    // DISPID 1 reaches Scalars, as the recorded seen values show.
    ASSERT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(target->seen, (std::vector<Variant>{Variant(BStr(u"3")), std::int16_t(12),
                                                  std::int32_t(-2), Variant(true), Variant()}));
    // The by-reference Echo receives the target's reply, "3" with "!" appended.
    EXPECT_EQ(echo, Variant(BStr(u"3!")));

    const char16_t* name = u"nothing";
    DISPID id = 0;
    // The lowercase "nothing" still finds the method Nothing.
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, static_cast<DISPID>(0x80000001u));
    DISPPARAMS none;
    // Invoke is expected to report S_OK even though Nothing returns S_FALSE. The count confirms
    // that the call was made exactly once.
    EXPECT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(target->nothing, 1);
}

TEST_F(AllTypesTest, OnlyDualAndOleAutomationInterfacesAreRegisteredForMarshalling) {
    ComPtr<ITypeInfo> plain;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IPlain, plain.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(plain->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    // IPlain carries only TYPEFLAG_FDISPATCHABLE, without the dual or oleautomation flags.
    EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FDISPATCHABLE);
    plain->ReleaseTypeAttr(attr);

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray saved = qgetenv("AUTOMATION_HOME");
    // AUTOMATION_HOME is set to a temporary directory only while registering and reading the
    // machine registry, and is then put back.
    qputenv("AUTOMATION_HOME", home.path().toUtf8());
    ASSERT_EQ(RegisterTypeLib(lib.get(), "/opt/all/types", "/opt/all"), S_OK);
    const auto tree = automation::Registry::machine().read();
    qputenv("AUTOMATION_HOME", saved);
    // Only one interface key is expected, so IPlain is not registered for marshalling.
    EXPECT_EQ(tree.subKeys("HKEY_CLASSES_ROOT\\Interface"),
              QStringList{"{5E6F7A80-1B2C-4D3E-8F90-A1B2C3D4E501}"});
    // The type library is registered under its version, 2.3.
    EXPECT_EQ(tree.subKeys("HKEY_CLASSES_ROOT\\TypeLib\\{5E6F7A80-1B2C-4D3E-8F90-A1B2C3D4E5F6}"),
              QStringList{"2.3"});
}

} // namespace
