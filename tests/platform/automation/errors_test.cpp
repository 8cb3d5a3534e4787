// The client's error path (OleCheck), the exception classes, the system's texts and the
// thread's error object slot.
#include "automation/errorinfo.h"
#include "automation/exceptions.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Builds an error object through CreateErrorInfo with a fixed GUID. EXPECT failures inside it are
// recorded but do not stop the test.
ComPtr<IErrorInfo> makeErrorInfo(const BStr& description, const BStr& source = {},
                                 const BStr& helpFile = {}, DWORD helpContext = 0) {
    ComPtr<ICreateErrorInfo> create;
    EXPECT_EQ(CreateErrorInfo(create.put()), S_OK);
    EXPECT_EQ(create->SetGUID(GUID{0x67543660, 0xC62D, 0x49DF, {}}), S_OK);
    EXPECT_EQ(create->SetSource(source), S_OK);
    EXPECT_EQ(create->SetDescription(description), S_OK);
    EXPECT_EQ(create->SetHelpFile(helpFile), S_OK);
    EXPECT_EQ(create->SetHelpContext(helpContext), S_OK);
    return create.as<IErrorInfo>();
}

// GetErrorInfo takes the object out of the thread's slot, so this check also leaves the slot
// empty.
bool slotIsEmpty() {
    ComPtr<IErrorInfo> left;
    return GetErrorInfo(0, left.put()) == S_FALSE && !left;
}

TEST(OleCheck, MessageByTheClientsRule) {
    struct Case {
        const char* what;
        HRESULT code;
        std::optional<std::u16string> description; // nullopt: no error object
        std::string message;
    };
    // Only trailing full stops, blanks and control characters are stripped from a description. A
    // system text keeps its own full stop. The description is converted to the ANSI code page: the
    // en dash becomes 0x96 and the check mark becomes a question mark. A code with no system text
    // becomes "OLE error" plus eight upper-case hex digits.
    const Case cases[] = {
        {"description kept as it is", E_UNEXPECTED, u"No word list loaded", "No word list loaded"},
        {"trailing full stops", E_UNEXPECTED, u"Variant is not an array...",
         "Variant is not an array"},
        {"trailing blanks and control characters", E_UNEXPECTED, u"Failed  \t\r\n\x01", "Failed"},
        {"stops and blanks mixed", E_FAIL, u"Mixed . . .\r\n", "Mixed"},
        {"inner stops and leading blanks stay", E_UNEXPECTED, u"  A.B. c!", "  A.B. c!"},
        {"other trailing punctuation stays", E_UNEXPECTED, u"Really?!", "Really?!"},
        {"description in the ANSI code page", E_UNEXPECTED, u"Café – ✓.", "Caf\xe9 \x96 ?"},
        {"empty description: the system's text", E_UNEXPECTED, u"", "Catastrophic failure"},
        {"only stops and blanks: the system's text", E_UNEXPECTED, u" . .", "Catastrophic failure"},
        {"no error object: the system's text", E_UNEXPECTED, std::nullopt, "Catastrophic failure"},
        {"system text with its full stop", RPC_S_SERVER_UNAVAILABLE_HR, std::nullopt,
         "The RPC server is unavailable."},
        {"class not registered", REGDB_E_CLASSNOTREG, std::nullopt, "Class not registered"},
        {"a code without text", hr(0x8004ABCD), std::nullopt, "OLE error 8004ABCD"},
        {"a code without text, empty description", hr(0x800A000D), u"", "OLE error 800A000D"},
        {"lower digits are padded", hr(0x80000001), std::nullopt, "OLE error 80000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The nullopt cases set nothing and depend on the previous case having emptied the slot.
        if (c.description)
            EXPECT_EQ(SetErrorInfo(0, makeErrorInfo(BStr(*c.description)).get()), S_OK);
        try {
            OleCheck(c.code);
            ADD_FAILURE() << "no exception";
        } catch (const EOleException& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.errorCode(), c.code);
            EXPECT_STREQ(e.className(), "EOleException");
        }
        // OleCheck consumes the error object, so every case starts with an empty slot.
        EXPECT_TRUE(slotIsEmpty());
    }
}

