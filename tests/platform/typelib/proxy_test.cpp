/*
 * Checks both directions of the generated IQuillbox marshalling. ProxyTest builds a proxy from
 * IQuillboxInfo over a FakeChannel. Each typed call on the proxy can then be checked for the
 * method index and argument variants it hands to callMethod, and for how the replies written into
 * that span reach the caller's out pointers. IUnknown and IDispatch calls on the proxy are
 * expected to reach the channel's own methods one for one, logged in others. The last test goes
 * the other way: InterfaceInfo::invoke unpacks a variant vector into a call on a Recorder object
 * and must reject bad indices, counts and types before any call is made.
 */
#include "testsupport.h"

#include "Vellacor_TLB.h"
#include "automation/interfaceinfo.h"
#include "testsupport/stubs.h"

#include <gtest/gtest.h>

using namespace typelibtest;

namespace {

// Records each call and answers with what the test sets; any call it does not expect fails.
class FakeChannel final : public automation::ProxyChannel {
public:
    // Null and 99 act as markers that callMethod never ran, which UnknownAndDispatchGoToTheChannel
    // relies on when it checks index is still 99.
    const automation::InterfaceInfo* iface = nullptr;
    std::size_t index = 99;
    std::vector<Variant> sent;
    // Each pair is an argument position and the variant stored there after sent has been copied,
    // so sent shows what the proxy packed while args shows what the proxy reads back.
    std::vector<std::pair<std::size_t, Variant>> replies; // written back into args
    HRESULT result = S_OK;
    // Every call other than callMethod is logged here in order, so a test can prove that typed
    // methods never touch these entry points and that forwarded calls arrive unchanged.
    std::vector<std::string> others;

    HRESULT callMethod(const automation::InterfaceInfo& info, std::size_t i,
                       std::span<Variant> args) override {
        iface = &info;
        index = i;
        // The copy is taken before replies are applied; in the other order sent would show the
        // reply values instead of what the proxy packed.
        sent.assign(args.begin(), args.end());
        for (auto& [at, value] : replies)
            args[at] = value;
        return result;
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        others.push_back("QueryInterface " + GUIDToString(riid));
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The comma operator logs the call and then returns the fixed count, so the test can see the
    // proxy hands back the channel's count untouched.
    ULONG AddRef() override { return others.push_back("AddRef"), 2; }
    ULONG Release() override { return others.push_back("Release"), 1; }
    HRESULT getTypeInfoCount(UINT* n) override {
        others.push_back("getTypeInfoCount");
        *n = 1;
        return S_OK;
    }
    HRESULT getTypeInfo(UINT i, LCID, ITypeInfo**) override {
        others.push_back("getTypeInfo " + std::to_string(i));
        return DISP_E_BADINDEX;
    }
    // Only the first name is logged with the count, and the first id is always set to 1.
    HRESULT getIDsOfNames(REFIID, const char16_t** names, UINT n, LCID, DISPID* ids) override {
        others.push_back("getIDsOfNames " + BStr(names[0]).toUtf8() + " " + std::to_string(n));
        ids[0] = 1;
        return S_OK;
    }
    HRESULT invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, Variant*, EXCEPINFO*,
                   UINT*) override {
        others.push_back("invoke " + std::to_string(id) + " " + std::to_string(flags) + " " +
                         std::to_string(p->cArgs));
        return S_OK;
    }
};

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // If makeProxy returns null, ASSERT_TRUE ends SetUp and the test body does not run with a
        // null proxy.
        proxyBase = Vellacor_TLB::IQuillboxInfo.makeProxy(&channel);
        ASSERT_TRUE(proxyBase);
        // interfacePointer gives the IQuillbox view that the tests call as an ordinary object.
        proxy = static_cast<IQuillbox*>(proxyBase->interfacePointer());
    }
    FakeChannel channel;
    std::unique_ptr<automation::ProxyBase> proxyBase;
    IQuillbox* proxy = nullptr;
};

