/*
 * Shared helpers for the type-library tests: a hand-built library model with one dual interface
 * and one coclass, a byte view of a QByteArray, whole-file reading, and HRESULT formatting for
 * readable failure messages.
 */
#pragma once
// Shared pieces of the type-library tests.

#include "automation/typelib.h"

#include <QByteArray>
#include <QFile>
#include <span>
#include <string>

namespace typelibtest {

namespace tlb = automation::tlb;

// A small library in the shape that tlbgen makes: one dual interface and one coclass.
inline tlb::Library sampleLibrary() {
    tlb::Library lib;
    lib.libid = makeGuid("{11111111-2222-3333-4444-555555555555}");
    lib.name = "Sample";
    lib.helpString = "Sample Library";
    lib.major = 2;
    lib.minor = 1;
    lib.lcid = 0x0409;
    // One import entry, a library id with its version numbers and file name.
    lib.imports.push_back({LIBID_STDOLE2, 2, 0, "stdole2.tlb"});
    tlb::Interface i;
    i.iid = makeGuid("{AAAAAAAA-0000-0000-0000-000000000001}");
    i.name = "ISample";
    i.doc = "Sample interface";
    i.major = 1;
    // The interface is marked dual, OLE-automation compatible and dispatchable, with IDispatch as
    // its base.
    i.typeFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
    i.baseIid = IID_IDispatch;
    i.baseName = "IDispatch";
    // Ping takes a BSTR and a by-ref VARIANT, and Pong takes no parameters.
    i.functions.push_back({"Ping",
                           1,
                           7,
                           INVOKE_FUNC,
                           CC_STDCALL,
                           VT_HRESULT,
                           {{"Text", VT_BSTR, 1}, {"Result", VT_VARIANT | VT_BYREF, 2}}});
    i.functions.push_back({"Pong", 2, 8, INVOKE_FUNC, CC_STDCALL, VT_HRESULT, {}});
    lib.entries.emplace_back(i);
    tlb::Coclass c;
    c.clsid = makeGuid("{AAAAAAAA-0000-0000-0000-000000000002}");
    c.name = "Sample";
    c.doc = "Sample Object";
    c.major = 1;
    c.typeFlags = TYPEFLAG_FCANCREATE;
    // The coclass points at ISample by iid and marks it as its default interface.
    c.implTypes.push_back({i.iid, IMPLTYPEFLAG_FDEFAULT});
    lib.entries.emplace_back(c);
    return lib;
}

// The span aliases a's buffer, so it is valid only while a lives and is not changed.
inline std::span<const std::uint8_t> bytesOf(const QByteArray& a) {
    return {reinterpret_cast<const std::uint8_t*>(a.constData()),
            static_cast<std::size_t>(a.size())};
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline std::string hex(HRESULT r) {
    char buf[16];
    // The value is cast to unsigned so a failure code prints as eight hex digits; 16 bytes hold
    // "0x", eight digits and the terminator.
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(r));
    return buf;
}

} // namespace typelibtest
