// The client side: activation on a named machine, the proxies of remote objects, and the
// connections kept between queries.

#include "automation/errorinfo.h"
#include "automation/interfaceinfo.h"
#include "automation/rpc/endpoint.h"
#include "runtime.h"

#include <QDateTime>
#include <QEventLoop>
#include <QHostInfo>

#include <unordered_set>

namespace automation::rpc {

// -- Kept connections ----------------------------------------------------------------------

std::shared_ptr<Connection> ConnectionPool::findKept(const QHostAddress& address, quint16 port,
                                                     const QByteArray& key) {
    // Linear scan; an entry matches only when address, port and key are all equal and its
    // connection is still ready. Dead entries are skipped here and left for acquire or sweep to
    // remove. A hit refreshes lastUse, which restarts the idle clock that sweep checks.
    for (Kept& k : kept_) {
        if (k.address == address && k.port == port && k.key == key && k.connection->isReady()) {
            k.lastUse = QDateTime::currentMSecsSinceEpoch();
            return k.connection;
        }
    }
    return nullptr;
}

// Prefers a kept connection and reports through reused whether it got one, so callFresh knows a
// failure may come from a stale connection. Otherwise it opens a new connection with the 5000
// passed to connectTo, which also fills *hr. It returns null when that connect fails.
std::shared_ptr<Connection> ConnectionPool::acquire(const QHostAddress& address, quint16 port,
                                                    const QByteArray& key, HRESULT* hr,
                                                    bool* reused) {
    if (auto kept = findKept(address, port, key)) {
        *reused = true;
        *hr = S_OK;
        return kept;
    }
    *reused = false;
    auto c = connectTo(address, port, key, 5000, hr);
    if (!c)
        return nullptr;
    // Dead entries are pruned only when a new one is added. This keeps the list from growing with
    // closed connections between sweeps.
    std::erase_if(kept_, [](const Kept& k) { return !k.connection->isReady(); });
    kept_.push_back(Kept{address, port, key, c, QDateTime::currentMSecsSinceEpoch()});
    return c;
}

// Matches by pointer and removes the entry from the pool only. Proxies that hold the same
// shared_ptr keep using it.
void ConnectionPool::drop(const std::shared_ptr<Connection>& connection) {
    std::erase_if(kept_, [&](const Kept& k) { return k.connection == connection; });
}

void ConnectionPool::sweep() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // An entry goes when its connection is no longer ready. It also goes when it has been idle
    // longer than kKeepMs and the pool holds its only reference (use_count() == 1). A connection
    // that a live proxy still holds therefore stays kept, however long it is idle.
    std::erase_if(kept_, [&](const Kept& k) {
        return !k.connection->isReady() ||
               (now - k.lastUse > kKeepMs && k.connection.use_count() == 1);
    });
}

// Only the pool's references go; connections still held by proxies stay open.
void ConnectionPool::clear() {
    kept_.clear();
}

// -- Proxies -------------------------------------------------------------------------------

namespace {

// Mirrors a reply's error object onto this thread. No data clears the thread's error object, so a
// stale one cannot explain this call. If CreateErrorInfo itself fails, the function returns
// without touching it.
void putErrorObject(const std::optional<ErrorObjectData>& e) {
    if (!e) {
        (void)SetErrorInfo(0, nullptr);
        return;
    }
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.put())))
        return;
    // The && chain stops at the first setter that fails, leaving filled false.
    const bool filled = SUCCEEDED(create->SetGUID(e->guid)) &&
                        SUCCEEDED(create->SetSource(e->source)) &&
                        SUCCEEDED(create->SetDescription(e->description)) &&
                        SUCCEEDED(create->SetHelpFile(e->helpFile)) &&
                        SUCCEEDED(create->SetHelpContext(e->helpContext));
    // A half-filled object would tell the caller less than none: the result code then speaks.
    (void)SetErrorInfo(0, filled ? create.as<IErrorInfo>().get() : nullptr);
}

class RemoteObject;

// Caps each class's learned list, so the probe sent with every creation of the class stays at most
// 16 interfaces.
constexpr std::size_t kMaxLearned = 16;