TEST(OleCheck, CarriesSourceHelpFileAndHelpContext) {
    // The description's final full stop is dropped, while the source, help file and help context
    // pass through unchanged.
    EXPECT_EQ(
        SetErrorInfo(
            0, makeErrorInfo(u"Word list missing.", u"Vellacor.Quillbox", u"QUARNEL.HLP", 3).get()),
        S_OK);
    try {
        OleCheck(E_UNEXPECTED);
        FAIL() << "no exception";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.message(), "Word list missing");
        EXPECT_EQ(e.source(), "Vellacor.Quillbox");
        EXPECT_EQ(e.helpFile(), "QUARNEL.HLP");
        EXPECT_EQ(e.helpContext(), 3);
    }
    // Without an error object nothing is carried over from before.
    try {
        OleCheck(E_FAIL);
        FAIL() << "no exception";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.message(), "Unspecified error");
        EXPECT_EQ(e.source(), "");
        EXPECT_EQ(e.helpFile(), "");
        EXPECT_EQ(e.helpContext(), 0);
    }
}

TEST(OleCheck, SuccessCodesPassAndLeaveTheSlot) {
    const ComPtr<IErrorInfo> info = makeErrorInfo(u"left over");
    EXPECT_EQ(SetErrorInfo(0, info.get()), S_OK);
    // These codes have the high bit clear, so OleCheck neither throws nor reads the slot.
    for (HRESULT code : {S_OK, S_FALSE, hr(0x00040000), hr(0x7FFFFFFF)})
        EXPECT_NO_THROW(OleCheck(code)) << code;
    ComPtr<IErrorInfo> still;
    // This read also takes the object out, leaving the slot empty for the tests that follow.
    EXPECT_EQ(GetErrorInfo(0, still.put()), S_OK);
    EXPECT_EQ(still.get(), info.get());
}