TEST_F(ProxyTest, PacksEachMethodsArgumentsAndWritesBackTheOutOnes) {
    const Variant grown(SafeArray::vector(VT_BSTR, 0, 2));
    Variant words(SafeArray::vector(VT_BSTR, 0, 0));
    // Position 1 is the words slot and gets a two-element vector back. The reply at position 0
    // lands on the by-value rack string, so words must equal grown while "ignored" never reaches
    // the caller.
    channel.replies = {{1, grown}, {0, Variant(BStr(u"ignored"))}};
    ASSERT_EQ(proxy->GetWordRack(u"ABC", &words, 1), S_OK);
    EXPECT_EQ(channel.iface, &Vellacor_TLB::IQuillboxInfo);
    // Indices follow declaration order: GetWordRack 0, GetWordSelection 1, IsValidWord 2,
    // GetWordAttached 3.
    EXPECT_EQ(channel.index, 0u);
    // The in/out words slot goes over holding the caller's current empty vector, and the option
    // goes over as a 16-bit integer.
    EXPECT_EQ(channel.sent, (std::vector<Variant>{Variant(BStr(u"ABC")),
                                                  Variant(SafeArray::vector(VT_BSTR, 0, 0)),
                                                  Variant(std::int16_t(1))}));
    EXPECT_EQ(words, grown);

    Variant selection(SafeArray::vector(VT_BSTR, 0, 0));
    channel.replies = {{2, grown}};
    ASSERT_EQ(proxy->GetWordSelection(u"AB", u"?A?", &selection), S_OK);
    EXPECT_EQ(channel.index, 1u);
    EXPECT_EQ(channel.sent, (std::vector<Variant>{Variant(BStr(u"AB")), Variant(BStr(u"?A?")),
                                                  Variant(SafeArray::vector(VT_BSTR, 0, 0))}));
    EXPECT_EQ(selection, grown);

    // An out parameter sends nothing of the caller's value.
    Variant value(BStr(u"old"));
    channel.replies = {{1, Variant(true)}};
    ASSERT_EQ(proxy->IsValidWord(u"WORD", &value), S_OK);
    EXPECT_EQ(channel.index, 2u);
    // The out slot is sent as an empty Variant even though the caller's value holds "old".
    EXPECT_EQ(channel.sent, (std::vector<Variant>{Variant(BStr(u"WORD")), Variant()}));
    EXPECT_EQ(value, Variant(true));

    // A by-value VARIANT goes over and whatever comes back for it stays with the proxy.
    const Variant attached(SafeArray::vector(VT_VARIANT, 0, 1));
    Variant results(SafeArray::vector(VT_VARIANT, 0, 0));
    // The reply at 0 overwrites the by-value attached slot, which the caller's const attached
    // never sees. Even with the channel failing with E_UNEXPECTED, the reply at 3 still reaches
    // results as false.
    channel.replies = {{0, Variant()}, {3, Variant(false)}};
    channel.result = E_UNEXPECTED;
    EXPECT_EQ(proxy->GetWordAttached(attached, u"AB", u"?B", &results), E_UNEXPECTED);
    EXPECT_EQ(channel.index, 3u);
    EXPECT_EQ(channel.sent,
              (std::vector<Variant>{attached, Variant(BStr(u"AB")), Variant(BStr(u"?B")),
                                    Variant(SafeArray::vector(VT_VARIANT, 0, 0))}));
    EXPECT_EQ(results, Variant(false));

    // A null out pointer gives E_POINTER. The empty others log shows that none of the typed calls
    // above went through the IUnknown or IDispatch methods.
    EXPECT_EQ(proxy->IsValidWord(u"WORD", nullptr), E_POINTER);
    EXPECT_TRUE(channel.others.empty());
}

TEST_F(ProxyTest, UnknownAndDispatchGoToTheChannel) {
    void* out = nullptr;
    EXPECT_EQ(proxy->QueryInterface(IID_IQuillbox, &out), E_NOINTERFACE);
    EXPECT_EQ(proxy->AddRef(), 2u);
    EXPECT_EQ(proxy->Release(), 1u);
    UINT n = 0;
    EXPECT_EQ(proxy->GetTypeInfoCount(&n), S_OK);
    EXPECT_EQ(n, 1u);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(proxy->GetTypeInfo(3, 0, &info), DISP_E_BADINDEX);
    const char16_t* name = u"GetWordRack";
    DISPID id = 0;
    EXPECT_EQ(proxy->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 1);
    Variant args[2];
    // Two positional arguments and no named ones, so the channel should log a cArgs of 2.
    DISPPARAMS params{args, nullptr, 2, 0};
    EXPECT_EQ(proxy->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              S_OK);
    // "invoke 3 1 2" is the DISPID, the flags and the argument count as passed at the Invoke call,
    // with flags being DISPATCH_METHOD as given there.
    EXPECT_EQ(channel.others,
              (std::vector<std::string>{"QueryInterface {67543660-C62D-49DF-8F2C-A7E049756136}",
                                        "AddRef", "Release", "getTypeInfoCount", "getTypeInfo 3",
                                        "getIDsOfNames GetWordRack 1", "invoke 3 1 2"}));
    // Index still at its initial 99 shows none of these forwarded calls went through callMethod.
    EXPECT_EQ(channel.index, 99u);
}

