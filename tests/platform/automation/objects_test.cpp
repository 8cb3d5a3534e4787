// GUID text forms, QueryInterface of ComObject and the reference counting of ComPtr.
#include "automation/comobject.h"
#include "automation/exceptions.h"
#include "testsupport/stubs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Reference GUID that every parser call below must map back to; since it is constexpr, makeGuid
// parses its text at compile time.
constexpr GUID kClsid = makeGuid("{262898CA-5498-43E5-B4D6-18AE39EEADDF}");

TEST(Guid, TextForms) {
    // Output is upper-case hex inside braces, and GUID_NULL still prints all 32 zero digits, so
    // both results are 38 characters long.
    EXPECT_EQ(GUIDToString(kClsid), "{262898CA-5498-43E5-B4D6-18AE39EEADDF}");
    EXPECT_EQ(GUIDToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
    const GUID fields = makeGuid("{00112233-4455-6677-8899-AABBCCDDEEFF}");
    // The first three groups are read as numbers into Data1, Data2 and Data3, while the last two
    // groups fill Data4 byte by byte in text order, 0x88 first and 0xFF last.
    EXPECT_EQ(fields.Data1, 0x00112233u);
    EXPECT_EQ(fields.Data2, 0x4455);
    EXPECT_EQ(fields.Data3, 0x6677);
    EXPECT_EQ(fields.Data4,
              (std::array<std::uint8_t, 8>{0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));

    // Hex digits in either case or mixed case, and the 36-character body without braces, must all
    // be accepted.
    for (const char* accepted :
         {"{262898CA-5498-43E5-B4D6-18AE39EEADDF}", "{262898ca-5498-43e5-b4d6-18ae39eeaddf}",
          "{262898cA-5498-43e5-B4d6-18AE39eeADDF}", "262898CA-5498-43E5-B4D6-18AE39EEADDF"}) {
        EXPECT_EQ(StringToGUIDOpt(accepted), kClsid) << accepted;
        // The throwing parser and the optional-returning one must agree on each accepted text.
        EXPECT_EQ(StringToGUID(accepted), kClsid) << accepted;
    }
}

TEST(Guid, MalformedTexts) {
    const std::string good = "{262898CA-5498-43E5-B4D6-18AE39EEADDF}";
    std::vector<std::string> bad = {
        "",
        "{}",
        "{262898CA-5498-43E5-B4D6-18AE39EEADDF",   // no closing brace
        "262898CA-5498-43E5-B4D6-18AE39EEADDF}",   // no opening brace
        "(262898CA-5498-43E5-B4D6-18AE39EEADDF)",  // other brackets
        "{262898CA-5498-43E5-B4D6-18AE39EEADD}",   // a digit short
        "{262898CA-5498-43E5-B4D6-18AE39EEADDF0}", // a digit more
        "{262898CA+5498-43E5-B4D6-18AE39EEADDF}",  // wrong separator
        "{262898CA-549843E5-B4D6-18AE39EEADDF-}",  // separator moved
        "{G62898CA-5498-43E5-B4D6-18AE39EEADDF}",  // not a hex digit
        "{262898CA-5498-43E5-B4D6-18AE39EEADD }",
        "{ 262898CA-5498-43E5-B4D6-18AE39EEADDF}",
        "Vellacor.Quillbox",
    };
    // Extra separators inside the digits, with and without braces.
    for (std::string text : {good, good.substr(1, 36)}) {
        // o skips the opening brace so the same offsets work on both forms. In the 36-character
        // body, offsets 2 and 5 lie inside the first 8-digit group and 30 and 33 inside the last
        // 12-digit group, which starts at 24. Overwriting digits keeps the length right, so only
        // where the separators sit can cause rejection; the body then begins "26-89-CA-5498".
        const std::size_t o = text[0] == '{' ? 1 : 0;
        text[o + 2] = '-';
        text[o + 5] = '-';
        // The first push has extra separators in one group and the second in two, so four texts
        // are added in all.
        bad.push_back(text);
        text[o + 30] = '-';
        text[o + 33] = '-';
        bad.push_back(text);
    }
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        // Exactly the text's bytes on the heap, so a read past its end is caught.
        const std::vector<char> exact(text.begin(), text.end());
        // The string_view over the vector carries no terminating NUL for the parser to rely on.
        EXPECT_EQ(StringToGUIDOpt(std::string_view(exact.data(), exact.size())), std::nullopt);
        // Only EOleSysError is caught: any other exception escapes and fails the test, and a
        // normal return reaches ADD_FAILURE.
        try {
            (void)StringToGUID(std::string_view(exact.data(), exact.size()));
            ADD_FAILURE() << "no exception";
        } catch (const EOleSysError& e) {
            EXPECT_EQ(e.errorCode(), CO_E_CLASSSTRING);
            EXPECT_EQ(e.message(), "Invalid class string");
        }
    }
}

// ---------------------------------------------------------------------------------------------

constexpr IID IID_IFinder = makeGuid("{67543660-C62D-49DF-8F2C-A7E049756136}");
constexpr IID IID_IOther = makeGuid("{11111111-2222-3333-4444-555555555555}");

// Because IFinder derives from IDispatch, queries for IID_IDispatch and IID_IUnknown must succeed
// as well as for IID_IFinder.
class IFinder : public IDispatch { // dual
public:
    static constexpr const IID& iid = IID_IFinder;
    virtual HRESULT Find(const BStr& word, Variant* found) = 0;
};

class IOther : public IUnknown {
public:
    static constexpr const IID& iid = IID_IOther;
};

class Finder final
    : public testsupport::NoDispatch<automation::ComObject<IFinder, ISupportErrorInfo>> {
public:
    // destroyed points at a flag owned by the test, so the flag must outlive the object; the
    // destructor sets it, letting a test see the moment the last Release deletes the object.
    explicit Finder(bool* destroyed) : destroyed_(destroyed) {}
    ~Finder() override { *destroyed_ = true; }

    // The comma expression stores Variant(true) in found and then yields S_OK; the word is
    // ignored.
    HRESULT Find(const BStr&, Variant* found) override { return *found = Variant(true), S_OK; }
    // Reports error-info support for IID_IFinder alone and S_FALSE for every other id.
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return iid == IID_IFinder ? S_OK : S_FALSE;
    }

private:
    bool* destroyed_;
};