// The interfaces that clients of this process asked objects of a class for: a new object of
// the class is asked for them with its creation.
std::unordered_map<CLSID, std::vector<IID>>& learnedInterfaces() {
    // Function-local static, built on first use and shared by the whole process.
    static std::unordered_map<CLSID, std::vector<IID>> learned;
    return learned;
}

// operator[] creates an empty list the first time a class is seen. The linear find keeps entries
// unique and is cheap with at most 16 of them.
void learnInterface(const CLSID& clsid, const IID& iid) {
    auto& list = learnedInterfaces()[clsid];
    if (list.size() < kMaxLearned && std::find(list.begin(), list.end(), iid) == list.end())
        list.push_back(iid);
}

// The raw connection pointer plus the server's object id. The same id arriving on two connections
// gives two distinct proxies.
struct ObjectKey {
    Connection* connection;
    std::uint64_t id;
    bool operator==(const ObjectKey&) const = default;
};
struct ObjectKeyHash {
    std::size_t operator()(const ObjectKey& k) const {
        // XOR of the two hashes; equal hashes are told apart by the defaulted operator==.
        return std::hash<const void*>()(k.connection) ^ std::hash<std::uint64_t>()(k.id);
    }
};
// The proxies of the process by their object, so that an object handed out twice on one
// connection has one identity here.
std::unordered_map<ObjectKey, RemoteObject*, ObjectKeyHash>& remoteObjects() {
    static std::unordered_map<ObjectKey, RemoteObject*, ObjectKeyHash> objects;
    return objects;
}

// One remote object with all its interface proxies; they share one count of references. The
// peer's references (one for each time it handed the object out) are given back together when
// the count comes to 0.
class RemoteObject final : public ProxyChannel {
public:
    // probe and probed: the interfaces asked for with the creation and the server's answers.
    static RemoteObject* make(std::shared_ptr<Connection> connection, std::uint64_t id,
                              const CLSID& clsid, const std::vector<IID>& probe,
                              const std::vector<HRESULT>& probed) {
        // An object handed out again on the same connection reuses its proxy and counts one more
        // peer reference, which Release later gives back in one request. A new proxy starts with
        // peerReferences_ at 1.
        auto& objects = remoteObjects();
        const ObjectKey key{connection.get(), id};
        RemoteObject* o;
        if (const auto it = objects.find(key); it != objects.end()) {
            o = it->second;
            ++o->peerReferences_;
        } else {
            o = new RemoteObject(std::move(connection), id, clsid);
            objects[key] = o;
        }
        // Pairs probe and probed up to the shorter list. emplace never overwrites an answer
        // already cached. Example: three probed interfaces with two answers records only the first
        // two; the third is asked by QueryInterface when needed.
        for (std::size_t i = 0; i < probe.size() && i < probed.size(); ++i)
            o->answered_.emplace(probe[i], probed[i]);
        return o;
    }

    // Every proxy returns this same pointer for IID_IUnknown, so pointer comparison gives object
    // identity.
    IUnknown* identity() { return &identity_; }

    // Idempotent through the null check. The closed-signal link is cut first so a later close does
    // not call back into a deleted object. The map entry is erased before the reset, because its
    // key is built from connection_.get(). Afterwards every remote call returns
    // RPC_E_DISCONNECTED.
    void disconnect() {
        if (!connection_)
            return;
        QObject::disconnect(closedLink_);
        remoteObjects().erase(ObjectKey{connection_.get(), id_});
        connection_.reset();
    }