// The stub side: InterfaceInfo::invoke calls through the table, checking what it is given.
class Recorder final : public testsupport::StackUnknown<testsupport::NoDispatch<IQuillbox>> {
public:
    // Cleared before each bad case, so it stays empty unless invoke actually reached a method.
    std::string last;
    HRESULT GetWordRack(const BStr& rack, Variant* words, std::int16_t option) override {
        last = "GetWordRack " + rack.toUtf8() + " " + std::to_string(option);
        *words = Variant(std::int32_t(1));
        return S_OK;
    }
    HRESULT GetWordSelection(const BStr&, const BStr&, Variant*) override { return E_FAIL; }
    HRESULT IsValidWord(const BStr& word, Variant* value) override {
        last = "IsValidWord " + word.toUtf8();
        *value = Variant(true);
        // S_FALSE rather than S_OK shows that invoke returns the method's own HRESULT.
        return S_FALSE;
    }
    HRESULT GetWordAttached(const Variant&, const BStr&, const BStr&, Variant*) override {
        return E_FAIL;
    }
};

TEST(InterfaceInfoInvoke, CallsTheTableWithCheckedArguments) {
    Recorder r;
    const auto& info = Vellacor_TLB::IQuillboxInfo;
    IQuillbox* object = &r;
    // Slot 1 is an empty variant for the out words. The option must already be a 16-bit integer,
    // as the "option not coerced" case shows.
    std::vector<Variant> args = {Variant(BStr(u"AB")), Variant(), Variant(std::int16_t(3))};
    ASSERT_EQ(info.invoke(object, 0, args), S_OK);
    EXPECT_EQ(r.last, "GetWordRack AB 3");
    EXPECT_EQ(args[1], Variant(std::int32_t(1)));

    Variant target;
    // An out argument may also arrive as a by-ref variant; invoke then writes through the pointer
    // into target.
    std::vector<Variant> byRef = {Variant(BStr(u"W")), Variant::byRef(&target)};
    EXPECT_EQ(info.invoke(object, 2, byRef), S_FALSE);
    EXPECT_EQ(target, Variant(true));

    struct Case {
        const char* what;
        std::size_t index;
        std::vector<Variant> args;
        HRESULT expected;
    };
    // Each case must fail with its code and never reach Recorder: index 4 is past the four
    // methods, one argument is too few, an int32 option is not converted, an empty rack is not a
    // string, and a by-ref to null is refused.
    const Case bad[] = {
        {"unknown method", 4, {}, DISP_E_MEMBERNOTFOUND},
        {"too few", 0, {Variant(BStr(u"AB"))}, DISP_E_BADPARAMCOUNT},
        {"option not coerced",
         0,
         {Variant(BStr(u"AB")), Variant(), Variant(std::int32_t(3))},
         DISP_E_TYPEMISMATCH},
        {"rack not a string",
         0,
         {Variant(), Variant(), Variant(std::int16_t(3))},
         DISP_E_TYPEMISMATCH},
        {"reference to nothing",
         2,
         {Variant(BStr(u"W")), Variant::byRef(nullptr)},
         DISP_E_TYPEMISMATCH},
    };
    for (const Case& c : bad) {
        r.last.clear();
        // Copied because invoke takes a mutable span and c is const.
        auto a = c.args;
        // hex makes a wrong HRESULT print as readable hex digits rather than a signed number.
        EXPECT_EQ(hex(info.invoke(object, c.index, a)), hex(c.expected)) << c.what;
        EXPECT_EQ(r.last, "") << c.what;
    }
}

} // namespace
