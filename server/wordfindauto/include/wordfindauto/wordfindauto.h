#pragma once
// TQuillbox, the automation class of the word finder: the four operations of IQuillbox over the
// process's word data, each under a log row and the error path of the framework, and the
// class factory that the program registers.

#include "Vellacor_TLB.h"
#include "automation/comserv.h"
#include "wordfindauto/worddata.h"

namespace vellacor {

// The program identifier, the source of every error object.
inline constexpr const char* QuillboxProgID = "Vellacor.Quillbox";

class TQuillbox final : public automation::comserv::TAutoObject<TQuillbox, IQuillbox> {
public:
    static constexpr const char* ImplementationName = "TQuillbox";

    // An object for a client, made by the class factory: counted, its word text empty; it
    // answers from the shared finder's text and from WordList.
    explicit TQuillbox(automation::comserv::TComObjectFactory& factory);
    // A plain object that holds text: not counted and not registered anywhere.
    static ComPtr<TQuillbox> CreateWithText(TWordText text);

    // The object's own word text (FWordText); empty but in the shared finder.
    const TWordText& FWordText() const { return wordText_; }

    HRESULT GetWordRack(const BStr& Arack, Variant* Avarriant, std::int16_t Anoption) override;
    HRESULT GetWordSelection(const BStr& Arack, const BStr& apattern, Variant* arrWords) override;
    HRESULT IsValidWord(const BStr& aword, Variant* Value) override;
    HRESULT GetWordAttached(const Variant& arrAttachedWords, const BStr& Arack,
                            const BStr& apattern, Variant* arrResults) override;

private:
    TQuillbox() = default;
    TWordText wordText_;
};

// Makes the class factory of TQuillbox for the CLSID of Quillbox, for multiple use with the
// single threading model, and adds it to the server. Raises the factory's EOleError when the
// type library does not describe the class.
void RegisterFinderFactory(automation::comserv::TComServer& server);

// The append step of the searches: one more element at the end of the array that results
// holds (its first dimension's high bound plus one), and word there. "Variant is not an array"
// when results holds none.
void AppendWord(Variant& results, const AnsiString& word);

} // namespace vellacor
