/*
 * Serves a decoded type-library model through the ITypeLib and ITypeInfo interfaces, and loads
 * that model from the ".typelib" ELF section of a file. LoadTypeLib maps or reads the file, finds
 * the section and decodes it; createTypeLib then validates the model and wraps it in a TypeLib.
 * TypeLib builds one LibraryData, and every TypeInfo it hands out shares it. Each TypeInfo
 * addresses one entry by index and keeps a reference to its library. An interface reports one
 * implemented type, its base, as the reserved href kHrefImportedBase, which GetRefTypeInfo
 * refuses.
 */
#include "automation/typelib.h"

#include "automation/comobject.h"
#include "internal.h"

#include <QFile>
#include <QFileInfo>
#include <memory>

namespace automation {
namespace {

// The base interface of an interface comes from an imported library (stdole2), which is not
// available as a type library here.
constexpr HREFTYPE kHrefImportedBase = 0x80000000u;

// Names of one function, converted once; params[p] belongs to tlb::Function::params[p], so a
// parameter's index doubles as its id in GetIDsOfNames.
struct FunctionNames {
    std::u16string name;
    std::vector<std::u16string> params;
};

std::u16string utf16(const std::string& utf8) {
    return std::u16string(BStr::fromUtf8(utf8).str());
}

// The decoded library and, per interface entry, its names in UTF-16 for the lookups.
struct LibraryData {
    tlb::Library model;
    std::vector<std::vector<FunctionNames>> names; // by entry; empty for a coclass

    // Filled in entry order, so names[e][k] is function k of entry e, which GetNames and
    // GetIDsOfNames index without searching.
    explicit LibraryData(tlb::Library lib) : model(std::move(lib)) {
        names.resize(model.entries.size());
        for (std::size_t e = 0; e < model.entries.size(); ++e) {
            if (const auto* i = std::get_if<tlb::Interface>(&model.entries[e])) {
                for (const tlb::Function& f : i->functions) {
                    FunctionNames n{utf16(f.name), {}};
                    for (const tlb::Param& p : f.params)
                        n.params.push_back(utf16(p.name));
                    names[e].push_back(std::move(n));
                }
            }
        }
    }

    // Linear search that compares an interface's IID or a coclass's CLSID; the first match wins,
    // so a GUID given twice resolves to the lower index. Any entry that is not an interface is
    // read as a coclass.
    std::optional<std::size_t> entryOf(const GUID& guid) const {
        for (std::size_t e = 0; e < model.entries.size(); ++e) {
            const tlb::Entry& entry = model.entries[e];
            const GUID& g = std::holds_alternative<tlb::Interface>(entry)
                                ? std::get<tlb::Interface>(entry).iid
                                : std::get<tlb::Coclass>(entry).clsid;
            if (g == guid)
                return e;
        }
        return std::nullopt;
    }
};

// Only the non-null outputs are written, so a caller asks for just the parts it wants; the strings
// go through BStr::fromUtf8.
void setDoc(BStr* name, const std::string& n, BStr* doc, const std::string& d, DWORD* context,
            DWORD c, BStr* helpFile, const std::string& h) {
    if (name)
        *name = BStr::fromUtf8(n);
    if (doc)
        *doc = BStr::fromUtf8(d);
    if (context)
        *context = c;
    if (helpFile)
        *helpFile = BStr::fromUtf8(h);
}

class TypeInfo final : public ComObject<ITypeInfo> {
public:
    TypeInfo(ComPtr<ITypeLib> lib, std::shared_ptr<const LibraryData> data, std::size_t index)
        : lib_(std::move(lib)), data_(std::move(data)), index_(index) {}