    // Lookup order: the identity, then a cached interface proxy, then the cached dispatch proxy,
    // then the server. An IID with no binding that is not IDispatch fails locally without a round
    // trip. IDispatch without a binding gets a DispatchProxy.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = &identity_;
        } else if (const auto it = proxies_.find(riid); it != proxies_.end()) {
            *ppv = it->second->interfacePointer();
        } else if (riid == IID_IDispatch && dispatch_) {
            *ppv = static_cast<IDispatch*>(dispatch_.get());
        } else {
            const InterfaceInfo* info = findInterfaceInfo(riid);
            if (!info && riid != IID_IDispatch)
                return E_NOINTERFACE;
            if (!connection_)
                return RPC_E_DISCONNECTED;
            HRESULT hr = S_OK;
            // answered_ caches failures as well as successes, so an interface the server refused
            // is never asked again. It is prefilled with the answers to the creation probe.
            if (const auto known = answered_.find(riid); known != answered_.end()) {
                hr = known->second;
            } else {
                const Connection::Result r = connection_->call(QueryInterfaceRequest{id_, riid});
                if (FAILED(r.hr))
                    return transportFailure(r.hr);
                const auto* status = std::get_if<StatusReply>(&r.reply);
                if (!status)
                    return badReply();
                hr = status->hr;
                answered_.emplace(riid, hr);
                // Only answers from a real round trip are learned. The next creation of this class
                // then asks for this interface up front.
                learnInterface(clsid_, riid);
            }
            if (FAILED(hr))
                return hr;
            // Each interface gets one proxy object, kept in proxies_ until this RemoteObject is
            // deleted.
            if (info) {
                auto proxy = info->makeProxy(this);
                *ppv = proxy->interfacePointer();
                proxies_.emplace(riid, std::move(proxy));
            } else {
                dispatch_ = std::make_unique<DispatchProxy>(this);
                *ppv = static_cast<IDispatch*>(dispatch_.get());
            }
        }
        // Every successful path, cached or remote, adds one reference to the shared count.
        AddRef();
        return S_OK;
    }

    // The single count for the identity, the dispatch proxy and every interface proxy.
    ULONG AddRef() override { return ++references_; }

    // At zero, the peer's references go back in one ReleaseRequest sent without waiting for a
    // reply. disconnect then removes the map entry, so a later make for the same id creates a
    // fresh proxy instead of finding a deleted one.
    ULONG Release() override {
        const ULONG left = --references_;
        if (left > 0)
            return left;
        // A send fails only on a closed connection, and its close released the object there.
        if (connection_ && connection_->isReady())
            (void)connection_->send(Message{0, ReleaseRequest{id_, peerReferences_}});
        disconnect();
        delete this;
        return 0;
    }

    // The index and argument count are checked against the binding's description of the method
    // before anything is sent.
    HRESULT callMethod(const InterfaceInfo& iface, std::size_t index,
                       std::span<Variant> args) override {
        if (index >= iface.methods.size() || args.size() != iface.methods[index].params.size())
            return E_INVALIDARG;
        const auto params = iface.methods[index].params;
        if (!connection_)
            return noConnection();
        // The arguments travel without a copy; they come back when the call was not made.
        Body body = CallRequest{id_, iface.iid, static_cast<std::uint32_t>(index), {}};
        // Slots for parameters that are not [in] stay default-constructed. By-reference [in]
        // values are copied from their target; by-value ones are moved out.
        auto& sent = std::get<CallRequest>(body).args;
        sent.resize(args.size());
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (!(params[i].flags & PARAMFLAG_FIN))
                continue;
            if (args[i].isByRef())
                sent[i] = args[i].deref();
            else
                sent[i] = std::move(args[i]);
        }
        // Moves the by-value [in] arguments back into the caller's array, so a failed call does
        // not leave them empty.
        const auto giveBack = [&] {
            for (std::size_t i = 0; i < args.size(); ++i)
                if ((params[i].flags & PARAMFLAG_FIN) && !args[i].isByRef())
                    args[i] = std::move(sent[i]);
        };
        Connection::Result r = connection_->call(body);
        if (FAILED(r.hr)) {
            giveBack();
            return transportFailure(r.hr);
        }
        auto* reply = std::get_if<CallReply>(&r.reply);
        // A reply must carry exactly one value per argument; otherwise badReply closes the whole
        // connection.
        if (!reply || reply->args.size() != args.size()) {
            giveBack();
            return badReply();
        }
        // Only [out] slots take the returned values; [in]-only slots are not written back.
        for (std::size_t i = 0; i < args.size(); ++i)
            if (params[i].flags & PARAMFLAG_FOUT)
                args[i] = std::move(reply->args[i]);
        // Sets the reply's error object on this thread, or clears it when the reply has none.
        putErrorObject(reply->error);
        return reply->hr;
    }

    // Forwarded to the server. The count is written even when the reply's hr is a failure.
    HRESULT getTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo)
            return E_POINTER;
        if (!connection_)
            return noConnection();
        const Connection::Result r = connection_->call(TypeInfoCountRequest{id_});
        if (FAILED(r.hr))
            return transportFailure(r.hr);
        const auto* reply = std::get_if<TypeInfoCountReply>(&r.reply);
        if (!reply)
            return badReply();
        *pctinfo = reply->count;
        return reply->hr;
    }

    // Type information does not cross processes: late-bound callers go by names.
    HRESULT getTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
        if (ppTInfo)
            *ppTInfo = nullptr;
        return E_NOTIMPL;
    }

    // Null arrays are accepted only with zero names. The count is capped at kMaxListItems before
    // any request is built.
    HRESULT getIDsOfNames(REFIID riid, const char16_t** rgszNames, UINT cNames, LCID lcid,
                          DISPID* rgDispId) override {
        if ((!rgszNames || !rgDispId) && cNames > 0)
            return E_POINTER;
        if (cNames > Limits::kMaxListItems)
            return E_INVALIDARG;
        if (!connection_)
            return noConnection();
        IdsOfNamesRequest request;
        request.objectId = id_;
        request.riid = riid;
        request.lcid = lcid;
        for (UINT i = 0; i < cNames; ++i)
            request.names.emplace_back(rgszNames[i]);
        const Connection::Result r = connection_->call(std::move(request));
        if (FAILED(r.hr))
            return transportFailure(r.hr);
        const auto* reply = std::get_if<IdsOfNamesReply>(&r.reply);
        // The reply must have exactly cNames ids. They are copied even when the server's hr is a
        // failure, so the caller sees what the server wrote.
        if (!reply || reply->dispids.size() != cNames)
            return badReply();
        std::copy(reply->dispids.begin(), reply->dispids.end(), rgDispId);
        return reply->hr;
    }

    HRESULT invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                   DISPPARAMS* pDispParams, Variant* pVarResult, EXCEPINFO* pExcepInfo,
                   UINT* puArgErr) override {
        if (!pDispParams)
            return E_INVALIDARG;
        const DISPPARAMS& dp = *pDispParams;
        // cNamedArgs may not exceed cArgs, and each non-empty array needs a pointer.
        if (dp.cArgs > Limits::kMaxListItems || dp.cNamedArgs > dp.cArgs ||
            (dp.cArgs > 0 && !dp.rgvarg) || (dp.cNamedArgs > 0 && !dp.rgdispidNamedArgs))
            return E_INVALIDARG;
        if (!connection_)
            return noConnection();
        InvokeRequest request;
        request.objectId = id_;
        request.dispid = dispIdMember;
        request.riid = riid;
        request.lcid = lcid;
        request.flags = wFlags;
        request.wantResult = pVarResult != nullptr;
        // Every argument is sent dereferenced, with a flag for each by-reference slot. The
        // arguments keep their DISPPARAMS order, so the server sees the same order.
        for (UINT i = 0; i < dp.cArgs; ++i) {
            request.args.push_back(dp.rgvarg[i].deref());
            request.byRef.push_back(dp.rgvarg[i].isByRef() ? 1 : 0);
        }
        // With no named arguments this is an empty range, even when the pointer is null.
        request.namedArgs.assign(dp.rgdispidNamedArgs, dp.rgdispidNamedArgs + dp.cNamedArgs);
        Connection::Result r = connection_->call(std::move(request));
        if (FAILED(r.hr))
            return transportFailure(r.hr);
        auto* reply = std::get_if<InvokeReply>(&r.reply);
        // The reply carries one value per argument. Only by-reference slots are written back,
        // through their reference.
        if (!reply || reply->byRefValues.size() != dp.cArgs)
            return badReply();
        for (UINT i = 0; i < dp.cArgs; ++i)
            if (dp.rgvarg[i].isByRef())
                dp.rgvarg[i].deref() = std::move(reply->byRefValues[i]);
        if (pVarResult)
            *pVarResult = std::move(reply->result);
        // EXCEPINFO is filled only for DISP_E_EXCEPTION, and puArgErr only for the three codes
        // that name an argument.
        if (pExcepInfo && reply->hr == DISP_E_EXCEPTION) {
            pExcepInfo->wCode = reply->excepInfo.wCode;
            pExcepInfo->bstrSource = reply->excepInfo.source;
            pExcepInfo->bstrDescription = reply->excepInfo.description;
            pExcepInfo->bstrHelpFile = reply->excepInfo.helpFile;
            pExcepInfo->dwHelpContext = reply->excepInfo.helpContext;
            pExcepInfo->scode = reply->excepInfo.scode;
        }
        if (puArgErr && (reply->hr == DISP_E_TYPEMISMATCH || reply->hr == DISP_E_PARAMNOTFOUND ||
                         reply->hr == DISP_E_OVERFLOW))
            *puArgErr = reply->argErr;
        putErrorObject(reply->error);
        return reply->hr;
    }

