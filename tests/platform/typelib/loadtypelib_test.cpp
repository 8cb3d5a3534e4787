/*
 * Checks the type library that the server program carries in an ELF section. LoadTypeLib on that
 * file must serve every library, interface, function, parameter and coclass attribute through
 * ITypeLib and ITypeInfo, and the binding's interface registry must agree with it. The same file
 * is then copied and damaged one field at a time, through little-endian helpers that read and
 * write ELF header fields, to pin the HRESULT each kind of damage produces. Doc and attrOf turn
 * documentation and type attributes into plain values, so the checks need release nothing.
 */
#include "testsupport.h"

#include "Vellacor_TLB.h"
#include "automation/interfaceinfo.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace typelibtest;

namespace {

// context and helpFile start at values that the checked calls don't return, so each check proves
// the field was written.
struct Doc {
    std::string name, doc;
    DWORD context = 99;
    std::string helpFile = "unset";
};

// Requests all four documentation parts of memid and converts the strings to UTF-8.
Doc docOf(ITypeInfo* info, MEMBERID memid) {
    BStr name, doc, file;
    Doc d;
    EXPECT_EQ(info->GetDocumentation(memid, &name, &doc, &d.context, &file), S_OK);
    d.name = name.toUtf8();
    d.doc = doc.toUtf8();
    d.helpFile = file.toUtf8();
    return d;
}

// Copies the attributes and releases the library's block at once, so callers keep a plain value
// with nothing to release.
TYPEATTR attrOf(ITypeInfo* info) {
    TYPEATTR* a = nullptr;
    EXPECT_EQ(info->GetTypeAttr(&a), S_OK);
    const TYPEATTR copy = *a;
    info->ReleaseTypeAttr(a);
    return copy;
}

TEST(LoadTypeLib, TheServerProgramCarriesTheWholeLibrary) {
    ComPtr<ITypeLib> lib;
    // FIXTURE_SERVER names the server program, whose executable carries the library.
    ASSERT_EQ(LoadTypeLib(FIXTURE_SERVER, lib.put()), S_OK);

    TLIBATTR* la = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&la), S_OK);
    EXPECT_EQ(la->guid, LIBID_Vellacor);
    EXPECT_EQ(la->lcid, 0x0409u);
    EXPECT_EQ(la->syskind, SYS_WIN32);
    EXPECT_EQ(la->wMajorVerNum, 1);
    EXPECT_EQ(la->wMinorVerNum, 0);
    EXPECT_EQ(la->wLibFlags, 0);
    lib->ReleaseTLibAttr(la);
    BStr name, doc, file;
    DWORD context = 99;
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, &context, &file), S_OK);
    EXPECT_EQ(name.toUtf8(), "Vellacor");
    EXPECT_EQ(doc.toUtf8(), "Vellacor Library");
    EXPECT_EQ(context, 0u);
    EXPECT_TRUE(file.empty());

    // Entry 0 is the dispatch interface and entry 1 the coclass; index 2 is past the end.
    ASSERT_EQ(lib->GetTypeInfoCount(), 2u);
    TYPEKIND kind;
    ASSERT_EQ(lib->GetTypeInfoType(0, &kind), S_OK);
    EXPECT_EQ(kind, TKIND_DISPATCH);
    ASSERT_EQ(lib->GetTypeInfoType(1, &kind), S_OK);
    EXPECT_EQ(kind, TKIND_COCLASS);
    EXPECT_EQ(lib->GetTypeInfoType(2, &kind), TYPE_E_ELEMENTNOTFOUND);

    // The interface.
    ComPtr<ITypeInfo> iface;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IQuillbox, iface.put()), S_OK);
    const TYPEATTR ia = attrOf(iface.get());
    EXPECT_EQ(ia.guid, IID_IQuillbox);
    EXPECT_EQ(ia.typekind, TKIND_DISPATCH);
    EXPECT_EQ(ia.wTypeFlags, 0x1140);
    EXPECT_EQ(ia.wMajorVerNum, 1);
    EXPECT_EQ(ia.wMinorVerNum, 0);
    EXPECT_EQ(ia.cFuncs, 4);
    EXPECT_EQ(ia.cImplTypes, 1);
    const Doc id = docOf(iface.get(), MEMBERID_NIL);
    EXPECT_EQ(id.name, "IQuillbox");
    EXPECT_EQ(id.doc, "Dispatch interface for Quillbox Object");
    EXPECT_EQ(id.context, 0u);
    EXPECT_EQ(id.helpFile, "");
    HREFTYPE base = 0;
    ASSERT_EQ(iface->GetRefTypeOfImplType(0, &base), S_OK);
    ComPtr<ITypeInfo> baseInfo;
    // The base interface is referenced, but resolving that reference gives TYPE_E_LIBNOTREGISTERED
    // instead of a type info.
    EXPECT_EQ(iface->GetRefTypeInfo(base, baseInfo.put()), TYPE_E_LIBNOTREGISTERED);

    struct Expected {
        const char* name;
        MEMBERID memid;
        int tableIndex;
        std::vector<std::tuple<const char*, VARTYPE, WORD>> params;
    };
    // Shorthand for the expected parameter flags: in, out, or both.
    const WORD in = PARAMFLAG_FIN, out = PARAMFLAG_FOUT;
    const VARTYPE ref = VT_VARIANT | VT_BYREF;
    const Expected functions[] = {
        {"GetWordRack",
         1,
         7,
         {{"Arack", VT_BSTR, in}, {"Avarriant", ref, in | out}, {"Anoption", VT_I2, in}}},
        {"GetWordSelection",
         2,
         8,
         {{"Arack", VT_BSTR, in}, {"apattern", VT_BSTR, in}, {"arrWords", ref, in | out}}},
        {"IsValidWord", 3, 9, {{"aword", VT_BSTR, in}, {"Value", ref, out}}},
        {"GetWordAttached",
         4,
         10,
         {{"arrAttachedWords", VT_VARIANT, in},
          {"Arack", VT_BSTR, in},
          {"apattern", VT_BSTR, in},
          {"arrResults", ref, in | out}}},
    };
    for (UINT k = 0; k < 4; ++k) {
        const Expected& e = functions[k];
        FUNCDESC* f = nullptr;
        ASSERT_EQ(iface->GetFuncDesc(k, &f), S_OK);
        EXPECT_EQ(f->memid, e.memid) << e.name;
        EXPECT_EQ(f->invkind, INVOKE_FUNC);
        EXPECT_EQ(f->callconv, CC_STDCALL);
        EXPECT_EQ(f->elemdescFunc.vt, VT_HRESULT);
        EXPECT_EQ(f->cParamsOpt, 0);
        // oVft is a byte offset into the vtable at four bytes per slot for SYS_WIN32. The three
        // IUnknown and four IDispatch methods take slots 0 to 6, so GetWordRack is slot 7 at
        // offset 28 and GetWordAttached slot 10 at offset 40.
        EXPECT_EQ(f->oVft, e.tableIndex * 4) << e.name;
        ASSERT_EQ(f->cParams, static_cast<int>(e.params.size())) << e.name;
        BStr names[8];
        UINT count = 0;
        ASSERT_EQ(iface->GetNames(e.memid, names, 8, &count), S_OK);
        // GetNames gives the function's name first, then one name per parameter.
        ASSERT_EQ(count, e.params.size() + 1);
        EXPECT_EQ(names[0].toUtf8(), e.name);
        EXPECT_EQ(docOf(iface.get(), e.memid).name, e.name);
        for (std::size_t p = 0; p < e.params.size(); ++p) {
            EXPECT_EQ(names[p + 1].toUtf8(), std::get<0>(e.params[p])) << e.name;
            EXPECT_EQ(f->lprgelemdescParam[p].vt, std::get<1>(e.params[p])) << e.name << p;
            EXPECT_EQ(f->lprgelemdescParam[p].wParamFlags, std::get<2>(e.params[p])) << e.name << p;
        }
        iface->ReleaseFuncDesc(f);
    }
    FUNCDESC* none = nullptr;
    EXPECT_EQ(iface->GetFuncDesc(4, &none), TYPE_E_ELEMENTNOTFOUND);

    // The coclass, and the way from it to its default interface.
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(lib->GetTypeInfo(1, coclass.put()), S_OK);
    const TYPEATTR ca = attrOf(coclass.get());
    EXPECT_EQ(ca.guid, CLASS_Quillbox);
    EXPECT_EQ(ca.typekind, TKIND_COCLASS);
    EXPECT_EQ(ca.wTypeFlags, TYPEFLAG_FCANCREATE);
    EXPECT_EQ(ca.wMajorVerNum, 1);
    EXPECT_EQ(ca.wMinorVerNum, 0);
    EXPECT_EQ(ca.cImplTypes, 1);
    const Doc cd = docOf(coclass.get(), MEMBERID_NIL);
    EXPECT_EQ(cd.name, "Quillbox");
    EXPECT_EQ(cd.doc, "Quillbox Object");
    int flags = 0;
    ASSERT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    HREFTYPE href = 0;
    ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &href), S_OK);
    ComPtr<ITypeInfo> byRef;
    // Following the coclass's default implemented type reaches the same interface found by GUID.
    ASSERT_EQ(coclass->GetRefTypeInfo(href, byRef.put()), S_OK);
    EXPECT_EQ(attrOf(byRef.get()).guid, IID_IQuillbox);
    EXPECT_EQ(coclass->GetRefTypeOfImplType(1, &href), TYPE_E_ELEMENTNOTFOUND);
    ComPtr<ITypeLib> containing;
    UINT index = 9;
    // The coclass reports the very ITypeLib it came from and its index there.
    ASSERT_EQ(coclass->GetContainingTypeLib(containing.put(), &index), S_OK);
    EXPECT_EQ(containing.get(), lib.get());
    EXPECT_EQ(index, 1u);

    // The import, which the runtime keeps in the model.
    const QByteArray image = readAll(FIXTURE_SERVER);
    std::span<const std::uint8_t> section;
    ASSERT_EQ(tlb::findElfSection(bytesOf(image), tlb::kSectionName, &section), S_OK);
    tlb::Library model;
    ASSERT_EQ(tlb::decode(section, &model), S_OK);
    ASSERT_EQ(model.imports.size(), 1u);
    EXPECT_EQ(model.imports[0], (tlb::Import{LIBID_STDOLE2, 2, 0, "stdole2.tlb"}));
    EXPECT_EQ(model.helpFile, "");
}

