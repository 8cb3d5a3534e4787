/*
 * Stands in for the word server in the window tests. FakeServer::create logs the machine name,
 * reads the clock hook and runs the creation hook, then hands out a FakeQuillbox bound to that
 * server. Every FakeQuillbox call follows the same order: log its arguments, run noteTime and
 * duringCall, return fail() if failCall is set, and otherwise answer from the override or from
 * words and dictionary. Arguments are logged before anything can fail, so failed calls still show
 * up in the logs.
 */
#include "fakequillbox.h"

#include "automation/errorinfo.h"

namespace guitest {

ComPtr<IQuillbox> FakeServer::create(const AnsiString& machine) {
    // The machine is logged before the creation hook, so a creation that throws still shows which
    // machine was asked.
    machines.push_back(machine);
    if (noteTime)
        noteTime();
    if (failCreation)
        failCreation();
    return ComPtr<IQuillbox>(new FakeQuillbox(*this));
}

// This is only reached when failCall holds a value, because each method tests it before calling
// here.
HRESULT FakeServer::fail() {
    if (errorDescription) {
        ComPtr<ICreateErrorInfo> create;
        // If no error object can be made, the call still fails with *failCall, just without a
        // description.
        if (SUCCEEDED(CreateErrorInfo(create.put()))) {
            (void)create->SetGUID(IID_IQuillbox);
            (void)create->SetSource(BStr(u"Vellacor.Quillbox"));
            (void)create->SetDescription(BStr::fromAnsi(*errorDescription));
            (void)SetErrorInfo(0, create.as<IErrorInfo>().get());
        }
    }
    return *failCall;
}

namespace {

// Grows the caller's array by one element per word, as the server does.
void appendWords(Variant& array, const std::vector<AnsiString>& words) {
    for (const AnsiString& word : words) {
        // This raises the upper bound by one and stores the word at the new top index, so existing
        // elements are kept. For example, with a high bound of 0 and words {"A","B"}, A goes to
        // index 1 and B to index 2, and element 0 is left untouched.
        const std::int32_t high = array.arrayHighBound(1) + 1;
        array.arrayRedim(high);
        array.arrayPut({high}, Variant::fromAnsi(word));
    }
}

} // namespace

HRESULT FakeQuillbox::GetWordSelection(const BStr& Arack, const BStr& apattern, Variant* arrWords) {
    // This logs the in/out array as it arrived, before the answer below overwrites it.
    server_.selections.push_back({Arack.toAnsi(), apattern.toAnsi(), Variant(), *arrWords});
    if (server_.noteTime)
        server_.noteTime();
    if (server_.duringCall)
        server_.duringCall();
    if (server_.failCall)
        return server_.fail();
    // The override replaces the caller's array outright, while the default grows the caller's
    // array.
    if (server_.selectionAnswer)
        *arrWords = *server_.selectionAnswer;
    else
        appendWords(*arrWords, server_.words);
    return S_OK;
}

HRESULT FakeQuillbox::GetWordAttached(const Variant& arrAttachedWords, const BStr& Arack,
                                      const BStr& apattern, Variant* arrResults) {
    server_.attached.push_back({Arack.toAnsi(), apattern.toAnsi(), arrAttachedWords, *arrResults});
    if (server_.noteTime)
        server_.noteTime();
    if (server_.duringCall)
        server_.duringCall();
    if (server_.failCall)
        return server_.fail();
    // Unlike the other calls, the default here replaces the caller's array: a boolean false when
    // there are no words, or else a new BSTR array with the words appended.
    if (server_.attachedAnswer) {
        *arrResults = *server_.attachedAnswer;
    } else if (server_.words.empty()) {
        *arrResults = Variant(false);
    } else {
        *arrResults = Variant(SafeArray::vector(VT_BSTR, 0, 0));
        appendWords(*arrResults, server_.words);
    }
    return S_OK;
}

HRESULT FakeQuillbox::GetWordRack(const BStr& Arack, Variant* Avarriant, std::int16_t Anoption) {
    // racks and options are pushed together, so the same index in each refers to the same call.
    server_.racks.push_back(Arack.toAnsi());
    server_.options.push_back(Anoption);
    if (server_.noteTime)
        server_.noteTime();
    if (server_.duringCall)
        server_.duringCall();
    if (server_.failCall)
        return server_.fail();
    if (server_.rackAnswer) {
        *Avarriant = *server_.rackAnswer;
        return S_OK;
    }
    appendWords(*Avarriant, server_.words);
    return S_OK;
}

HRESULT FakeQuillbox::IsValidWord(const BStr& aword, Variant* Value) {
    server_.lookups.push_back(aword.toAnsi());
    if (server_.noteTime)
        server_.noteTime();
    if (server_.duringCall)
        server_.duringCall();
    if (server_.failCall)
        return server_.fail();
    *Value = server_.lookupAnswer ? *server_.lookupAnswer
                                  : Variant(server_.dictionary.count(aword.toAnsi()) > 0);
    return S_OK;
}

} // namespace guitest