private:
    // IUnknown of the object: its identity, the same pointer from every proxy.
    class Identity final : public IUnknown {
    public:
        // Forwards everything to its owner and has no count of its own. It lives inside
        // RemoteObject, so a Release through it may delete both.
        explicit Identity(RemoteObject* owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            return owner_->QueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return owner_->AddRef(); }
        ULONG Release() override { return owner_->Release(); }

    private:
        RemoteObject* owner_;
    };

    // IDispatch for an object whose interface the binding does not know.
    class DispatchProxy final : public IDispatch {
    public:
        // Created lazily on the first IDispatch request for which no binding exists. Each method
        // routes to the owner, which makes the remote call.
        explicit DispatchProxy(RemoteObject* owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            return owner_->QueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return owner_->AddRef(); }
        ULONG Release() override { return owner_->Release(); }
        HRESULT GetTypeInfoCount(UINT* pctinfo) override {
            return owner_->getTypeInfoCount(pctinfo);
        }
        HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override {
            return owner_->getTypeInfo(iTInfo, lcid, ppTInfo);
        }
        HRESULT GetIDsOfNames(REFIID riid, const char16_t** rgszNames, UINT cNames, LCID lcid,
                              DISPID* rgDispId) override {
            return owner_->getIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
        }
        HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                       DISPPARAMS* pDispParams, Variant* pVarResult, EXCEPINFO* pExcepInfo,
                       UINT* puArgErr) override {
            return owner_->invoke(dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult,
                                  pExcepInfo, puArgErr);
        }

    private:
        RemoteObject* owner_;
    };

    // Connects Connection::closed, with the connection as context object, to disconnect. The
    // returned link is kept so disconnect can cut it.
    RemoteObject(std::shared_ptr<Connection> connection, std::uint64_t id, const CLSID& clsid)
        : connection_(std::move(connection)), id_(id), clsid_(clsid), identity_(this) {
        closedLink_ = QObject::connect(connection_.get(), &Connection::closed, connection_.get(),
                                       [this] { disconnect(); });
    }
    ~RemoteObject() = default;

    // Clears the thread's error object, so a stale one does not explain this failure.
    HRESULT noConnection() {
        (void)SetErrorInfo(0, nullptr);
        return RPC_E_DISCONNECTED;
    }
    // A call that could not be made, or that broke: the object is gone for good.
    HRESULT transportFailure(HRESULT hr) {
        (void)SetErrorInfo(0, nullptr);
        // A timeout, a bad variant type or a lack of resources leaves the proxy attached, so the
        // call can be tried again. Any other transport failure detaches it, and later calls fail
        // without touching the network.
        if (hr == RPC_E_TIMEOUT || hr == DISP_E_BADVARTYPE || hr == RPC_S_OUT_OF_RESOURCES_HR)
            return hr;
        disconnect();
        return hr;
    }
    // Closes the connection for every proxy on it; their closed handlers detach them. The
    // disconnect that follows covers this proxy, since disconnect is idempotent.
    HRESULT badReply() {
        (void)SetErrorInfo(0, nullptr);
        if (connection_)
            connection_->close(QStringLiteral("closed the connection of %1: a reply that does "
                                              "not fit its call")
                                   .arg(connection_->peerName()));
        disconnect();
        return RPC_E_INVALID_DATAPACKET;
    }

    // Null once disconnected; every remote method checks it first.
    std::shared_ptr<Connection> connection_;
    QMetaObject::Connection closedLink_;
    std::uint64_t id_;
    CLSID clsid_;
    std::unordered_map<IID, HRESULT> answered_; // QueryInterface answers the server gave
    // How many times the peer handed this object out; all of them go back with the final Release.
    std::uint32_t peerReferences_ = 1;
    ULONG references_ = 0;
    Identity identity_;
    std::unordered_map<IID, std::unique_ptr<ProxyBase>> proxies_;
    std::unique_ptr<DispatchProxy> dispatch_;
};

