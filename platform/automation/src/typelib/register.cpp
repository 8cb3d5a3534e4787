/*
 * Writes and removes the machine registry entries for a type library. TypeLib gets a key by
 * library GUID and hexadecimal version holding the help string, the file path under locale 0 and
 * the system kind, FLAGS and an optional HELPDIR. Each dual or oleautomation interface gets an
 * Interface key that points back at the library. Everything read from the ITypeLib is gathered
 * before Registry::machine().update is entered, so a failing type-library call returns before any
 * key is written.
 */
#include "automation/registry.h"
#include "automation/typelib.h"

namespace {

using automation::Registry;
using automation::RegistryTree;

const QString kTypeLibRoot = QStringLiteral("HKEY_CLASSES_ROOT\\TypeLib\\");
const QString kInterfaceRoot = QStringLiteral("HKEY_CLASSES_ROOT\\Interface");
// Registered language-neutral, so a lookup for any locale finds the library.
const QString kLocaleSubkey = QStringLiteral("0");

QString guidText(const GUID& guid) {
    return QString::fromStdString(GUIDToString(guid));
}

// The system writes the version's parts in hexadecimal.
QString versionText(WORD major, WORD minor) {
    // Example: version 1.10 gives "1.a"; UnRegisterTypeLib builds the same text, so its lookups
    // match what registration wrote.
    return QStringLiteral("%1.%2").arg(major, 0, 16).arg(minor, 0, 16);
}

QString syskindText(SYSKIND syskind) {
    switch (syskind) {
    case SYS_WIN16:
        return QStringLiteral("win16");
    case SYS_MAC:
        return QStringLiteral("mac");
    case SYS_WIN64:
        return QStringLiteral("win64");
    // Any other system kind is written, and looked up, as win32.
    default:
        return QStringLiteral("win32");
    }
}

struct RegisteredInterface {
    IID iid;
    QString name;
};

// The interfaces that get a marshalling entry: the dual and the oleautomation ones.
HRESULT marshalledInterfaces(ITypeLib* lib, std::vector<RegisteredInterface>* out) {
    for (UINT k = 0, n = lib->GetTypeInfoCount(); k < n; ++k) {
        ComPtr<ITypeInfo> info;
        // A failing type info call stops the whole collection and its result is returned; entries
        // already pushed stay in out.
        if (const HRESULT r = lib->GetTypeInfo(k, info.put()); FAILED(r))
            return r;
        TYPEATTR* attr = nullptr;
        if (const HRESULT r = info->GetTypeAttr(&attr); FAILED(r))
            return r;
        // The attributes are copied so that nothing reads the TYPEATTR after ReleaseTypeAttr.
        const TYPEATTR copy = *attr;
        info->ReleaseTypeAttr(attr);
        if (copy.typekind != TKIND_INTERFACE && copy.typekind != TKIND_DISPATCH)
            continue;
        if (!(copy.wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION)))
            continue;
        BStr name;
        // MEMBERID_NIL asks for the type's own name, which becomes the Interface key's default
        // value.
        if (const HRESULT r =
                info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
            FAILED(r))
            return r;
        out->push_back({copy.guid, name.toQString()});
    }
    return S_OK;
}

} // namespace