// Linking the binding registers IQuillbox's interface information. Its base is IDispatch and its
// last method sits in vtable slot 10, matching oVft 40 above.
TEST(LoadTypeLib, AProgramThatLinksTheBindingRegistersItsInterfaces) {
    const automation::InterfaceInfo* info = automation::findInterfaceInfo(IID_IQuillbox);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info, &Vellacor_TLB::IQuillboxInfo);
    EXPECT_EQ(info->baseIid, IID_IDispatch);
    ASSERT_EQ(info->methods.size(), 4u);
    EXPECT_STREQ(info->methods[3].name, "GetWordAttached");
    EXPECT_EQ(info->methods[3].vtableIndex, 10);
}

// Little-endian fields of the ELF headers that the damage cases change.
std::uint64_t field(const QByteArray& b, std::size_t at, int bytes) {
    // Reads from the highest byte down, so two bytes 34 12 at position at give 0x1234.
    std::uint64_t v = 0;
    for (int k = bytes - 1; k >= 0; --k)
        v = (v << 8) | static_cast<std::uint8_t>(b[static_cast<qsizetype>(at) + k]);
    return v;
}
// Writes v's low byte first, the inverse of field.
void setField(QByteArray& b, std::size_t at, int bytes, std::uint64_t v) {
    for (int k = 0; k < bytes; ++k)
        b[static_cast<qsizetype>(at) + k] = static_cast<char>(v >> (8 * k));
}