// out starts as a non-null sentinel, so a failed QueryInterface has to write nullptr into it
// visibly rather than leave it untouched.
template <class T> T* query(IUnknown* object, REFIID iid, HRESULT* result) {
    void* out = reinterpret_cast<void*>(std::uintptr_t(0xBAD));
    *result = object->QueryInterface(iid, &out);
    return static_cast<T*>(out);
}

TEST(ComObject, QueryInterface) {
    bool destroyed = false;
    ComPtr<IFinder> finder(new Finder(&destroyed));
    Finder* object = static_cast<Finder*>(finder.get());
    EXPECT_EQ(object->refCount(), 1u);

    HRESULT r;
    IUnknown* unknown = query<IUnknown>(finder.get(), IID_IUnknown, &r);
    EXPECT_EQ(r, S_OK);
    IFinder* asFinder = query<IFinder>(finder.get(), IID_IFinder, &r);
    EXPECT_EQ(r, S_OK);
    EXPECT_EQ(asFinder, finder.get());
    IDispatch* dispatch = query<IDispatch>(finder.get(), IID_IDispatch, &r);
    EXPECT_EQ(r, S_OK);
    EXPECT_EQ(dispatch, static_cast<IDispatch*>(finder.get()));
    ISupportErrorInfo* support = query<ISupportErrorInfo>(finder.get(), IID_ISupportErrorInfo, &r);
    EXPECT_EQ(r, S_OK);
    EXPECT_EQ(support, static_cast<ISupportErrorInfo*>(object));
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IFinder), S_OK);
    // Identity: IUnknown is the same pointer whichever interface is asked.
    IUnknown* unknownAgain = query<IUnknown>(support, IID_IUnknown, &r);
    EXPECT_EQ(unknownAgain, unknown);
    IFinder* backToFinder = query<IFinder>(support, IID_IFinder, &r);
    EXPECT_EQ(backToFinder, finder.get());
    // Six successful queries, each adding one reference: 1 + 6 = 7.
    EXPECT_EQ(object->refCount(), 7u);

    // Each unsupported id, IID_NULL included, must give E_NOINTERFACE, null the out pointer and
    // add no reference.
    for (const IID& missing : {IID_IOther, IID_IClassFactory, IID_IErrorInfo, IID_NULL}) {
        EXPECT_EQ(query<IUnknown>(finder.get(), missing, &r), nullptr);
        EXPECT_EQ(r, E_NOINTERFACE);
    }
    // A null out pointer is refused with E_POINTER, and the count below shows that no reference
    // was added.
    EXPECT_EQ(finder->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(object->refCount(), 7u);

    // Releases exactly the six references the queries took, leaving only the one finder holds.
    for (IUnknown* p :
         {unknown, static_cast<IUnknown*>(asFinder), static_cast<IUnknown*>(dispatch),
          static_cast<IUnknown*>(support), unknownAgain, static_cast<IUnknown*>(backToFinder)})
        p->Release();
    EXPECT_EQ(object->refCount(), 1u);
    EXPECT_FALSE(destroyed);
    // reset drops the last reference, so the object deletes itself.
    finder.reset();
    EXPECT_TRUE(destroyed);
}

