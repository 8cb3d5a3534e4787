/*
 * Drives IQuillbox through the IDispatch that DispatchFromTypeInfo builds from the type library
 * carried in this test executable. Quillbox records each call's method name and arguments, and the
 * VARIANT* it got. It then writes a fixed value through that pointer and returns a chosen HRESULT,
 * so a test sees both what the dispatcher passed and what the caller got back. Call packs its
 * vectors into DISPPARAMS, with the arguments held last-first as Invoke expects, and keeps the
 * result, EXCEPINFO and argErr for checking. The fixture rebuilds the type info, the object and
 * the IDispatch for every test, so no recorded state carries over.
 */
#include "testsupport.h"

#include "Vellacor_TLB.h"
#include "automation/comobject.h"
#include "automation/errorinfo.h"
#include "automation/oleauto.h"

#include <gtest/gtest.h>

using namespace typelibtest;

namespace {

// Loads the library from the running executable and returns IQuillbox's type info, or an empty
// pointer on failure. EXPECT is used because gtest's ASSERT macros work only in functions
// returning void; SetUp asserts the result instead.
ComPtr<ITypeInfo> quillboxTypeInfo() {
    // This test program links the server binding, so its own file carries the library.
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadTypeLib("/proc/self/exe", lib.put()), S_OK);
    ComPtr<ITypeInfo> info;
    if (lib)
        EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_IQuillbox, info.put()), S_OK);
    return info;
}

// Records what reaches each method of the table; a failing result is set with an error object.
class Quillbox final : public automation::ComObject<automation::DispatchFromTypeInfo<IQuillbox>> {
public:
    // The type info given here drives every IDispatch call: name lookup, argument counts, coercion
    // and member ids.
    explicit Quillbox(ComPtr<ITypeInfo> info) { setDispatchTypeInfo(std::move(info)); }

    // Name of the last method reached; tests clear it to prove a refused call never got there.
    std::string method;
    std::vector<Variant> seen; // every argument as the method received it
    Variant* ref = nullptr;    // the VARIANT* that the method received
    // Stored through the VARIANT* parameter on every call, so the caller can see whether its own
    // variant was written.
    Variant write = Variant(BStr(u"written"));
    // Returned by every method; a failing value makes Invoke report an exception.
    HRESULT result = S_OK;

    HRESULT GetWordRack(const BStr& Arack, Variant* Avarriant, std::int16_t Anoption) override {
        return record("GetWordRack", {Arack, *Avarriant, Anoption}, Avarriant);
    }
    HRESULT GetWordSelection(const BStr& Arack, const BStr& apattern, Variant* arrWords) override {
        return record("GetWordSelection", {Arack, apattern, *arrWords}, arrWords);
    }
    HRESULT IsValidWord(const BStr& aword, Variant* Value) override {
        return record("IsValidWord", {aword, *Value}, Value);
    }
    HRESULT GetWordAttached(const Variant& arrAttachedWords, const BStr& Arack,
                            const BStr& apattern, Variant* arrResults) override {
        return record("GetWordAttached", {arrAttachedWords, Arack, apattern, *arrResults},
                      arrResults);
    }

private:
    // Copies the arguments before writing through r, so seen holds the in/out value as it came in,
    // not the written one.
    HRESULT record(const char* name, std::vector<Variant> args, Variant* r) {
        method = name;
        seen = std::move(args);
        ref = r;
        *r = write;
        return result;
    }
};

// Builds a DISPPARAMS over its own vectors, so args and named must stay unchanged in size while an
// invoke runs.
struct Call {
    std::vector<Variant> args; // in reverse order, as DISPPARAMS holds them
    std::vector<DISPID> named;
    // Starts at a value no case uses, so a check of argErr shows that Invoke set it.
    UINT argErr = 999;
    EXCEPINFO excep;
    // Starts as a non-empty integer, so a test can see that Invoke replaced it.
    Variant result = Variant(std::int32_t(55));
    // Sends riid IID_NULL, the only interface id this Invoke accepts. It points the result,
    // EXCEPINFO and argErr outputs at this Call's fields.
    HRESULT invoke(IDispatch* d, DISPID id, WORD flags = DISPATCH_METHOD) {
        DISPPARAMS p;
        p.rgvarg = args.data();
        p.cArgs = static_cast<UINT>(args.size());
        p.rgdispidNamedArgs = named.data();
        p.cNamedArgs = static_cast<UINT>(named.size());
        return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &p, &result, &excep, &argErr);
    }
};