    HRESULT GetTypeAttr(TYPEATTR** out) override {
        if (!out)
            return E_POINTER;
        // make_unique value-initialises the struct, so fields not set below, such as cFuncs for a
        // coclass, keep that value; ReleaseTypeAttr deletes the result.
        auto attr = std::make_unique<TYPEATTR>();
        attr->lcid = data_->model.lcid;
        if (const tlb::Interface* i = iface()) {
            attr->guid = i->iid;
            // The same rule as TypeLib::GetTypeInfoType, so both report the same kind for an
            // entry.
            attr->typekind = (i->typeFlags & TYPEFLAG_FDUAL) ? TKIND_DISPATCH : TKIND_INTERFACE;
            attr->cFuncs = static_cast<WORD>(i->functions.size());
            // The single implemented type is the base interface, which GetRefTypeOfImplType
            // reports as kHrefImportedBase.
            attr->cImplTypes = 1;
            attr->wTypeFlags = i->typeFlags;
            attr->wMajorVerNum = i->major;
            attr->wMinorVerNum = i->minor;
        } else {
            const tlb::Coclass& c = coclass();
            attr->guid = c.clsid;
            attr->typekind = TKIND_COCLASS;
            attr->cImplTypes = static_cast<WORD>(c.implTypes.size());
            attr->wTypeFlags = c.typeFlags;
            attr->wMajorVerNum = c.major;
            attr->wMinorVerNum = c.minor;
        }
        *out = attr.release();
        return S_OK;
    }

    HRESULT GetFuncDesc(UINT index, FUNCDESC** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        const tlb::Interface* i = iface();
        if (!i || index >= i->functions.size())
            return TYPE_E_ELEMENTNOTFOUND;
        const tlb::Function& f = i->functions[index];
        auto desc = std::make_unique<FUNCDESC>();
        desc->memid = f.memid;
        desc->invkind = f.invkind;
        desc->callconv = f.callconv;
        desc->cParams = static_cast<std::int16_t>(f.params.size());
        // oVft is the slot number times the pointer size, e.g. tableIndex 7 gives 56 on SYS_WIN64
        // and 28 on any other syskind.
        const int pointerSize = data_->model.syskind == SYS_WIN64 ? 8 : 4;
        desc->oVft = static_cast<std::int16_t>(f.tableIndex * pointerSize);
        desc->elemdescFunc.vt = f.resultVt;
        for (const tlb::Param& p : f.params)
            desc->lprgelemdescParam.push_back({p.vt, p.flags});
        *out = desc.release();
        return S_OK;
    }

    // names[0] is the function name and the parameters follow in order, cut off at maxNames; e.g.
    // three parameters with maxNames 2 write the name and the first parameter and set count to 2.
    // A maxNames of 0 succeeds with count 0.
    HRESULT GetNames(MEMBERID memid, BStr* names, UINT maxNames, UINT* count) override {
        if (!names || !count)
            return E_INVALIDARG;
        *count = 0;
        const auto k = functionIndex(memid);
        if (!k)
            return TYPE_E_ELEMENTNOTFOUND;
        const FunctionNames& n = data_->names[index_][*k];
        if (maxNames > 0)
            names[(*count)++] = BStr(n.name);
        for (std::size_t p = 0; p < n.params.size() && *count < maxNames; ++p)
            names[(*count)++] = BStr(n.params[p]);
        return S_OK;
    }

    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* out) override {
        if (!out)
            return E_POINTER;
        // An interface has only index 0, its base.
        if (iface()) {
            if (index != 0)
                return TYPE_E_ELEMENTNOTFOUND;
            *out = kHrefImportedBase;
            return S_OK;
        }
        const tlb::Coclass& c = coclass();
        if (index >= c.implTypes.size())
            return TYPE_E_ELEMENTNOTFOUND;
        // For a coclass the href is the entry index of the implemented interface, which
        // GetRefTypeInfo hands back to ITypeLib::GetTypeInfo.
        const auto entry = data_->entryOf(c.implTypes[index].iid); // validated: it is there
        *out = static_cast<HREFTYPE>(entry.value_or(0));
        return S_OK;
    }