// -- Activation ----------------------------------------------------------------------------

constexpr int kResolveMs = 10000;
// Attempts in activate's loop, each asking the activator again.
constexpr int kActivationAttempts = 5;
// The activator answers within its own start limit; this only guards against one that hangs.
constexpr int kActivateCallMs = 10 * 60 * 1000;
// How long askActivator keeps retrying after starting an activator.
constexpr int kActivatorStartMs = 10000;

// Numeric addresses and localhost need no lookup. Other names are resolved asynchronously inside a
// nested event loop bounded by kResolveMs. The done check before exec covers a callback that
// already ran. On a timeout the lookup is aborted and nothing is returned. An IPv4 address is
// preferred; otherwise the first address is used.
std::optional<QHostAddress> resolve(const QString& host) {
    QHostAddress numeric;
    if (numeric.setAddress(host))
        return numeric;
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    QEventLoop loop;
    QHostInfo info;
    bool done = false;
    const int id = QHostInfo::lookupHost(host, &loop, [&](const QHostInfo& result) {
        info = result;
        done = true;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(kResolveMs);
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done) {
        QHostInfo::abortHostLookup(id);
        return std::nullopt;
    }
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return std::nullopt;
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    return info.addresses().front();
}

// Calls over a kept connection, or a new one when the kept one turns out to be dead: a kept
// connection to a process that has ended never fails a query.
Connection::Result callFresh(const QHostAddress& address, quint16 port, const QByteArray& key,
                             const Body& request, int timeoutMs, HRESULT* connectHr,
                             std::shared_ptr<Connection>* used) {
    ConnectionPool& pool = apartment().pool;
    // Runs at most twice. If a reused connection fails its call, it is dropped from the pool and
    // one more attempt follows. Example: the first call on a kept connection fails, drop removes
    // it, and the second pass uses whatever acquire then returns. A connect failure returns at
    // once with connectHr and leaves *used unset.
    for (int attempt = 0;; ++attempt) {
        bool reused = false;
        auto c = pool.acquire(address, port, key, connectHr, &reused);
        if (!c)
            return Connection::Result{*connectHr, {}};
        Connection::Result r = c->call(request, timeoutMs);
        if (SUCCEEDED(r.hr) || !reused || attempt > 0) {
            *used = c;
            return r;
        }
        pool.drop(c);
    }
}

// A query to the address of this machine's activator starts one when none runs, as a server
// does; any other address that refuses fails at once.
Connection::Result askActivator(const QHostAddress& address, const QByteArray& key,
                                const Body& request, HRESULT* connectHr,
                                std::shared_ptr<Connection>* used) {
    // It retries only when the connect was refused as server-unavailable, the address is one whose
    // activator this process starts, and the start succeeded. It then polls every 50 ms for up to
    // kActivatorStartMs until the connect error changes.
    const quint16 port = activatorPort();
    Connection::Result r = callFresh(address, port, key, request, kActivateCallMs, connectHr, used);
    if (*connectHr != RPC_S_SERVER_UNAVAILABLE_HR || !startedActivatorServes(address) ||
        !startActivator())
        return r;
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + kActivatorStartMs;
    while (QDateTime::currentMSecsSinceEpoch() < deadline) {
        pause(50);
        r = callFresh(address, port, key, request, kActivateCallMs, connectHr, used);
        if (*connectHr != RPC_S_SERVER_UNAVAILABLE_HR)
            break;
    }
    return r;
}

// The port of the server that last made an object of a class on a machine.
struct FoundServer {
    CLSID clsid;
    QHostAddress address;
    quint16 port;
};
// Process-wide list with one entry per class and address; rememberServer updates the port in
// place.
std::vector<FoundServer>& foundServers() {
    static std::vector<FoundServer> found;
    return found;
}

void rememberServer(const CLSID& clsid, const QHostAddress& address, quint16 port) {
    auto& found = foundServers();
    for (FoundServer& f : found) {
        if (f.clsid == clsid && f.address == address) {
            f.port = port;
            return;
        }
    }
    found.push_back(FoundServer{clsid, address, port});
}

// A new object from the server that made the last one, while a kept connection to that very
// process is ready: a warm query then needs no activator round trip. False when the object
// has to be asked for through the activator (no such connection, the call broke, the server
// no longer serves the class); *hr is then unset.
bool createOnKnownServer(REFCLSID clsid, const QHostAddress& address, const QByteArray& key,
                         const std::vector<IID>& probe, ComPtr<IUnknown>* object, HRESULT* hr) {
    const auto& found = foundServers();
    const auto it = std::find_if(found.begin(), found.end(), [&](const FoundServer& f) {
        return f.clsid == clsid && f.address == address;
    });
    if (it == found.end())
        return false;
    auto server = apartment().pool.findKept(address, it->port, key);
    if (!server)
        return false;
    const Connection::Result c = server->call(CreateInstanceRequest{clsid, IID_IUnknown, probe});
    const auto* created = std::get_if<CreateReply>(&c.reply);
    if (FAILED(c.hr) || !created || created->hr == CO_E_SERVER_STOPPING ||
        created->hr == REGDB_E_CLASSNOTREG)
        return false;
    *hr = created->hr;
    if (SUCCEEDED(*hr))
        *object = ComPtr<IUnknown>(
            RemoteObject::make(server, created->objectId, clsid, probe, created->probed)
                ->identity());
    return true;
}

HRESULT activate(REFCLSID clsid, const QString& host, ComPtr<IUnknown>* object) {
    const auto address = resolve(host);
    if (!address)
        return RPC_S_SERVER_UNAVAILABLE_HR;
    std::string keyError;
    const auto key = keyForHost(host, &keyError);
    if (!key) {
        logLine(QString::fromStdString(keyError));
        return E_ACCESSDENIED;
    }
    // operator[] inserts an empty probe list for a class not seen before.
    if (HRESULT hr = S_OK;
        createOnKnownServer(clsid, *address, *key, learnedInterfaces()[clsid], object, &hr))
        return hr;
    // A server started for a query from this machine opens on the caller's desktop; another
    // machine's activator starts its servers in its own session and is told nothing of ours.
    ActivateRequest request{clsid};
    // Only local addresses carry the caller's session. Failing to get it is reported with an error
    // object built from the session error.
    if (isLocalAddress(*address)) {
        std::string sessionError;
        request.session = currentSession(&sessionError);
        if (!request.session) {
            logLine(QString::fromStdString(sessionError));
            putErrorObject(ErrorObjectData{
                GUID{}, BStr(),
                BStr::fromQString(QString::fromStdString(SysErrorMessage(CO_E_SERVER_EXEC_FAILURE) +
                                                         ": " + sessionError)),
                BStr(), 0});
            return CO_E_SERVER_EXEC_FAILURE;
        }
    }
    // The pauses grow: 10, 20, 30 and 40 ms before attempts 1 to 4.
    for (int attempt = 0; attempt < kActivationAttempts; ++attempt) {
        if (attempt > 0)
            pause(10 * attempt); // gives the activator time to learn that a server ended
        HRESULT hr = S_OK;
        std::shared_ptr<Connection> activator;
        const Connection::Result a = askActivator(*address, *key, request, &hr, &activator);
        // Transport failures to the activator map to server-unavailable, except access denied,
        // which passes through.
        if (FAILED(a.hr))
            return a.hr == E_ACCESSDENIED ? E_ACCESSDENIED : RPC_S_SERVER_UNAVAILABLE_HR;
        const auto* where = std::get_if<ActivateReply>(&a.reply);
        if (!where)
            return RPC_S_SERVER_UNAVAILABLE_HR;
        if (FAILED(where->hr)) {
            // The caller's error names the program that did not start, and why.
            if (!where->detail.empty())
                putErrorObject(ErrorObjectData{
                    GUID{}, BStr(),
                    BStr::fromQString(QString::fromStdString(SysErrorMessage(where->hr)) +
                                      QStringLiteral(": ") + where->detail.toQString()),
                    BStr(), 0});
            return where->hr;
        }

        std::shared_ptr<Connection> server;
        const std::vector<IID> probe = learnedInterfaces()[clsid];
        const Connection::Result c =
            callFresh(*address, where->port, *key,
                      CreateInstanceRequest{clsid, IID_IUnknown, probe}, -1, &hr, &server);
        // hr here is the connect result from callFresh; a refused key ends activation rather than
        // retrying.
        if (hr == E_ACCESSDENIED)
            return E_ACCESSDENIED;
        if (FAILED(c.hr))
            continue; // the server ended between the activator's answer and ours
        const auto* created = std::get_if<CreateReply>(&c.reply);
        if (!created)
            return RPC_E_INVALID_DATAPACKET;
        // A server that is shutting down sends the loop back to the activator for another one.
        if (created->hr == CO_E_SERVER_STOPPING)
            continue;
        if (FAILED(created->hr))
            return created->hr;
        // The port is remembered only after a successful creation, so the next activation can skip
        // the activator.
        rememberServer(clsid, *address, where->port);
        *object = ComPtr<IUnknown>(
            RemoteObject::make(server, created->objectId, clsid, probe, created->probed)
                ->identity());
        return S_OK;
    }
    // Reached after every attempt ended in a failed create call or a stopping server.
    return CO_E_SERVER_EXEC_FAILURE;
}

} // namespace