TEST(ComPtr, OwnsOneReference) {
    bool destroyed = false;
    Finder* object = new Finder(&destroyed);
    {
        ComPtr<IFinder> a(object); // takes a reference
        // The count rising from 0 to 1 here shows that constructing a ComPtr from a raw pointer
        // calls AddRef.
        EXPECT_EQ(object->refCount(), 1u);
        {
            ComPtr<IFinder> copy = a;
            EXPECT_EQ(object->refCount(), 2u);
            ComPtr<IFinder> moved = std::move(copy);
            // A move transfers the reference: the count stays 2 and the source becomes empty.
            EXPECT_EQ(object->refCount(), 2u);
            EXPECT_FALSE(copy);
            // The converting copy to the base interface adds a reference: 3.
            ComPtr<IDispatch> base = moved; // converting copy
            EXPECT_EQ(object->refCount(), 3u);
            // as() queries the object; success adds a reference (4), while failure yields an empty
            // pointer and adds none.
            ComPtr<ISupportErrorInfo> other = a.as<ISupportErrorInfo>();
            EXPECT_TRUE(other);
            EXPECT_EQ(object->refCount(), 4u);
            EXPECT_FALSE(a.as<IOther>());
            EXPECT_EQ(object->refCount(), 4u);
            // moved already held the same object, so the release and the AddRef cancel out and the
            // count stays 4.
            moved = a; // assignment releases the old, takes the new
            EXPECT_EQ(object->refCount(), 4u);
            // Assigning nullptr releases the reference moved held: 3.
            moved = nullptr;
            EXPECT_EQ(object->refCount(), 3u);
        }
        // Leaving the scope releases base and other, while copy and moved are empty: 3 → 1.
        EXPECT_EQ(object->refCount(), 1u);

        // attach takes over a reference; detach gives it back.
        object->AddRef();
        // attach adopts the AddRef above without adding its own, giving 2 rather than 3; detach
        // hands it back unchanged, and raw->Release returns the count to 1.
        ComPtr<IFinder> attached = ComPtr<IFinder>::attach(object);
        EXPECT_EQ(object->refCount(), 2u);
        IFinder* raw = attached.detach();
        EXPECT_FALSE(attached);
        EXPECT_EQ(object->refCount(), 2u);
        raw->Release();

        // put() releases what it held before it is filled.
        ComPtr<IFinder> out(object);
        EXPECT_EQ(object->refCount(), 2u);
        // putVoid first releases out's reference (2 → 1), then QueryInterface fills it with a new
        // one (1 → 2), so no reference leaks.
        EXPECT_EQ(a->QueryInterface(IID_IFinder, out.putVoid()), S_OK);
        EXPECT_EQ(object->refCount(), 2u);
        Variant found;
        EXPECT_EQ(out->Find(u"WORD", &found), S_OK);
        EXPECT_EQ(found, Variant(true));
        ComPtr<IFinder>& same = a;
        a = same; // self-assignment keeps the object alive
        EXPECT_EQ(object->refCount(), 2u);
        EXPECT_FALSE(destroyed);
    }
    // Closing the scope releases a and out, 2 → 0, so the object is deleted.
    EXPECT_TRUE(destroyed);
    // as() on an empty ComPtr yields an empty result rather than calling through a null pointer.
    EXPECT_FALSE(ComPtr<IFinder>().as<IDispatch>());
}

} // namespace