    HRESULT GetImplTypeFlags(UINT index, int* out) override {
        if (!out)
            return E_POINTER;
        if (iface()) {
            if (index != 0)
                return TYPE_E_ELEMENTNOTFOUND;
            *out = 0;
            return S_OK;
        }
        const tlb::Coclass& c = coclass();
        if (index >= c.implTypes.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *out = c.implTypes[index].flags;
        return S_OK;
    }

    HRESULT GetIDsOfNames(const char16_t** names, UINT count, MEMBERID* ids) override {
        if (!names || !ids || count == 0)
            return E_INVALIDARG;
        // Every id starts as DISPID_UNKNOWN, so a name that matches nothing, or a null name, reads
        // as unknown.
        for (UINT k = 0; k < count; ++k)
            ids[k] = DISPID_UNKNOWN;
        const tlb::Interface* i = iface();
        if (!i || !names[0])
            return DISP_E_UNKNOWNNAME;
        const auto& functions = data_->names[index_];
        // names[0] must match a function; the first one that matches wins. Each later name is
        // looked up among that function's parameters and gets its zero-based position. A parameter
        // that fails makes the result DISP_E_UNKNOWNNAME, but the ids already found stay filled
        // in.
        for (std::size_t f = 0; f < functions.size(); ++f) {
            if (!typelib_internal::sameName(functions[f].name, names[0]))
                continue;
            ids[0] = i->functions[f].memid;
            HRESULT result = S_OK;
            for (UINT k = 1; k < count; ++k) {
                const auto& params = functions[f].params;
                for (std::size_t p = 0; names[k] && p < params.size(); ++p) {
                    if (typelib_internal::sameName(params[p], names[k])) {
                        ids[k] = static_cast<MEMBERID>(p);
                        break;
                    }
                }
                if (ids[k] == DISPID_UNKNOWN)
                    result = DISP_E_UNKNOWNNAME;
            }
            return result;
        }
        return DISP_E_UNKNOWNNAME;
    }

    // A coclass has no functions, so only interface members resolve; the call goes to
    // invokeFunction with the interface IID.
    HRESULT Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override {
        const tlb::Interface* i = iface();
        const auto k = functionIndex(memid);
        if (!i || !k)
            return DISP_E_MEMBERNOTFOUND;
        return typelib_internal::invokeFunction(i->iid, i->functions[*k], instance, flags, params,
                                                result, excepInfo, argErr);
    }

    HRESULT GetDocumentation(MEMBERID memid, BStr* name, BStr* doc, DWORD* context,
                             BStr* helpFile) override {
        const std::string& file = data_->model.helpFile;
        // MEMBERID_NIL describes the type itself; any other memid gives a function's name with an
        // empty doc and context 0. The help file is always the library's.
        if (memid == MEMBERID_NIL) {
            if (const tlb::Interface* i = iface())
                setDoc(name, i->name, doc, i->doc, context, i->helpContext, helpFile, file);
            else
                setDoc(name, coclass().name, doc, coclass().doc, context, coclass().helpContext,
                       helpFile, file);
            return S_OK;
        }
        const auto k = functionIndex(memid);
        if (!k)
            return TYPE_E_ELEMENTNOTFOUND;
        // iface() is non-null here, because functionIndex succeeds only for interfaces.
        setDoc(name, iface()->functions[*k].name, doc, {}, context, 0, helpFile, file);
        return S_OK;
    }

    HRESULT GetRefTypeInfo(HREFTYPE href, ITypeInfo** out) override;

    HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override;

    // Pairs with the plain new behind GetTypeAttr and GetFuncDesc.
    void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
    void ReleaseFuncDesc(FUNCDESC* desc) override { delete desc; }

private:
    // Null for a coclass; callers test this before they call coclass().
    const tlb::Interface* iface() const {
        return std::get_if<tlb::Interface>(&data_->model.entries[index_]);
    }
    // std::get throws if the entry is not a coclass, so call this only where iface() returned
    // null.
    const tlb::Coclass& coclass() const {
        return std::get<tlb::Coclass>(data_->model.entries[index_]);
    }
    // Linear search for the first function with memid; always empty for a coclass.
    std::optional<std::size_t> functionIndex(MEMBERID memid) const {
        if (const tlb::Interface* i = iface())
            for (std::size_t k = 0; k < i->functions.size(); ++k)
                if (i->functions[k].memid == memid)
                    return k;
        return std::nullopt;
    }

    ComPtr<ITypeLib> lib_; // a type info keeps its library alive
    // The same read-only data that the library and every sibling TypeInfo hold.
    std::shared_ptr<const LibraryData> data_;
    // Index into model.entries and names; GetTypeInfo passes only values below entries.size().
    std::size_t index_;
};

class TypeLib final : public ComObject<ITypeLib> {
public:
    // The names are converted here once, and every TypeInfo shares the result.
    explicit TypeLib(tlb::Library model)
        : data_(std::make_shared<const LibraryData>(std::move(model))) {}

    UINT GetTypeInfoCount() override { return static_cast<UINT>(data_->model.entries.size()); }