class DispatchTest : public ::testing::Test {
protected:
    // Each test gets a fresh object built on a fresh type info. The object is reached only through
    // IDispatch, so every call goes through the dispatcher.
    void SetUp() override {
        info = quillboxTypeInfo();
        ASSERT_TRUE(info);
        object = ComPtr<Quillbox>(new Quillbox(info));
        dispatch = object.as<IDispatch>();
        ASSERT_TRUE(dispatch);
    }
    ComPtr<ITypeInfo> info;
    ComPtr<Quillbox> object;
    ComPtr<IDispatch> dispatch;
};

// DISPIDs follow the library: GetWordRack 1, GetWordSelection 2, IsValidWord 3, GetWordAttached 4.
// A parameter name maps to its zero-based position in its own method, so Avarriant gives 1. Names
// after the first are looked up only in that method, which is why Value (an IsValidWord parameter)
// is unknown for GetWordRack while the other slots are still filled.
TEST_F(DispatchTest, NamesMapToDispidsAndParameterPositions) {
    struct Case {
        std::vector<const char16_t*> names;
        HRESULT expected;
        std::vector<DISPID> ids;
    };
    const Case cases[] = {
        {{u"GetWordRack"}, S_OK, {1}},
        {{u"getwordrack", u"AVARRIANT", u"anoption", u"Arack"}, S_OK, {1, 1, 2, 0}},
        {{u"GetWordAttached", u"arrResults"}, S_OK, {4, 3}},
        {{u"IsValidWord", u"Value"}, S_OK, {3, 1}},
        {{u"GetWordRack", u"Avariant"}, DISP_E_UNKNOWNNAME, {1, DISPID_UNKNOWN}},
        {{u"GetWordRack", u"Value", u"Anoption"}, DISP_E_UNKNOWNNAME, {1, DISPID_UNKNOWN, 2}},
        {{u"GetWordRacks", u"Arack"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
        {{u"QueryInterface"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        // Only ASCII letters fold.
        {{u"GetWordR\u00C5ck"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
    };
    for (const Case& c : cases) {
        // Filled with a marker so that every slot, the unknown ones included, is shown to be
        // written.
        std::vector<DISPID> ids(c.names.size(), 12345);
        // Copied because GetIDsOfNames takes a non-const array of names.
        auto names = c.names;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names.data(), UINT(names.size()),
                                          LOCALE_USER_DEFAULT, ids.data()),
                  c.expected);
        EXPECT_EQ(ids, c.ids);
    }
    const char16_t* name = u"GetWordRack";
    DISPID id = 0;
    // A riid other than IID_NULL is refused before any name is looked up.
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_IDispatch, &name, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
}

// One type info is served, and it is the same object given to the constructor. Any other index is
// refused and leaves got empty.
TEST_F(DispatchTest, AnswersItsTypeInformation) {
    UINT count = 0;
    ASSERT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> got;
    ASSERT_EQ(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, got.put()), S_OK);
    EXPECT_EQ(got.get(), info.get());
    EXPECT_EQ(dispatch->GetTypeInfo(1, LOCALE_USER_DEFAULT, got.put()), DISP_E_BADINDEX);
    EXPECT_FALSE(got);
}

// DISPPARAMS holds arguments last-first, so args[0] is Anoption, args[1] Avarriant and args[2]
// Arack. Each value is changed to its parameter's declared type before the method runs: int32 42
// becomes the string "42" and int32 -3 the 16-bit -3.
TEST_F(DispatchTest, ArgumentsAreCoercedToTheDeclaredTypes) {
    Variant words(SafeArray::vector(VT_BSTR, 0, 0));
    Call call;
    // Anoption, Avarriant, Arack: an integer rack and a 32-bit option.
    call.args = {Variant(std::int32_t(-3)), Variant::byRef(&words), Variant(std::int32_t(42))};
    ASSERT_EQ(call.invoke(dispatch.get(), 1), S_OK);
    EXPECT_EQ(object->method, "GetWordRack");
    ASSERT_EQ(object->seen.size(), 3u);
    EXPECT_EQ(object->seen[0], Variant(BStr(u"42")));
    EXPECT_EQ(object->seen[2], Variant(std::int16_t(-3)));
    // The methods' result is the HRESULT alone, so the result slot comes back empty.
    EXPECT_TRUE(call.result.isEmpty());

    // Blanks around the digits are accepted, giving 7.
    call.args[0] = Variant(BStr(u" 7 "));
    ASSERT_EQ(call.invoke(dispatch.get(), 1), S_OK);
    EXPECT_EQ(object->seen[2], Variant(std::int16_t(7)));
    // true becomes -1, the value VARIANT_TRUE holds.
    call.args[0] = Variant(true);
    ASSERT_EQ(call.invoke(dispatch.get(), 1), S_OK);
    EXPECT_EQ(object->seen[2], Variant(std::int16_t(-1)));

    struct Case {
        const char* what;
        std::size_t at;
        Variant value;
        HRESULT expected;
    };
    // A 16-bit parameter takes -32768 to 32767, so 32768 and -32769 overflow.
    const Case failures[] = {
        {"option above 16 bits", 0, Variant(std::int32_t(32768)), DISP_E_OVERFLOW},
        {"option below 16 bits", 0, Variant(std::int32_t(-32769)), DISP_E_OVERFLOW},
        {"option text", 0, Variant(BStr(u"seven")), DISP_E_TYPEMISMATCH},
        {"option array", 0, Variant(SafeArray::vector(VT_BSTR, 0, 0)), DISP_E_TYPEMISMATCH},
        {"rack array", 2, Variant(SafeArray::vector(VT_BSTR, 0, 0)), DISP_E_TYPEMISMATCH},
        {"rack null", 2, Variant::null(), DISP_E_TYPEMISMATCH},
        {"by-reference to nothing", 1, Variant::byRef(nullptr), DISP_E_TYPEMISMATCH},
    };
    // argErr must name the failing argument by its index in rgvarg, which is f.at, and the method
    // must not run.
    for (const Case& f : failures) {
        Call bad;
        bad.args = {Variant(std::int16_t(0)), Variant::byRef(&words), Variant(BStr(u"AB"))};
        bad.args[f.at] = f.value;
        object->method.clear();
        EXPECT_EQ(hex(bad.invoke(dispatch.get(), 1)), hex(f.expected)) << f.what;
        EXPECT_EQ(bad.argErr, f.at) << f.what;
        EXPECT_EQ(object->method, "") << f.what;
    }
}

// A VARIANT* parameter receives the caller's own variant when the argument is VT_BYREF|VT_VARIANT,
// so the method's write lands there.
TEST_F(DispatchTest, VariantPointersReachTheMethodByReferenceOrAsACopy) {
    Variant mine(SafeArray::vector(VT_BSTR, 0, 3));
    Call call;
    call.args = {Variant(std::int16_t(0)), Variant::byRef(&mine), Variant(BStr(u"AB"))};
    ASSERT_EQ(call.invoke(dispatch.get(), 1), S_OK);
    EXPECT_EQ(object->ref, &mine);
    EXPECT_EQ(mine, Variant(BStr(u"written")));

    // A value for a VARIANT* parameter: the method changes a copy, the caller's stays.
    const Variant array(SafeArray::vector(VT_BSTR, 0, 3));
    call.args[1] = array;
    ASSERT_EQ(call.invoke(dispatch.get(), 1), S_OK);
    EXPECT_EQ(object->seen[1], array);
    EXPECT_EQ(call.args[1], array);

    // A by-value VARIANT parameter gets the value that a by-reference argument refers to.
    Variant attached(SafeArray::vector(VT_VARIANT, 0, 1));
    Variant results;
    Call attachedCall;
    // Last-first again: arrResults, apattern, Arack, then arrAttachedWords, which is passed by
    // reference although it is declared by value.
    attachedCall.args = {Variant::byRef(&results), Variant(BStr(u"?A")), Variant(BStr(u"AB")),
                         Variant::byRef(&attached)};
    ASSERT_EQ(attachedCall.invoke(dispatch.get(), 4), S_OK);
    EXPECT_EQ(object->method, "GetWordAttached");
    EXPECT_EQ(object->seen[0], attached);
    EXPECT_EQ(results, Variant(BStr(u"written")));
    // Dereferencing for the by-value parameter leaves the caller's variant as it was.
    EXPECT_EQ(attached, Variant(SafeArray::vector(VT_VARIANT, 0, 1)));

    // The out parameter of IsValidWord.
    Variant value(std::int32_t(9));
    Call valid;
    valid.args = {Variant::byRef(&value), Variant(BStr(u"WORD"))};
    // Value is an out parameter only, so the old 9 is simply replaced.
    object->write = Variant(true);
    ASSERT_EQ(valid.invoke(dispatch.get(), 3), S_OK);
    EXPECT_EQ(value, Variant(true));
}

// Named arguments fill the first cNamedArgs slots of rgvarg, with rgdispidNamedArgs[i] giving the
// parameter of rgvarg[i]. The remaining slots are positional, last-first, and fill the parameters
// from position 0. Here args[0] goes to Anoption (2), then args[2] to Arack and args[1] to
// Avarriant.
TEST_F(DispatchTest, NamedArgumentsGoToTheirParameters) {
    Variant words;
    Call call;
    // Anoption named first, then Arack and Avarriant by position.
    call.args = {Variant(std::int16_t(4)), Variant::byRef(&words), Variant(BStr(u"XY"))};
    call.named = {2};
    ASSERT_EQ(call.invoke(dispatch.get(), 1), S_OK);
    EXPECT_EQ(object->seen[0], Variant(BStr(u"XY")));
    EXPECT_EQ(object->seen[2], Variant(std::int16_t(4)));

    // All three by name, in another order.
    call.args = {Variant::byRef(&words), Variant(std::int16_t(1)), Variant(BStr(u"QQ"))};
    // args[0] goes to Avarriant, args[1] to Anoption, args[2] to Arack.
    call.named = {1, 2, 0};
    ASSERT_EQ(call.invoke(dispatch.get(), 1), S_OK);
    EXPECT_EQ(object->seen[0], Variant(BStr(u"QQ")));
    EXPECT_EQ(object->seen[2], Variant(std::int16_t(1)));
    EXPECT_EQ(object->ref, &words);

    // 3 and -1 are not parameters of GetWordRack, 0 collides with Arack filled by the single
    // positional argument, and {2, 2} names one parameter twice. argErr is the index of the
    // refused named entry, for example 1 for the second 2.
    for (const std::vector<DISPID>& bad :
         {std::vector<DISPID>{3}, {-1}, {0} /* taken by position */, {2, 2}}) {
        Call c;
        c.args = {Variant(std::int16_t(4)), Variant::byRef(&words), Variant(BStr(u"XY"))};
        c.named = bad;
        EXPECT_EQ(c.invoke(dispatch.get(), 1), DISP_E_PARAMNOTFOUND);
        EXPECT_EQ(c.argErr, bad.size() - 1);
    }
}

// Counts, member ids and invoke flags are checked against the type info before the method runs.
// GetWordRack and GetWordSelection each take exactly three arguments, dispid 5 does not exist, and
// there is no property to put.
TEST_F(DispatchTest, WrongCallsAreRefusedBeforeTheMethod) {
    Variant words;
    struct Case {
        const char* what;
        DISPID id;
        WORD flags;
        std::size_t argCount;
        HRESULT expected;
    };
    const Case cases[] = {
        {"too few", 1, DISPATCH_METHOD, 2, DISP_E_BADPARAMCOUNT},
        {"too many", 1, DISPATCH_METHOD, 4, DISP_E_BADPARAMCOUNT},
        {"none", 2, DISPATCH_METHOD, 0, DISP_E_BADPARAMCOUNT},
        {"unknown dispid", 5, DISPATCH_METHOD, 3, DISP_E_MEMBERNOTFOUND},
        {"property put", 1, DISPATCH_PROPERTYPUT, 3, DISP_E_MEMBERNOTFOUND},
    };
    for (const Case& c : cases) {
        Call call;
        // The contents don't matter, because the count or member is refused first.
        for (std::size_t k = 0; k < c.argCount; ++k)
            call.args.push_back(Variant::byRef(&words));
        object->method.clear();
        EXPECT_EQ(hex(call.invoke(dispatch.get(), c.id, c.flags)), hex(c.expected)) << c.what;
        EXPECT_EQ(object->method, "") << c.what;
    }
    // A caller that asks for a method and a property get alike is served.
    Call both;
    both.args = {Variant(std::int16_t(0)), Variant::byRef(&words), Variant(BStr(u"AB"))};
    // A method may also be called with DISPATCH_PROPERTYGET set.
    EXPECT_EQ(both.invoke(dispatch.get(), 1, DISPATCH_METHOD | DISPATCH_PROPERTYGET), S_OK);

    DISPPARAMS params;
    EXPECT_EQ(
        dispatch->Invoke(1, IID_IDispatch, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
        DISP_E_UNKNOWNINTERFACE);
    // A null DISPPARAMS is refused with E_INVALIDARG.
    EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              E_INVALIDARG);
}

// The error object is set on the thread before the call. When the method returns a failure, Invoke
// returns DISP_E_EXCEPTION and copies the object's source, description, help file and help context
// into EXCEPINFO, with scode holding the method's HRESULT.
TEST_F(DispatchTest, AFailingMethodGivesAnExceptionWithTheErrorObject) {
    {
        ComPtr<ICreateErrorInfo> create;
        ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
        (void)create->SetGUID(IID_IQuillbox);
        (void)create->SetSource(u"Vellacor.Quillbox");
        (void)create->SetDescription(u"Variant is not an array");
        (void)create->SetHelpFile(u"help.hlp");
        (void)create->SetHelpContext(17);
        ASSERT_EQ(SetErrorInfo(0, create.as<IErrorInfo>().get()), S_OK);
    }
    object->result = E_UNEXPECTED;
    Call call;
    call.args = {Variant(BStr(u"WORD"))};
    Variant value;
    // Inserted at the front so that, last-first, the order is Value then aword.
    call.args.insert(call.args.begin(), Variant::byRef(&value));
    EXPECT_EQ(call.invoke(dispatch.get(), 3), DISP_E_EXCEPTION);
    EXPECT_EQ(call.excep.scode, E_UNEXPECTED);
    EXPECT_EQ(call.excep.bstrSource, BStr(u"Vellacor.Quillbox"));
    EXPECT_EQ(call.excep.bstrDescription, BStr(u"Variant is not an array"));
    EXPECT_EQ(call.excep.bstrHelpFile, BStr(u"help.hlp"));
    EXPECT_EQ(call.excep.dwHelpContext, 17u);
    ComPtr<IErrorInfo> left;
    // The error object was taken off the thread, so none is left for the next call.
    EXPECT_EQ(GetErrorInfo(0, left.put()), S_FALSE);

    // Without an error object the exception carries the code alone.
    object->result = hr(0x80070002);
    Call plain;
    plain.args = call.args;
    // A stale description that comes back empty shows that fields not set from an error object are
    // cleared rather than kept.
    plain.excep.bstrDescription = BStr(u"stale");
    EXPECT_EQ(plain.invoke(dispatch.get(), 3), DISP_E_EXCEPTION);
    EXPECT_EQ(plain.excep.scode, hr(0x80070002));
    EXPECT_TRUE(plain.excep.bstrDescription.empty());
    EXPECT_TRUE(plain.excep.bstrSource.empty());
}

// Member lookup and invocation through the coclass's own ITypeInfo find nothing, since the
// functions belong to the interface, not the coclass.
TEST(TypeInfoDispatch, TheCoclassHasNoMembers) {
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadTypeLib("/proc/self/exe", lib.put()), S_OK);
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(CLASS_Quillbox, coclass.put()), S_OK);
    const char16_t* name = u"GetWordRack";
    DISPID id = 0;
    EXPECT_EQ(coclass->GetIDsOfNames(&name, 1, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    DISPPARAMS params;
    int dummy = 0;
    EXPECT_EQ(coclass->Invoke(&dummy, 1, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
}

} // namespace