// Each case damages one copy of the server program. Faults inside the library blob give
// TYPE_E_INVDATAREAD, or TYPE_E_UNSUPFORMAT for an unknown format version, while faults in the ELF
// structure that locates the blob give TYPE_E_CANTLOADLIBRARY.
TEST(LoadTypeLib, DamagedProgramFilesGiveAnError) {
    const QByteArray original = readAll(FIXTURE_SERVER);
    ASSERT_FALSE(original.isEmpty());
    std::span<const std::uint8_t> section;
    ASSERT_EQ(tlb::findElfSection(bytesOf(original), tlb::kSectionName, &section), S_OK);
    const std::size_t offset = static_cast<std::size_t>(section.data() - bytesOf(original).data());
    const std::size_t size = section.size();
    // In the ELF64 header, e_shoff sits at 0x28, e_shnum at 0x3C and e_shstrndx at 0x3E.
    const std::size_t shoff = field(original, 0x28, 8);
    const std::size_t shnum = field(original, 0x3C, 2);
    const std::size_t shstrndx = field(original, 0x3E, 2);
    std::size_t header = 0; // the section header of ".typelib"
    // Section headers are 64 bytes each, with sh_offset at 0x18. The header whose offset matches
    // the found section describes it.
    for (std::size_t k = 0; k < shnum; ++k)
        if (field(original, shoff + k * 64 + 0x18, 8) == offset)
            header = shoff + k * 64;
    ASSERT_NE(header, 0u);
    // sh_name, at offset 0 of a header, indexes the section name table, so nameAt is where this
    // section's name starts in the file.
    const std::size_t names = field(original, shoff + shstrndx * 64 + 0x18, 8);
    const std::size_t nameAt = names + field(original, header, 4);

    using Change = std::function<void(QByteArray&)>;
    struct Case {
        const char* what;
        Change change;
        HRESULT expected;
    };
    // A shortened section still lies inside the file, so the blob's own checks refuse it. A size
    // of 2^64 minus 5 overruns the file from any offset. Index 0 of the section headers is the ELF
    // null section. Bytes 4 and 5 are the identification's class and data encoding.
    const Case cases[] = {
        {"a byte of the library flipped", [&](auto& b) { b[qsizetype(offset + size / 2)] ^= 1; },
         TYPE_E_INVDATAREAD},
        {"the blob's magic flipped", [&](auto& b) { b[qsizetype(offset)] ^= 0x40; },
         TYPE_E_INVDATAREAD},
        {"the blob's format version", [&](auto& b) { b[qsizetype(offset + 4)] = 7; },
         TYPE_E_UNSUPFORMAT},
        {"section shortened", [&](auto& b) { setField(b, header + 0x20, 8, size / 2); },
         TYPE_E_INVDATAREAD},
        {"section longer than the file",
         [&](auto& b) { setField(b, header + 0x20, 8, ~std::uint64_t(0) - 4); },
         TYPE_E_CANTLOADLIBRARY},
        {"section offset past the end",
         [&](auto& b) { setField(b, header + 0x18, 8, std::uint64_t(b.size()) + 1); },
         TYPE_E_CANTLOADLIBRARY},
        {"file cut inside the section", [&](auto& b) { b.truncate(qsizetype(offset + size / 2)); },
         TYPE_E_CANTLOADLIBRARY},
        {"section headers past the end",
         [&](auto& b) { setField(b, 0x28, 8, std::uint64_t(b.size()) - 10); },
         TYPE_E_CANTLOADLIBRARY},
        {"section header size 0", [&](auto& b) { setField(b, 0x3A, 2, 0); },
         TYPE_E_CANTLOADLIBRARY},
        {"name table index out of range", [&](auto& b) { setField(b, 0x3E, 2, shnum); },
         TYPE_E_CANTLOADLIBRARY},
        {"name table is the empty section", [&](auto& b) { setField(b, 0x3E, 2, 0); },
         TYPE_E_CANTLOADLIBRARY},
        {"section name past the name table", [&](auto& b) { setField(b, header, 4, 0xFFFFFFF0u); },
         TYPE_E_CANTLOADLIBRARY},
        {"section renamed", [&](auto& b) { b[qsizetype(nameAt + 7)] = 'x'; },
         TYPE_E_CANTLOADLIBRARY},
        {"32-bit class", [&](auto& b) { b[4] = 1; }, TYPE_E_CANTLOADLIBRARY},
        {"big-endian", [&](auto& b) { b[5] = 2; }, TYPE_E_CANTLOADLIBRARY},
        {"not an ELF file", [&](auto& b) { b[1] = 'X'; }, TYPE_E_CANTLOADLIBRARY},
        {"only the ELF header", [&](auto& b) { b.truncate(64); }, TYPE_E_CANTLOADLIBRARY},
        {"empty file", [&](auto& b) { b.clear(); }, TYPE_E_CANTLOADLIBRARY},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Every case writes to the same path, truncated first, so nothing from a previous case
    // remains.
    for (const Case& c : cases) {
        QByteArray damaged = original;
        c.change(damaged);
        const QString path = dir.filePath("damaged");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(damaged), damaged.size());
        f.close();
        ComPtr<ITypeLib> lib;
        EXPECT_EQ(hex(LoadTypeLib(path, lib.put())), hex(c.expected)) << c.what;
        // A failing load leaves the out pointer empty.
        EXPECT_FALSE(lib) << c.what;
    }
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadTypeLib(dir.filePath("missing"), lib.put()), TYPE_E_CANTLOADLIBRARY);
    // A missing file and a directory are both refused with the same code.
    EXPECT_EQ(LoadTypeLib(dir.path(), lib.put()), TYPE_E_CANTLOADLIBRARY);
}

} // namespace