HRESULT RegisterTypeLib(ITypeLib* lib, const QString& fullPath, const QString& helpDir) {
    if (!lib || fullPath.isEmpty())
        return E_INVALIDARG;
    try {
        TLIBATTR* attrPtr = nullptr;
        if (const HRESULT r = lib->GetLibAttr(&attrPtr); FAILED(r))
            return r;
        const TLIBATTR attr = *attrPtr;
        lib->ReleaseTLibAttr(attrPtr);
        BStr helpString;
        // Index -1 asks for the library's own documentation, and only its help string is
        // requested.
        if (const HRESULT r = lib->GetDocumentation(-1, nullptr, &helpString, nullptr, nullptr);
            FAILED(r))
            return r;
        std::vector<RegisteredInterface> interfaces;
        if (const HRESULT r = marshalledInterfaces(lib, &interfaces); FAILED(r))
            return r;

        const QString libid = guidText(attr.guid);
        const QString version = versionText(attr.wMajorVerNum, attr.wMinorVerNum);
        const QString key = kTypeLibRoot + libid + "\\" + version;
        Registry::machine().update([&](RegistryTree& tree) {
            // Key layout: TypeLib\{libid}\{version} holds the help string, with the locale, FLAGS
            // and HELPDIR subkeys below it.
            tree.setValue(key, {}, helpString.toQString());
            tree.setValue(key + "\\" + kLocaleSubkey + "\\" + syskindText(attr.syskind), {},
                          fullPath);
            // Library flags are stored in decimal, unlike the version.
            tree.setValue(key + "\\FLAGS", {}, QString::number(attr.wLibFlags));
            if (!helpDir.isEmpty())
                tree.setValue(key + "\\HELPDIR", {}, helpDir);
            for (const RegisteredInterface& i : interfaces) {
                const QString ikey = kInterfaceRoot + "\\" + guidText(i.iid);
                tree.setValue(ikey, {}, i.name);
                // Each interface is marshalled through CLSID_PSOAInterface, and its TypeLib subkey
                // names this library and version so that unregistration can find it.
                tree.setValue(ikey + "\\ProxyStubClsid32", {}, guidText(CLSID_PSOAInterface));
                tree.setValue(ikey + "\\TypeLib", {}, libid);
                tree.setValue(ikey + "\\TypeLib", QStringLiteral("Version"), version);
            }
        });
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        // Any other exception, including one thrown from the registry update, is reported as
        // TYPE_E_REGISTRYACCESS.
        return TYPE_E_REGISTRYACCESS;
    }
}

// The locale argument is ignored because registration always uses locale 0; the result is
// TYPE_E_REGISTRYACCESS when the given system kind was not registered for that version.
HRESULT UnRegisterTypeLib(const GUID& libidGuid, WORD major, WORD minor, LCID, SYSKIND syskind) {
    try {
        const QString libid = guidText(libidGuid);
        const QString version = versionText(major, minor);
        const QString libKey = kTypeLibRoot + libid;
        const QString key = libKey + "\\" + version;
        bool found = false;
        Registry::machine().update([&](RegistryTree& tree) {
            const QString localeKey = key + "\\" + kLocaleSubkey;
            found = tree.keyExists(localeKey + "\\" + syskindText(syskind));
            if (!found)
                return;
            tree.deleteTree(localeKey + "\\" + syskindText(syskind));
            // Example: with both win32 and win64 registered under 1.0, removing win32 leaves
            // 0\win64, so the locale key and the version stay and the update returns before
            // touching any interface.
            if (tree.subKeys(localeKey).isEmpty())
                tree.deleteTree(localeKey);
            // Other locales or system kinds of the same version keep the version's entries.
            for (const QString& sub : tree.subKeys(key))
                if (sub.compare("FLAGS", Qt::CaseInsensitive) != 0 &&
                    sub.compare("HELPDIR", Qt::CaseInsensitive) != 0)
                    return;
            // Only FLAGS and HELPDIR remain, so the whole version is deleted, and the library key
            // too once no version is left.
            tree.deleteTree(key);
            if (tree.subKeys(libKey).isEmpty())
                tree.deleteTree(libKey);
            // An Interface key is removed only when its TypeLib default matches libid, ignoring
            // case, and its Version equals this version text exactly, so interfaces registered by
            // another version stay.
            for (const QString& iid : tree.subKeys(kInterfaceRoot)) {
                const QString ikey = kInterfaceRoot + "\\" + iid + "\\TypeLib";
                const auto owner = tree.value(ikey);
                const auto ownerVersion = tree.value(ikey, QStringLiteral("Version"));
                if (owner && owner->compare(libid, Qt::CaseInsensitive) == 0 && ownerVersion &&
                    *ownerVersion == version)
                    tree.deleteTree(kInterfaceRoot + "\\" + iid);
            }
        });
        // found is set inside the update and tells whether the system kind key existed.
        return found ? S_OK : TYPE_E_REGISTRYACCESS;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return TYPE_E_REGISTRYACCESS;
    }
}
