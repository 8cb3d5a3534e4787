#include "fakequillbox.h"

#include "automation/errorinfo.h"

namespace guitest {

ComPtr<IQuillbox> FakeServer::create(const AnsiString& machine) {
    machines.push_back(machine);
    if (failCreation)
        failCreation();
    return ComPtr<IQuillbox>(new FakeQuillbox(*this));
}

HRESULT FakeServer::fail() {
    if (errorDescription) {
        ComPtr<ICreateErrorInfo> create;
        if (SUCCEEDED(CreateErrorInfo(create.put()))) {
            (void)create->SetGUID(IID_IQuillbox);
            (void)create->SetSource(BStr(u"Vellacor.Quillbox"));
            (void)create->SetDescription(BStr::fromAnsi(*errorDescription));
            (void)SetErrorInfo(0, create.as<IErrorInfo>().get());
        }
    }
    return *failCall;
}

HRESULT FakeQuillbox::GetWordRack(const BStr& Arack, Variant* Avarriant, std::int16_t Anoption) {
    server_.racks.push_back(Arack.toAnsi());
    server_.options.push_back(Anoption);
    if (server_.duringCall)
        server_.duringCall();
    if (server_.failCall)
        return server_.fail();
    if (server_.rackAnswer) {
        *Avarriant = *server_.rackAnswer;
        return S_OK;
    }
    // Grows the caller's array by one element per word, as the server does.
    for (const AnsiString& word : server_.words) {
        const std::int32_t high = Avarriant->arrayHighBound(1) + 1;
        Avarriant->arrayRedim(high);
        Avarriant->arrayPut({high}, Variant::fromAnsi(word));
    }
    return S_OK;
}

HRESULT FakeQuillbox::IsValidWord(const BStr& aword, Variant* Value) {
    server_.lookups.push_back(aword.toAnsi());
    if (server_.duringCall)
        server_.duringCall();
    if (server_.failCall)
        return server_.fail();
    *Value = server_.lookupAnswer ? *server_.lookupAnswer
                                  : Variant(server_.dictionary.count(aword.toAnsi()) > 0);
    return S_OK;
}

} // namespace guitest
