// The server side of a request: class objects make objects, and calls reach the objects that
// the peer holds, through the interface's table or through IDispatch.

#include "automation/errorinfo.h"
#include "automation/interfaceinfo.h"
#include "runtime.h"

namespace automation::rpc {
namespace {

// Only IUnknown, IDispatch or an interface with a registered InterfaceInfo may be handed out; a
// successful query for any other interface is answered as E_NOINTERFACE.
bool canMarshal(REFIID iid) {
    return iid == IID_IUnknown || iid == IID_IDispatch || findInterfaceInfo(iid) != nullptr;
}

// The thread's error object, when the object says that it supports error info for iid.
std::optional<ErrorObjectData> takeErrorObject(ObjectTable& table, std::uint64_t id, REFIID iid) {
    // The slot is emptied before any check, so a stale error object never reaches a later reply;
    // the data is copied only when the object's ISupportErrorInfo answers S_OK for iid.
    ComPtr<IErrorInfo> info;
    (void)GetErrorInfo(0, info.put()); // taken out of the slot in any case
    void* raw = nullptr;
    if (!info || FAILED(table.query(id, IID_ISupportErrorInfo, &raw)) || !raw)
        return std::nullopt;
    if (static_cast<ISupportErrorInfo*>(raw)->InterfaceSupportsErrorInfo(iid) != S_OK)
        return std::nullopt;
    ErrorObjectData e;
    (void)info->GetGUID(&e.guid);
    (void)info->GetSource(&e.source);
    (void)info->GetDescription(&e.description);
    (void)info->GetHelpFile(&e.helpFile);
    (void)info->GetHelpContext(&e.helpContext);
    return e;
}

// Gets the class object through classes, which may report the class as not registered or the
// server as stopping, makes the object for m.iid and adds its IUnknown identity to the peer's
// table. The probe list is answered in order with one HRESULT per IID, so the reply tells which of
// those interfaces may be asked for.
Body createInstance(const CreateInstanceRequest& m, ObjectTable& table, ClassObjects& classes) {
    CreateReply reply;
    ComPtr<IUnknown> classObject;
    reply.hr = classes.classObject(m.clsid, &classObject);
    if (FAILED(reply.hr))
        return reply;
    const auto factory = classObject.as<IClassFactory>();
    if (!factory) {
        reply.hr = E_NOINTERFACE;
        return reply;
    }
    if (!canMarshal(m.iid)) {
        reply.hr = E_NOINTERFACE;
        return reply;
    }
    ComPtr<IUnknown> object;
    // An exception from the factory becomes E_UNEXPECTED instead of leaving the request without an
    // answer.
    try {
        reply.hr = factory->CreateInstance(nullptr, m.iid, object.putVoid());
    } catch (...) {
        reply.hr = E_UNEXPECTED;
    }
    if (FAILED(reply.hr))
        return reply;
    // A factory that reports success but gives no object is treated as a failure.
    if (!object) {
        reply.hr = E_UNEXPECTED;
        return reply;
    }
    // The table counts the object by its identity.
    ComPtr<IUnknown> identity;
    if (FAILED(object->QueryInterface(IID_IUnknown, identity.putVoid())) || !identity) {
        reply.hr = E_UNEXPECTED;
        return reply;
    }
    reply.objectId = table.add(identity.get());
    for (const IID& iid : m.probe) {
        void* raw = nullptr;
        HRESULT hr = table.query(reply.objectId, iid, &raw);
        if (SUCCEEDED(hr) && !canMarshal(iid))
            hr = E_NOINTERFACE;
        reply.probed.push_back(hr);
    }
    return reply;
}

// The queried pointer is not used: only whether the object answers for iid and whether iid can be
// marshaled goes back.
Body queryInterface(const QueryInterfaceRequest& m, ObjectTable& table) {
    void* raw = nullptr;
    StatusReply reply{table.query(m.objectId, m.iid, &raw)};
    if (SUCCEEDED(reply.hr) && !canMarshal(m.iid))
        reply.hr = E_NOINTERFACE;
    return reply;
}

// The checks run in this order: a missing object gives RPC_E_DISCONNECTED, an unknown interface
// E_NOINTERFACE, and a method index or argument count that does not match the InterfaceInfo
// RPC_E_INVALID_DATAPACKET.
Body call(CallRequest& m, ObjectTable& table) {
    CallReply reply;
    const InterfaceInfo* info = findInterfaceInfo(m.iid);
    if (!table.find(m.objectId)) {
        reply.hr = RPC_E_DISCONNECTED;
        return reply;
    }
    if (!info) {
        reply.hr = E_NOINTERFACE;
        return reply;
    }
    if (m.method >= info->methods.size() ||
        m.args.size() != info->methods[m.method].params.size()) {
        reply.hr = RPC_E_INVALID_DATAPACKET;
        return reply;
    }
    void* object = nullptr;
    reply.hr = table.query(m.objectId, m.iid, &object);
    if (FAILED(reply.hr))
        return reply;

    const auto params = info->methods[m.method].params;
    std::vector<Variant> args = std::move(m.args);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const ParamInfo& p = params[i];
        // Out-only arguments are cleared, so whatever the client sent in their place never reaches
        // the method; every other parameter that is not a VARIANT is coerced in place to its
        // declared type, and a failed coercion ends the call with that HRESULT.
        if (!(p.flags & PARAMFLAG_FIN))
            args[i].clear();
        if (p.vt == VT_VARIANT || p.vt == (VT_VARIANT | VT_BYREF))
            continue;
        const HRESULT hr = VariantChangeType(&args[i], args[i], 0, p.vt);
        if (FAILED(hr)) {
            reply.hr = hr;
            return reply;
        }
    }

