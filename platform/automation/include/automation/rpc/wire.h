#pragma once
// The wire format of the object RPC: frames and the messages they carry. Pure code (no
// sockets), so that it is tested and fuzzed directly.
//
// A frame is a 32-bit little-endian length (of what follows it), a 16-bit version, then one
// message: a type byte, a 32-bit call id and the message's fields. Every count and length that
// a frame holds is checked against the bytes that remain and against the limits below before
// anything is allocated.

#include "automation/rpc/session.h"
#include "automation/unknwn.h"

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace automation::rpc {

inline constexpr std::uint16_t kWireVersion = 1;

// The largest real answer is every word of a 115k-word list (about 1.2M UTF-16 units in 115k
// strings, some 3 MB on the wire); the limits leave it ample room and nothing more.
struct Limits {
    static constexpr std::uint32_t kMaxFrameBytes = 16u << 20;
    static constexpr std::uint32_t kMaxStringUnits = 4u << 20;
    static constexpr std::uint32_t kMaxArrayElements = 1u << 20; // in one array
    static constexpr std::uint32_t kMaxTotalElements = 1u << 21; // in all arrays of a message
    static constexpr std::uint32_t kMaxArrayDims = 8;
    static constexpr std::uint32_t kMaxNesting = 8;      // arrays in variants in arrays
    static constexpr std::uint32_t kMaxListItems = 1024; // arguments, names, dispids
};

inline constexpr std::size_t kFrameHeaderBytes = 6;

// An error object as it crosses: what the stub read from the server thread's slot.
struct ErrorObjectData {
    GUID guid;
    BStr source;
    BStr description;
    BStr helpFile;
    DWORD helpContext = 0;
    friend bool operator==(const ErrorObjectData&, const ErrorObjectData&) = default;
};

struct ExcepInfoData {
    WORD wCode = 0;
    BStr source;
    BStr description;
    BStr helpFile;
    DWORD helpContext = 0;
    HRESULT scode = S_OK;
    friend bool operator==(const ExcepInfoData&, const ExcepInfoData&) = default;
};

// -- Requests to an activator --------------------------------------------------------------
// A client asks for the server of a class. session: the caller's desktop session, for a server
// that is started for the request; nullopt from a caller that sends none (a client on another
// machine, or one of before the field), whose server gets the activator's own. On the wire it
// is the last field and takes no byte when absent.
struct ActivateRequest {
    ActivateRequest() = default;
    ActivateRequest(const CLSID& clsid, std::optional<Session> session = std::nullopt)
        : clsid(clsid), session(std::move(session)) {}
    CLSID clsid;
    std::optional<Session> session;
};
struct RegisterClassRequest { // a server offers a class object on its port
    CLSID clsid;
    std::uint16_t port = 0;
    std::uint32_t pid = 0;
};
struct RevokeClassRequest {
    CLSID clsid;
};

// -- Requests to a server ------------------------------------------------------------------
// probe: interfaces that the client expects to ask for next; the reply says for each whether
// the new object has it, which spares those QueryInterface calls.
struct CreateInstanceRequest {
    CLSID clsid;
    IID iid;
    std::vector<IID> probe;
};
struct QueryInterfaceRequest {
    std::uint64_t objectId = 0;
    IID iid;
};
// Sent without a reply: the peer gives back count references to the object.
struct ReleaseRequest {
    std::uint64_t objectId = 0;
    std::uint32_t count = 0;
};
// A call through an interface's table: args[i] is parameter i (empty for an [out] one).
struct CallRequest {
    std::uint64_t objectId = 0;
    IID iid;
    std::uint32_t method = 0;
    std::vector<Variant> args;
};
struct TypeInfoCountRequest {
    std::uint64_t objectId = 0;
};
struct IdsOfNamesRequest {
    std::uint64_t objectId = 0;
    IID riid;
    LCID lcid = 0;
    std::vector<BStr> names;
};
// IDispatch::Invoke: args in rgvarg order; byRef[i] marks an argument whose changed value the
// caller wants back.
struct InvokeRequest {
    std::uint64_t objectId = 0;
    DISPID dispid = 0;
    IID riid;
    LCID lcid = 0;
    WORD flags = 0;
    std::vector<Variant> args;
    std::vector<std::uint8_t> byRef;
    std::vector<DISPID> namedArgs;
    bool wantResult = false;
};

// -- Replies -------------------------------------------------------------------------------
struct StatusReply {
    HRESULT hr = S_OK;
};
struct ActivateReply {
    HRESULT hr = S_OK;
    std::uint16_t port = 0;
    BStr detail; // for a start that failed: which program, how, and its last words
    friend bool operator==(const ActivateReply&, const ActivateReply&) = default;
};
struct CreateReply {
    HRESULT hr = S_OK;
    std::uint64_t objectId = 0;
    std::vector<HRESULT> probed; // one for each interface of the request's probe
};
// args: the [out] and [in, out] arguments after the call, the others empty.
struct CallReply {
    HRESULT hr = S_OK;
    std::vector<Variant> args;
    std::optional<ErrorObjectData> error;
};
struct TypeInfoCountReply {
    HRESULT hr = S_OK;
    UINT count = 0;
};
struct IdsOfNamesReply {
    HRESULT hr = S_OK;
    std::vector<DISPID> dispids;
};
// byRefValues: one per argument of the request, the new value of each by-reference one.
struct InvokeReply {
    HRESULT hr = S_OK;
    Variant result;
    std::vector<Variant> byRefValues;
    ExcepInfoData excepInfo;
    UINT argErr = 0;
    std::optional<ErrorObjectData> error;
};

using Body =
    std::variant<ActivateRequest, RegisterClassRequest, RevokeClassRequest, CreateInstanceRequest,
                 QueryInterfaceRequest, ReleaseRequest, CallRequest, TypeInfoCountRequest,
                 IdsOfNamesRequest, InvokeRequest, StatusReply, ActivateReply, CreateReply,
                 CallReply, TypeInfoCountReply, IdsOfNamesReply, InvokeReply>;

struct Message {
    std::uint32_t callId = 0; // a reply carries the id of its request; 0: no reply wanted
    Body body;

    bool isReply() const;
};

// Raised by encode for a value that has no wire form (a variant type the layer does not carry)
// or that passes a limit. hr() is what the caller of the failed send is told.
struct EncodeError : std::runtime_error {
    enum class Kind { NoWireForm, TooLarge };
    EncodeError(Kind kind, const char* what) : std::runtime_error(what), kind(kind) {}
    HRESULT hr() const {
        return kind == Kind::TooLarge ? RPC_S_OUT_OF_RESOURCES_HR : DISP_E_BADVARTYPE;
    }
    Kind kind;
};

// The description of the error object that a reply too large for its frame is replaced with.
inline constexpr const char* kAnswerTooLargeText = "The answer is too large for one reply.";

// A reply of the same kind as reply that carries only the failure hr, with the sizes that the
// caller checks kept; for an over-limit reply an error object says that the answer is too
// large. What a server sends when the reply itself cannot go.
Body failureReply(const Body& reply, HRESULT hr);

// The whole frame of a message, header included.
QByteArray encodeFrame(const Message& message);
QByteArray encodeFrame(std::uint32_t callId, const Body& body);
// The same into *out, whose storage is reused when it is large enough (a sender that keeps one
// buffer allocates none per frame). *out is left as it was when the encoding throws.
void encodeFrame(std::uint32_t callId, const Body& body, QByteArray* out);

struct DecodeResult {
    std::optional<Message> message;
    std::string error; // why the bytes are not a message, when message is empty
};
// Decodes the part of a frame after its header.
DecodeResult decodeMessage(std::span<const std::uint8_t> bytes);

// Cuts a byte stream into frames. A header with a length out of bounds or a foreign version is
// an error at once, before the rest of that frame is buffered.
class FrameAssembler {
public:
    enum class Status { NeedMore, Frame, Error };

    // A peer that only ever sends small messages gets a smaller limit (at most the wire's).
    void setMaxFrameBytes(std::uint32_t bytes) {
        maxFrameBytes_ = std::min(bytes, Limits::kMaxFrameBytes);
    }

    void append(const char* data, std::size_t size);
    void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }
    // Room for size more bytes at the end, to read into without a copy; commit(n) then keeps
    // the n of them that were filled.
    char* prepare(std::size_t size);
    void commit(std::size_t filled);
    // On Frame, *payload views the message bytes; the view lasts until the next call.
    [[nodiscard]] Status next(std::span<const std::uint8_t>* payload, std::string* error);
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    std::size_t prepared_ = 0; // bytes at the end of buffer_ that prepare() added
    std::uint32_t maxFrameBytes_ = Limits::kMaxFrameBytes;
};

} // namespace automation::rpc