TEST(Exceptions, SystemErrorTextsAndClassNames) {
    struct Case {
        HRESULT code;
        const char* text;
    };
    const Case cases[] = {
        {E_UNEXPECTED, "Catastrophic failure"},
        {E_NOINTERFACE, "No such interface supported"},
        {REGDB_E_CLASSNOTREG, "Class not registered"},
        {CO_E_SERVER_EXEC_FAILURE, "Server execution failed"},
        {RPC_S_SERVER_UNAVAILABLE_HR, "The RPC server is unavailable."},
        {RPC_S_CALL_FAILED_HR, "The remote procedure call failed."},
        {RPC_E_DISCONNECTED, "The object invoked has disconnected from its clients."},
        {E_ACCESSDENIED, "Access is denied."},
        {DISP_E_BADINDEX, "Invalid index."},
        {DISP_E_UNKNOWNNAME, "Unknown name."},
        {DISP_E_TYPEMISMATCH, "Type mismatch."},
        {CO_E_CLASSSTRING, "Invalid class string"},
        {hr(0x8004ABCD), ""},
        {hr(0x00000002), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(SysErrorMessage(c.code), c.text);
        const EOleSysError e("", c.code);
        // An empty message falls back to the system text. When there is none, it falls back to
        // OleErrorText.
        EXPECT_EQ(e.message(), *c.text ? c.text : OleErrorText(c.code));
    }
    // A lower-case code still prints as upper-case hex digits.
    EXPECT_EQ(OleErrorText(hr(0x8004abcd)), "OLE error 8004ABCD");
    EXPECT_EQ(OleErrorText(0), "OLE error 00000000");
    EXPECT_EQ(EOleSysError("Own text", E_FAIL, 7).message(), "Own text");
    EXPECT_EQ(EOleSysError("Own text", E_FAIL, 7).helpContext(), 7);

    const Exception plain("plain");
    const EVariantError variant("v");
    const EOleRegistrationError registration("Error creating system registry entry");
    const EOleSysError sys("", E_FAIL);
    const EOleException ole("", E_FAIL, "src", "help", 0);
    // className() is called through a base pointer, so each class must report its own name.
    const Exception* all[] = {&plain, &variant, &registration, &sys, &ole};
    const char* names[] = {"Exception", "EVariantError", "EOleRegistrationError", "EOleSysError",
                           "EOleException"};
    for (std::size_t i = 0; i < std::size(all); ++i)
        EXPECT_STREQ(all[i]->className(), names[i]);
    EXPECT_STREQ(registration.what(), "Error creating system registry entry");
    // An empty message with E_FAIL takes the system text for E_FAIL.
    EXPECT_EQ(ole.message(), "Unspecified error");
}

// ---------------------------------------------------------------------------------------------

TEST(ErrorInfo, GetTakesTheObjectOut) {
    // Every earlier test empties the slot, so this test starts from nothing.
    EXPECT_TRUE(slotIsEmpty());
    const ComPtr<IErrorInfo> info =
        makeErrorInfo(u"Description", u"Vellacor.Quillbox", u"file.hlp", 42);
    GUID guid;
    BStr text;
    DWORD context = 0;
    EXPECT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, (GUID{0x67543660, 0xC62D, 0x49DF, {}}));
    EXPECT_EQ(info->GetSource(&text), S_OK);
    EXPECT_EQ(text, BStr(u"Vellacor.Quillbox"));
    EXPECT_EQ(info->GetDescription(&text), S_OK);
    EXPECT_EQ(text, BStr(u"Description"));
    EXPECT_EQ(info->GetHelpFile(&text), S_OK);
    EXPECT_EQ(text, BStr(u"file.hlp"));
    EXPECT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 42u);
    EXPECT_EQ(info->GetSource(nullptr), E_POINTER);

    // The slot holds a reference of its own and hands it over.
    const ULONG held = info->AddRef() - 1;
    info->Release();
    EXPECT_EQ(SetErrorInfo(0, info.get()), S_OK);
    // Storing the object in the slot adds one reference.
    EXPECT_EQ(info->AddRef() - 1, held + 1);
    info->Release();
    IErrorInfo* raw = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &raw), S_OK);
    EXPECT_EQ(raw, info.get());
    // GetErrorInfo hands over the slot's reference, so releasing it brings the count back to what
    // it was before the slot held it.
    EXPECT_EQ(raw->Release(), held);
    // A second read finds nothing: S_FALSE and a null pointer.
    EXPECT_EQ(GetErrorInfo(0, &raw), S_FALSE);
    EXPECT_EQ(raw, nullptr);

    // SetErrorInfo(nullptr) empties the slot; a new object replaces an old one.
    EXPECT_EQ(SetErrorInfo(0, info.get()), S_OK);
    EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
    EXPECT_TRUE(slotIsEmpty());
    const ComPtr<IErrorInfo> second = makeErrorInfo(u"second");
    EXPECT_EQ(SetErrorInfo(0, info.get()), S_OK);
    // The later SetErrorInfo replaces the earlier object, so only the second one is read back.
    EXPECT_EQ(SetErrorInfo(0, second.get()), S_OK);
    ComPtr<IErrorInfo> got;
    EXPECT_EQ(GetErrorInfo(0, got.put()), S_OK);
    EXPECT_EQ(got.get(), second.get());

    EXPECT_EQ(GetErrorInfo(0, nullptr), E_POINTER);
    EXPECT_EQ(CreateErrorInfo(nullptr), E_POINTER);
}

TEST(ErrorInfo, TheSlotIsPerThread) {
    const ComPtr<IErrorInfo> mine = makeErrorInfo(u"main thread");
    EXPECT_EQ(SetErrorInfo(0, mine.get()), S_OK);
    std::thread other([] {
        // A new thread starts with its own empty slot, even though the main thread's slot is set.
        EXPECT_TRUE(slotIsEmpty());
        EXPECT_EQ(SetErrorInfo(0, makeErrorInfo(u"other thread").get()), S_OK);
        try {
            OleCheck(E_UNEXPECTED);
        } catch (const EOleException& e) {
            EXPECT_EQ(e.message(), "other thread");
        }
        // Left set when the thread ends: its slot goes with it.
        EXPECT_EQ(SetErrorInfo(0, makeErrorInfo(u"dropped").get()), S_OK);
    });
    other.join();
    ComPtr<IErrorInfo> got;
    EXPECT_EQ(GetErrorInfo(0, got.put()), S_OK);
    // Whatever the other thread did, the main thread's object is still in its own slot.
    EXPECT_EQ(got.get(), mine.get());
}

} // namespace