    (void)SetErrorInfo(0, nullptr);
    try {
        reply.hr = info->invoke(object, m.method, args);
    } catch (...) {
        reply.hr = E_UNEXPECTED;
    }
    // The object may be gone now (a call that released the last reference of another peer
    // cannot touch ours: the table holds it while the peer does).
    reply.args.resize(params.size());
    for (std::size_t i = 0; i < params.size(); ++i)
        if (params[i].flags & PARAMFLAG_FOUT)
            reply.args[i] = std::move(args[i]);
    // On success the slot is cleared, so an error object set by a method that then succeeded stays
    // off the thread.
    if (FAILED(reply.hr))
        reply.error = takeErrorObject(table, m.objectId, m.iid);
    else
        (void)SetErrorInfo(0, nullptr);
    return reply;
}

// A failed query leaves its HRESULT in *hr, which becomes the reply's status when the caller
// returns early.
IDispatch* dispatchOf(ObjectTable& table, std::uint64_t id, HRESULT* hr) {
    void* raw = nullptr;
    *hr = table.query(id, IID_IDispatch, &raw);
    return SUCCEEDED(*hr) ? static_cast<IDispatch*>(raw) : nullptr;
}

Body typeInfoCount(const TypeInfoCountRequest& m, ObjectTable& table) {
    TypeInfoCountReply reply;
    if (IDispatch* d = dispatchOf(table, m.objectId, &reply.hr))
        reply.hr = d->GetTypeInfoCount(&reply.count);
    return reply;
}

Body idsOfNames(const IdsOfNamesRequest& m, ObjectTable& table) {
    IdsOfNamesReply reply;
    IDispatch* d = dispatchOf(table, m.objectId, &reply.hr);
    if (!d)
        return reply;
    std::vector<const char16_t*> names;
    for (const BStr& n : m.names)
        names.push_back(n.c_str());
    // Prefilled with DISPID_UNKNOWN, so any name the object leaves unresolved reads as unknown.
    reply.dispids.assign(m.names.size(), DISPID_UNKNOWN);
    reply.hr = d->GetIDsOfNames(m.riid, names.data(), static_cast<UINT>(names.size()), m.lcid,
                                reply.dispids.data());
    return reply;
}

Body invoke(InvokeRequest& m, ObjectTable& table) {
    InvokeReply reply;
    IDispatch* d = dispatchOf(table, m.objectId, &reply.hr);
    if (!d)
        return reply;
    // There may be no more named arguments than arguments, and byRef must hold exactly one mark
    // per argument.
    if (m.namedArgs.size() > m.args.size() || m.byRef.size() != m.args.size()) {
        reply.hr = DISP_E_BADPARAMCOUNT;
        return reply;
    }
    // By-reference arguments refer to values that live here; the others are passed as sent.
    std::vector<Variant> values = std::move(m.args);
    // rgvarg's by-reference entries point into values, so values must not be resized or destroyed
    // before the copy-back below.
    std::vector<Variant> rgvarg(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        rgvarg[i] = m.byRef[i] ? Variant::byRef(&values[i]) : std::move(values[i]);
    std::vector<DISPID> named = m.namedArgs;
    DISPPARAMS params;
    params.rgvarg = rgvarg.data();
    params.rgdispidNamedArgs = named.data();
    params.cArgs = static_cast<UINT>(rgvarg.size());
    params.cNamedArgs = static_cast<UINT>(named.size());
    EXCEPINFO excep;

    (void)SetErrorInfo(0, nullptr);
    try {
        reply.hr = d->Invoke(m.dispid, m.riid, m.lcid, m.flags, &params,
                             m.wantResult ? &reply.result : nullptr, &excep, &reply.argErr);
    } catch (...) {
        reply.hr = E_UNEXPECTED;
    }
    // Only by-reference slots carry a value back; the positions still match the arguments one for
    // one.
    reply.byRefValues.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        if (m.byRef[i])
            reply.byRefValues[i] = std::move(values[i]);
    // EXCEPINFO is copied only for DISP_E_EXCEPTION, the one result for which Invoke fills it in.
    if (reply.hr == DISP_E_EXCEPTION) {
        reply.excepInfo.wCode = excep.wCode;
        reply.excepInfo.source = excep.bstrSource;
        reply.excepInfo.description = excep.bstrDescription;
        reply.excepInfo.helpFile = excep.bstrHelpFile;
        reply.excepInfo.helpContext = excep.dwHelpContext;
        reply.excepInfo.scode = excep.scode;
    }
    if (FAILED(reply.hr))
        reply.error = takeErrorObject(table, m.objectId, IID_IDispatch);
    else
        (void)SetErrorInfo(0, nullptr);
    return reply;
}

} // namespace

// Dispatches on the type of the request. A Release gets no reply, even when the counts are wrong,
// and a request meant for an activator gets RPC_E_INVALID_DATAPACKET. m is passed by reference, so
// call and invoke move the arguments out of the request.
std::optional<Body> serveRequest(Message& request, ObjectTable& table, ClassObjects& classes) {
    return std::visit(
        [&](auto& m) -> std::optional<Body> {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, CreateInstanceRequest>)
                return createInstance(m, table, classes);
            else if constexpr (std::is_same_v<T, QueryInterfaceRequest>)
                return queryInterface(m, table);
            else if constexpr (std::is_same_v<T, ReleaseRequest>) {
                // A mismatch is only logged, and the peer gets no answer either way.
                if (!table.release(m.objectId, m.count))
                    logLine(QStringLiteral("a client gave back references that it did not hold"));
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, CallRequest>)
                return call(m, table);
            else if constexpr (std::is_same_v<T, TypeInfoCountRequest>)
                return typeInfoCount(m, table);
            else if constexpr (std::is_same_v<T, IdsOfNamesRequest>)
                return idsOfNames(m, table);
            else if constexpr (std::is_same_v<T, InvokeRequest>)
                return invoke(m, table);
            else
                return StatusReply{RPC_E_INVALID_DATAPACKET}; // a request for an activator
        },
        request.body);
}

} // namespace automation::rpc
