/*
 * Encodes and decodes the library to check that the copy compares equal, then builds a type
 * library from it and calls the queries of every type info: documentation, implemented types,
 * function descriptions, names, ID lookup and a method invocation. A failed check aborts. Calls
 * whose failure is allowed have their results discarded.
 */
#include "exercise.h"

#include "automation/typelib.h"

#include <cstdlib>

namespace tlb = automation::tlb;

void exerciseLibrary(const tlb::Library& library) {
    tlb::Library back;
    if (FAILED(tlb::decode(tlb::encode(library), &back)) || !(back == library))
        std::abort();

    ComPtr<ITypeLib> lib;
    if (FAILED(automation::createTypeLib(library, lib.put())))
        std::abort();
    (void)lib->GetDocumentation(-1, nullptr, nullptr, nullptr, nullptr);
    for (UINT k = 0; k < lib->GetTypeInfoCount(); ++k) {
        ComPtr<ITypeInfo> info;
        if (FAILED(lib->GetTypeInfo(k, info.put())))
            std::abort();
        TYPEATTR* attr = nullptr;
        if (FAILED(info->GetTypeAttr(&attr)))
            std::abort();
        // The attributes are copied so they can be released at once while the loops below still
        // read their counts.
        const TYPEATTR a = *attr;
        info->ReleaseTypeAttr(attr);
        BStr name;
        (void)info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
        for (UINT i = 0; i < a.cImplTypes; ++i) {
            HREFTYPE href = 0;
            int flags = 0;
            ComPtr<ITypeInfo> ref;
            if (FAILED(info->GetRefTypeOfImplType(i, &href)) ||
                FAILED(info->GetImplTypeFlags(i, &flags)))
                std::abort();
            (void)info->GetRefTypeInfo(href, ref.put());
        }
        for (UINT f = 0; f < a.cFuncs; ++f) {
            FUNCDESC* desc = nullptr;
            if (FAILED(info->GetFuncDesc(f, &desc)))
                std::abort();
            // GetNames writes at most 80 names and reports in count how many it wrote.
            BStr names[80];
            UINT count = 0;
            (void)info->GetNames(desc->memid, names, 80, &count);
            std::vector<const char16_t*> lookup;
            for (UINT n = 0; n < count; ++n)
                lookup.push_back(names[n].c_str());
            std::vector<DISPID> ids(lookup.size());
            // Each name that GetNames reports must map back to an ID. The lookup is skipped when
            // no names came back.
            if (!lookup.empty() && info->GetIDsOfNames(lookup.data(), count, ids.data()) != S_OK)
                std::abort();
            // No binding is registered for a fuzzed interface: the call stops before any
            // method, after the arguments were checked and coerced.
            std::vector<Variant> args(static_cast<std::size_t>(desc->cParams), Variant(BStr(u"1")));
            // Only positional arguments are passed, so there are no named-argument IDs and
            // cNamedArgs is 0.
            DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
            int instance = 0;
            UINT argErr = 0;
            (void)info->Invoke(&instance, desc->memid, DISPATCH_METHOD, &params, nullptr, nullptr,
                               &argErr);
            // The description is released only after the invocation, which still reads
            // desc->memid.
            info->ReleaseFuncDesc(desc);
        }
    }
}
