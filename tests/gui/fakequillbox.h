#pragma once
// A word finder that stands in for the server behind the window's seam: it answers from lists
// that a test sets, records every call with what the window showed at that moment, and fails on
// request.

#include "Vellacor_TLB.h"
#include "automation/comobject.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace guitest {

struct FakeServer {
    // What the server answers.
    std::vector<AnsiString> words;
    std::set<AnsiString> dictionary;
    // Odd answers: put in place of the grown array, or of the boolean.
    std::optional<Variant> rackAnswer;
    std::optional<Variant> lookupAnswer;
    std::optional<Variant> selectionAnswer;
    // GetWordAttached answers its words in the server's own array, or VT_BOOL false without
    // words, unless this is set.
    std::optional<Variant> attachedAnswer;
    // Failures: creation raises this exception; a call fails with this result, and with an
    // error object of this description when one is given.
    std::function<void()> failCreation;
    std::optional<HRESULT> failCall;
    std::optional<AnsiString> errorDescription;
    // Runs inside each call, as the server's time passes.
    std::function<void()> duringCall;
    // Runs when an object is made and when a call begins, as the server notes the time of its
    // work: the window tests read their clock there.
    std::function<void()> noteTime;

    // What reached it.
    std::vector<AnsiString> machines;
    std::vector<AnsiString> racks;
    std::vector<int> options;
    std::vector<AnsiString> lookups;
    // GetWordSelection and GetWordAttached: the arguments as they arrived.
    struct PatternCall {
        AnsiString rack;
        AnsiString pattern;
        Variant attachedWords; // GetWordAttached only
        Variant results;       // the in/out array on entry
    };
    std::vector<PatternCall> selections;
    std::vector<PatternCall> attached;
    std::vector<AnsiString> unexpected;
    int liveObjects = 0;

    ComPtr<IQuillbox> create(const AnsiString& machine);
    HRESULT fail();
};

class FakeQuillbox final : public automation::ComObject<IQuillbox> {
public:
    explicit FakeQuillbox(FakeServer& server) : server_(server) { ++server_.liveObjects; }
    ~FakeQuillbox() override { --server_.liveObjects; }

    HRESULT GetTypeInfoCount(UINT*) override { return unexpected("GetTypeInfoCount"); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return unexpected("GetTypeInfo"); }
    HRESULT GetIDsOfNames(REFIID, const char16_t**, UINT, LCID, DISPID*) override {
        return unexpected("GetIDsOfNames");
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, Variant*, EXCEPINFO*, UINT*) override {
        return unexpected("Invoke");
    }
    HRESULT GetWordSelection(const BStr& Arack, const BStr& apattern, Variant* arrWords) override;
    HRESULT GetWordAttached(const Variant& arrAttachedWords, const BStr& Arack,
                            const BStr& apattern, Variant* arrResults) override;

    HRESULT GetWordRack(const BStr& Arack, Variant* Avarriant, std::int16_t Anoption) override;
    HRESULT IsValidWord(const BStr& aword, Variant* Value) override;

private:
    HRESULT unexpected(const char* method) {
        server_.unexpected.push_back(method);
        return E_NOTIMPL;
    }

    FakeServer& server_;
};

} // namespace guitest