// Pointers are copied first, because each disconnect erases its own entry from the map. The
// proxies stay alive until released. Their calls fail with RPC_E_DISCONNECTED, and their Release
// sends nothing.
void disconnectAllProxies() {
    std::vector<RemoteObject*> all;
    for (auto& [key, o] : remoteObjects())
        all.push_back(o);
    for (RemoteObject* o : all)
        o->disconnect();
}

} // namespace automation::rpc

using namespace automation::rpc;

HRESULT CoCreateInstanceEx(REFCLSID rclsid, IUnknown* punkOuter, CLSCTX dwClsCtx,
                           COSERVERINFO* pServerInfo, DWORD dwCount, MULTI_QI* pResults) {
    if (!pResults || dwCount == 0)
        return E_INVALIDARG;
    // Every result slot is reset before the other checks, so any later failure leaves null
    // pointers and E_NOINTERFACE.
    for (DWORD i = 0; i < dwCount; ++i) {
        if (!pResults[i].pIID)
            return E_INVALIDARG;
        pResults[i].pItf = nullptr;
        pResults[i].hr = E_NOINTERFACE;
    }
    if (!onApartmentThread())
        return CO_E_NOTINITIALIZED;
    if (punkOuter)
        return CLASS_E_NOAGGREGATION;
    // Only out-of-process contexts are served; an empty server name means localhost.
    if (!(dwClsCtx & (CLSCTX_REMOTE_SERVER | CLSCTX_LOCAL_SERVER)))
        return REGDB_E_CLASSNOTREG;

    QString host = QStringLiteral("localhost");
    if (pServerInfo && !pServerInfo->pwszName.empty()) {
        const auto named = hostOfMachineName(pServerInfo->pwszName);
        if (!named)
            return RPC_S_SERVER_UNAVAILABLE_HR;
        host = *named;
    }

    (void)SetErrorInfo(0, nullptr); // no stale error object explains this call's failure
    ComPtr<IUnknown> object;
    const HRESULT hr = activate(rclsid, host, &object);
    if (FAILED(hr))
        return hr;

    // Each successful QueryInterface adds one reference to the caller's interface. Example: three
    // requests with two answered return CO_S_NOTALLINTERFACES, none answered gives E_NOINTERFACE,
    // and all answered gives S_OK.
    DWORD answered = 0;
    for (DWORD i = 0; i < dwCount; ++i) {
        void* itf = nullptr;
        pResults[i].hr = object->QueryInterface(*pResults[i].pIID, &itf);
        if (SUCCEEDED(pResults[i].hr)) {
            pResults[i].pItf = static_cast<IUnknown*>(itf);
            ++answered;
        }
    }
    if (answered == 0)
        return E_NOINTERFACE;
    return answered == dwCount ? S_OK : CO_S_NOTALLINTERFACES;
}