    HRESULT GetTypeInfo(UINT index, ITypeInfo** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (index >= data_->model.entries.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *out = ComPtr<ITypeInfo>(new TypeInfo(ComPtr<ITypeLib>(this), data_, index)).detach();
        return S_OK;
    }

    HRESULT GetTypeInfoType(UINT index, TYPEKIND* out) override {
        if (!out)
            return E_POINTER;
        if (index >= data_->model.entries.size())
            return TYPE_E_ELEMENTNOTFOUND;
        const tlb::Entry& e = data_->model.entries[index];
        if (const auto* i = std::get_if<tlb::Interface>(&e))
            *out = (i->typeFlags & TYPEFLAG_FDUAL) ? TKIND_DISPATCH : TKIND_INTERFACE;
        else
            *out = TKIND_COCLASS;
        return S_OK;
    }

    HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        const auto e = data_->entryOf(guid);
        if (!e)
            return TYPE_E_ELEMENTNOTFOUND;
        // Goes through GetTypeInfo, so a found entry is wrapped the same way.
        return GetTypeInfo(static_cast<UINT>(*e), out);
    }

    HRESULT GetLibAttr(TLIBATTR** out) override {
        if (!out)
            return E_POINTER;
        const tlb::Library& m = data_->model;
        *out = new TLIBATTR{m.libid, m.lcid, m.syskind, m.major, m.minor, m.flags};
        return S_OK;
    }

    HRESULT GetDocumentation(int index, BStr* name, BStr* doc, DWORD* context,
                             BStr* helpFile) override {
        const tlb::Library& m = data_->model;
        // Index -1 describes the library itself; any other index describes one entry.
        if (index == -1) {
            setDoc(name, m.name, doc, m.helpString, context, m.helpContext, helpFile, m.helpFile);
            return S_OK;
        }
        if (index < 0 || static_cast<std::size_t>(index) >= m.entries.size())
            return TYPE_E_ELEMENTNOTFOUND;
        // Both kinds of entry have name, doc and helpContext, so one generic lambda serves them.
        std::visit(
            [&](const auto& entry) {
                setDoc(name, entry.name, doc, entry.doc, context, entry.helpContext, helpFile,
                       m.helpFile);
            },
            m.entries[static_cast<std::size_t>(index)]);
        return S_OK;
    }

    void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

private:
    std::shared_ptr<const LibraryData> data_;
};

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE href, ITypeInfo** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The imported base has no type info in this library. Any other href is an entry index; on a
    // coclass even kHrefImportedBase falls through to GetTypeInfo.
    if (href == kHrefImportedBase && iface())
        return TYPE_E_LIBNOTREGISTERED;
    return lib_->GetTypeInfo(href, out);
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
    // Either output may be null; the library pointer is handed over with a reference of its own.
    if (lib)
        *lib = ComPtr<ITypeLib>(lib_.get()).detach();
    if (index)
        *index = static_cast<UINT>(index_);
    return S_OK;
}

} // namespace

HRESULT createTypeLib(tlb::Library library, ITypeLib** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Validation comes before construction, so the TypeInfo lookups can rely on its checks.
    if (const HRESULT r = tlb::validate(library); FAILED(r))
        return r;
    *out = ComPtr<ITypeLib>(new TypeLib(std::move(library))).detach();
    return S_OK;
}

} // namespace automation

HRESULT LoadTypeLib(const QString& path, ITypeLib** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    try {
        QFile file(path);
        // A path that is not a regular file, a file that won't open and an empty file all fail the
        // same way.
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() <= 0)
            return TYPE_E_CANTLOADLIBRARY;
        // Declared outside the branches, so a buffer read in place of a mapping lives as long as
        // image points into it.
        QByteArray read;
        std::span<const std::uint8_t> image;
        // Mapping is tried first; a readAll that returns fewer bytes than the file size is
        // rejected.
        if (const uchar* mapped = file.map(0, file.size()))
            image = std::span(mapped, static_cast<std::size_t>(file.size()));
        else if (read = file.readAll(); read.size() == file.size())
            image = std::span(reinterpret_cast<const std::uint8_t*>(read.constData()),
                              static_cast<std::size_t>(read.size()));
        else
            return TYPE_E_CANTLOADLIBRARY;

        std::span<const std::uint8_t> section;
        if (const HRESULT r =
                automation::tlb::findElfSection(image, automation::tlb::kSectionName, &section);
            FAILED(r))
            return r;
        automation::tlb::Library library;
        if (const HRESULT r = automation::tlb::decode(section, &library); FAILED(r))
            return r;
        return automation::createTypeLib(std::move(library), out);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
