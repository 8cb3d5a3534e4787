#include "tlbgen/generator.h"

#include "automation/interfaceinfo.h"

#include <cstdio>
#include <sstream>

namespace tlbgen {
namespace {

namespace tlb = automation::tlb;

std::string guidLiteral(const GUID& g) {
    return "makeGuid(\"" + GUIDToString(g) + "\")";
}

// A C++ string literal of UTF-8 text.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A comment line's text: no line breaks, nothing that ends a comment.
std::string commentText(std::string_view s) {
    std::string out;
    for (const char c : s)
        out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

std::string vtText(VARTYPE vt) {
    switch (vt) {
    case VT_BSTR:
        return "VT_BSTR";
    case VT_I2:
        return "VT_I2";
    case VT_I4:
        return "VT_I4";
    case VT_BOOL:
        return "VT_BOOL";
    case VT_VARIANT:
        return "VT_VARIANT";
    default:
        return "VT_VARIANT | VT_BYREF";
    }
}

std::string dispidText(DISPID id) {
    if (id >= 0)
        return std::to_string(id);
    char buf[40];
    std::snprintf(buf, sizeof buf, "static_cast<DISPID>(0x%08Xu)", static_cast<unsigned>(id));
    return buf;
}

std::string flagsText(WORD flags) {
    std::string out;
    if (flags & PARAMFLAG_FIN)
        out = "PARAMFLAG_FIN";
    if (flags & PARAMFLAG_FOUT)
        out += out.empty() ? "PARAMFLAG_FOUT" : " | PARAMFLAG_FOUT";
    return out.empty() ? "PARAMFLAG_NONE" : out;
}

std::string cppType(VARTYPE vt) {
    switch (vt) {
    case VT_BSTR:
        return "const BStr&";
    case VT_I2:
        return "std::int16_t";
    case VT_I4:
        return "std::int32_t";
    case VT_BOOL:
        return "VARIANT_BOOL";
    case VT_VARIANT:
        return "const Variant&";
    default:
        return "Variant*";
    }
}

constexpr std::size_t kColumns = 100;

// head + the items separated by ", " + tail, on one line when it fits in kColumns, else with
// the items under the first one (head ends with the opening bracket and holds the indent).
std::string wrapped(const std::string& head, const std::vector<std::string>& items,
                    const std::string& tail) {
    std::string line = head;
    for (std::size_t k = 0; k < items.size(); ++k)
        line += (k ? ", " : "") + items[k];
    line += tail;
    if (line.size() <= kColumns || items.size() < 2)
        return line;
    const std::string indent(head.size(), ' ');
    std::string out = head, current = head;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const std::string piece = items[k] + (k + 1 < items.size() ? "," : tail);
        if (k > 0 && current.size() + 1 + piece.size() > kColumns) {
            out += "\n" + indent + piece;
            current = indent + piece;
        } else {
            out += (k ? " " : "") + piece;
            current += (k ? " " : "") + piece;
        }
    }
    return out;
}

std::vector<std::string> declarations(const tlb::Function& f) {
    std::vector<std::string> out;
    for (const tlb::Param& p : f.params)
        out.push_back(cppType(p.vt) + " " + p.name);
    return out;
}

// "<indent>HRESULT Name(<params>)<tail>"
std::string signature(const std::string& indent, const tlb::Function& f, const std::string& tail) {
    return wrapped(indent + "HRESULT " + f.name + "(", declarations(f), ")" + tail);
}

// The variant that carries an argument to the channel.
std::string packed(const tlb::Param& p) {
    switch (p.vt) {
    case VT_BSTR:
    case VT_I2:
    case VT_I4:
        return "Variant(" + p.name + ")";
    case VT_BOOL:
        return "Variant(" + p.name + " != VARIANT_FALSE)";
    case VT_VARIANT:
        return p.name;
    default:
        // An [in, out] value is moved: callMethod writes it back whether or not the call is made.
        if ((p.flags & PARAMFLAG_FIN) && (p.flags & PARAMFLAG_FOUT))
            return "std::move(*" + p.name + ")";
        return (p.flags & PARAMFLAG_FIN) ? "*" + p.name : "Variant()";
    }
}

// An argument of InterfaceInfo::invoke as the method takes it.
std::string unpacked(const tlb::Param& p, std::size_t k) {
    const std::string arg = "args[" + std::to_string(k) + "]";
    switch (p.vt) {
    case VT_BSTR:
        return arg + ".bstrVal()";
    case VT_I2:
        return arg + ".iVal()";
    case VT_I4:
        return arg + ".lVal()";
    case VT_BOOL:
        return arg + ".boolVal()";
    case VT_VARIANT:
        return arg;
    default:
        return "automation::binding::variantArgument(" + arg + ")";
    }
}

std::vector<const tlb::Interface*> interfaces(const tlb::Library& lib) {
    std::vector<const tlb::Interface*> out;
    for (const tlb::Entry& e : lib.entries)
        if (const auto* i = std::get_if<tlb::Interface>(&e))
            out.push_back(i);
    return out;
}

std::vector<const tlb::Coclass*> coclasses(const tlb::Library& lib) {
    std::vector<const tlb::Coclass*> out;
    for (const tlb::Entry& e : lib.entries)
        if (const auto* c = std::get_if<tlb::Coclass>(&e))
            out.push_back(c);
    return out;
}

// The name of the coclass's default interface (the first when none is marked).
std::string defaultInterface(const tlb::Library& lib, const tlb::Coclass& c) {
    const tlb::ImplType* chosen = c.implTypes.empty() ? nullptr : &c.implTypes.front();
    for (const tlb::ImplType& t : c.implTypes)
        if (t.flags & IMPLTYPEFLAG_FDEFAULT)
            chosen = &t;
    for (const tlb::Interface* i : interfaces(lib))
        if (chosen && i->iid == chosen->iid)
            return i->name;
    return "IUnknown";
}

std::string banner(const Options& o) {
    return "// Generated by tlbgen from " + commentText(o.sourceName) +
           ". Do not edit: change the description instead.\n";
}

std::string header(const tlb::Library& lib, const Options& o) {
    std::ostringstream s;
    s << banner(o) << "#pragma once\n\n"
      << "#include \"automation/interfaceinfo.h\"\n"
      << "#include \"automation/unknwn.h\"\n\n"
      << "#include <cstdint>\n\n";
    s << "// " << commentText(lib.helpString.empty() ? lib.name : lib.helpString) << ", version "
      << lib.major << "." << lib.minor << "\n";
    s << "inline constexpr GUID LIBID_" << lib.name << " = " << guidLiteral(lib.libid) << ";\n";
    for (const tlb::Interface* i : interfaces(lib))
        s << "inline constexpr IID IID_" << i->name << " = " << guidLiteral(i->iid) << ";\n";
    for (const tlb::Coclass* c : coclasses(lib))
        s << "inline constexpr CLSID CLASS_" << c->name << " = " << guidLiteral(c->clsid) << ";\n";

    for (const tlb::Interface* i : interfaces(lib)) {
        s << "\n";
        if (!i->doc.empty())
            s << "// " << commentText(i->doc) << "\n";
        s << "class " << i->name << " : public " << i->baseName << " {\n"
          << "public:\n"
          << "    static constexpr const IID& iid = IID_" << i->name << ";\n";
        for (const tlb::Function& f : i->functions)
            s << signature("    virtual ", f, " = 0;") << "\n";
        s << "\nprotected:\n    ~" << i->name << "() = default;\n};\n";
    }

    s << "\nnamespace " << o.baseName << " {\n"
      << "// What the runtime knows of each interface: its methods, table calls and proxies.\n";
    for (const tlb::Interface* i : interfaces(lib))
        s << "extern const automation::InterfaceInfo " << i->name << "Info;\n";
    s << "// Hands them to the runtime. This happens at start-up; calling it again is harmless.\n"
      << "void registerInterfaces();\n"
      << "} // namespace " << o.baseName << "\n";

    if (o.mode == Mode::Client) {
        for (const tlb::Coclass* c : coclasses(lib)) {
            s << "\n";
            if (!c->doc.empty())
                s << "// " << commentText(c->doc) << "\n";
            s << "class Co" << c->name << " {\npublic:\n"
              << "    // Creates an object of the class on the machine that MachineName names.\n"
              << "    static ComPtr<" << defaultInterface(lib, *c)
              << "> CreateRemote(const AnsiString& MachineName);\n};\n";
        }
    }
    return s.str();
}

void proxy(std::ostringstream& s, const tlb::Interface& i) {
    const std::string cls = i.name + "Proxy";
    s << "class " << cls << " final : public " << i.name << ", public automation::ProxyBase {\n"
      << "public:\n"
      << "    explicit " << cls << "(automation::ProxyChannel* channel) : channel_(channel) {}\n"
      << "    IUnknown* interfacePointer() override { return static_cast<" << i.name
      << "*>(this); }\n\n"
      << "    HRESULT QueryInterface(REFIID riid, void** ppv) override {\n"
      << "        return channel_->QueryInterface(riid, ppv);\n    }\n"
      << "    ULONG AddRef() override { return channel_->AddRef(); }\n"
      << "    ULONG Release() override { return channel_->Release(); }\n"
      << "    HRESULT GetTypeInfoCount(UINT* pctinfo) override {\n"
      << "        return channel_->getTypeInfoCount(pctinfo);\n    }\n"
      << "    HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override {\n"
      << "        return channel_->getTypeInfo(iTInfo, lcid, ppTInfo);\n    }\n"
      << "    HRESULT GetIDsOfNames(REFIID riid, const char16_t** rgszNames, UINT cNames, LCID "
         "lcid,\n"
      << "                          DISPID* rgDispId) override {\n"
      << "        return channel_->getIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);\n    }\n"
      << "    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,\n"
      << "                   DISPPARAMS* pDispParams, Variant* pVarResult, EXCEPINFO* "
         "pExcepInfo,\n"
      << "                   UINT* puArgErr) override {\n"
      << "        return channel_->invoke(dispIdMember, riid, lcid, wFlags, pDispParams, "
         "pVarResult,\n"
      << "                                pExcepInfo, puArgErr);\n    }\n";
    for (std::size_t m = 0; m < i.functions.size(); ++m) {
        const tlb::Function& f = i.functions[m];
        s << "\n" << signature("    ", f, " override {") << "\n";
        for (const tlb::Param& p : f.params)
            if (p.vt == (VT_VARIANT | VT_BYREF))
                s << "        if (!" << p.name << ")\n            return E_POINTER;\n";
        if (f.params.empty()) {
            s << "        const HRESULT callResult_ = channel_->callMethod(" << i.name << "Info, "
              << m << ", {});\n";
        } else {
            std::vector<std::string> items;
            for (const tlb::Param& p : f.params)
                items.push_back(packed(p));
            s << wrapped("        Variant callArgs_[] = {", items, "};") << "\n";
            s << "        const HRESULT callResult_ = channel_->callMethod(" << i.name << "Info, "
              << m << ", callArgs_);\n";
        }
        for (std::size_t k = 0; k < f.params.size(); ++k)
            if (f.params[k].flags & PARAMFLAG_FOUT)
                s << "        *" << f.params[k].name << " = std::move(callArgs_[" << k << "]);\n";
        s << "        return callResult_;\n    }\n";
    }
    s << "\nprivate:\n    automation::ProxyChannel* channel_;\n};\n\n";
}

std::string source(const tlb::Library& lib, const Options& o) {
    std::ostringstream s;
    s << banner(o) << "#include \"" << o.baseName << ".h\"\n\n"
      << "#include \"automation/bindingsupport.h\"\n\n"
      << "#include <iterator>\n#include <memory>\n\n";
    const std::string blob = o.baseName + "_typelib";
    if (o.mode == Mode::Server)
        s << "// The type library (" << o.baseName << "_typelib.cpp).\n"
          << "extern \"C\" const unsigned char " << blob << "[];\n\n";

    s << "namespace " << o.baseName << " {\nnamespace {\n\n";
    for (const tlb::Interface* i : interfaces(lib)) {
        for (const tlb::Function& f : i->functions) {
            if (f.params.empty())
                continue;
            s << "constexpr automation::ParamInfo " << i->name << "_" << f.name
              << "_params[] = {\n";
            for (const tlb::Param& p : f.params)
                s << "    {" << quoted(p.name) << ", " << vtText(p.vt) << ", " << flagsText(p.flags)
                  << "},\n";
            s << "};\n";
        }
        s << "\nconstexpr automation::MethodInfo " << i->name << "_methods[] = {\n";
        for (const tlb::Function& f : i->functions) {
            s << "    {" << quoted(f.name) << ", " << dispidText(f.memid) << ", " << f.tableIndex
              << ", ";
            if (f.params.empty())
                s << "{}";
            else
                s << i->name << "_" << f.name << "_params";
            s << "},\n";
        }
        s << "};\n\n";

        s << "HRESULT " << i->name
          << "_invoke(void* object, std::size_t index, std::span<Variant> args) {\n"
          << "    if (index >= std::size(" << i->name << "_methods))\n"
          << "        return DISP_E_MEMBERNOTFOUND;\n"
          << "    if (const HRESULT r = automation::binding::checkArguments(" << i->name
          << "_methods[index], args);\n        FAILED(r))\n        return r;\n"
          << "    auto* self = static_cast<" << i->name << "*>(object);\n"
          << "    switch (index) {\n";
        for (std::size_t m = 0; m < i->functions.size(); ++m) {
            const tlb::Function& f = i->functions[m];
            std::vector<std::string> items;
            for (std::size_t k = 0; k < f.params.size(); ++k)
                items.push_back(unpacked(f.params[k], k));
            s << "    case " << m << ":\n"
              << wrapped("        return self->" + f.name + "(", items, ");") << "\n";
        }
        s << "    }\n    return DISP_E_MEMBERNOTFOUND;\n}\n\n";

        proxy(s, *i);
        s << "std::unique_ptr<automation::ProxyBase> " << i->name
          << "_makeProxy(automation::ProxyChannel* channel) {\n"
          << "    return std::make_unique<" << i->name << "Proxy>(channel);\n}\n\n";
    }
    s << "} // namespace\n\n";
    for (const tlb::Interface* i : interfaces(lib))
        s << "const automation::InterfaceInfo " << i->name << "Info = {\n"
          << wrapped("    ",
                     {"IID_" + i->name, quoted(i->name), "IID_" + i->baseName, i->name + "_methods",
                      i->name + "_invoke", i->name + "_makeProxy"},
                     "};")
          << "\n\n";
    s << "void registerInterfaces() {\n";
    for (const tlb::Interface* i : interfaces(lib))
        s << "    automation::registerInterfaceInfo(" << i->name << "Info);\n";
    s << "}\n\nnamespace {\n[[maybe_unused]] const bool registered = (registerInterfaces(), "
         "true);\n"
      << "} // namespace\n\n} // namespace " << o.baseName << "\n\n";

    s << "// The build asks the linker for this symbol, so that every program that links the\n"
      << "// binding keeps this object, its registration";
    if (o.mode == Mode::Server)
        s << " and the type library it refers to";
    s << ".\nextern \"C\" {\nextern const void* const " << o.anchor << ";\n"
      << "const void* const " << o.anchor << " = ";
    if (o.mode == Mode::Server)
        s << blob << ";\n";
    else
        s << "&" << o.baseName << "::registered;\n";
    s << "}\n";
    return s.str();
}

std::string blobSource(const tlb::Library& lib, const Options& o) {
    const std::vector<std::uint8_t> bytes = tlb::encode(lib);
    const std::string name = o.baseName + "_typelib";
    std::ostringstream s;
    s << banner(o)
      << "// The type library, in the program's section \".typelib\" where LoadTypeLib finds "
         "it.\n"
      << "// Left alone by the address sanitizer, which would pad it inside the section.\n\n"
      << "extern \"C\" {\nextern const unsigned char " << name << "[" << bytes.size() << "];\n"
      << "__attribute__((section(\".typelib\"), used, no_sanitize(\"address\")))\n"
      << "const unsigned char " << name << "[" << bytes.size() << "] = {";
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        s << (k % 16 == 0 ? "\n   " : "") << " " << unsigned(bytes[k]) << ",";
    }
    s << "\n};\n}\n";
    return s.str();
}

std::string remoteSource(const tlb::Library& lib, const Options& o) {
    std::ostringstream s;
    s << banner(o)
      << "// Remote creation, apart from the rest of the binding: it needs the "
         "activation calls.\n"
      << "#include \"" << o.baseName << ".h\"\n\n"
      << "#include \"automation/com.h\"\n#include \"automation/exceptions.h\"\n";
    for (const tlb::Coclass* c : coclasses(lib)) {
        const std::string iface = defaultInterface(lib, *c);
        s << "\nComPtr<" << iface << "> Co" << c->name
          << "::CreateRemote(const AnsiString& MachineName) {\n"
          << "    COSERVERINFO serverInfo;\n"
          << "    serverInfo.pwszName = ansi::toUtf16(MachineName);\n"
          << "    MULTI_QI qi;\n"
          << "    qi.pIID = &IID_IUnknown;\n"
          << wrapped(
                 "    const HRESULT result = CoCreateInstanceEx(",
                 {"CLASS_" + c->name, "nullptr", "CLSCTX_REMOTE_SERVER", "&serverInfo", "1", "&qi"},
                 ");")
          << "\n"
          << "    OleCheck(result); // with the error object of a start that failed\n"
          << "    const auto unknown = ComPtr<IUnknown>::attach(qi.pItf);\n"
          << "    if (FAILED(qi.hr))\n        throw EOleSysError(AnsiString(), qi.hr);\n"
          << "    ComPtr<" << iface << "> object = unknown.as<" << iface << ">();\n"
          << "    if (!object)\n        throw Exception(\"Interface not supported\");\n"
          << "    return object;\n}\n";
    }
    return s.str();
}

} // namespace

std::vector<GeneratedFile> generate(const tlb::Library& library, const Options& options) {
    std::vector<GeneratedFile> out;
    out.push_back({options.baseName + ".h", header(library, options)});
    out.push_back({options.baseName + ".cpp", source(library, options)});
    if (options.mode == Mode::Server)
        out.push_back({options.baseName + "_typelib.cpp", blobSource(library, options)});
    else
        out.push_back({options.baseName + "_remote.cpp", remoteSource(library, options)});
    return out;
}

} // namespace tlbgen
