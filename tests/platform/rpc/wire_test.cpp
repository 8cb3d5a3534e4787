/*
 * Tests the wire format: encodeFrame turns a Message into a frame, a header followed by a payload;
 * decodeMessage parses a payload back; and FrameAssembler cuts a byte stream into payloads. Round
 * trips compare decoded values and messages with the originals, and a table of hex strings pins
 * the encoding of one message of each kind. RawMessage builds payloads by hand, so each limit and
 * each malformed layout is checked for its exact decode error. The encode-side tests check that
 * what the decoder would refuse makes encodeFrame throw EncodeError instead, and the session tests
 * cover the optional variables carried at the end of an activation request.
 */
#include "automation/rpc/wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace automation::rpc;

namespace {

// Skips the header, so the frame has to be at least kFrameHeaderBytes long.
std::span<const std::uint8_t> payloadOf(const QByteArray& frame) {
    return {reinterpret_cast<const std::uint8_t*>(frame.constData()) + kFrameHeaderBytes,
            static_cast<std::size_t>(frame.size()) - kFrameHeaderBytes};
}

// Goes through encoder and decoder only, without the FrameAssembler.
DecodeResult roundTrip(const Message& m) {
    return decodeMessage(payloadOf(encodeFrame(m)));
}

// Wraps a value as the only argument of a call request so that any Variant can be pushed through
// the codec; after a failed decode the EXPECT reports the error and an empty Variant is returned.
Variant decodedArg(const Variant& v) {
    Message m{7, CallRequest{3, IID_IDispatch, 1, {v}}};
    const DecodeResult r = roundTrip(m);
    EXPECT_TRUE(r.message) << r.error;
    return r.message ? std::get<CallRequest>(r.message->body).args.at(0) : Variant();
}

// n strings with bounds low to low + n - 1; at() takes the offset from the first element whatever
// low is, and element i holds "word" plus a letter cycling through A to Z, so i = 27 gives
// "wordB".
SafeArray bstrVector(int low, int n) {
    SafeArray a = SafeArray::vector(VT_BSTR, low, low + n - 1);
    for (int i = 0; i < n; ++i)
        a.at(i) = Variant(BStr(u"word" + std::u16string(1, char16_t(u'A' + i % 26))));
    return a;
}

// Depth 0 is a plain int; each level wraps the value in a one-element array of variants, so
// nested(2) is an array holding an array holding 1.
Variant nested(int depth) {
    Variant v(std::int32_t(1));
    for (int i = 0; i < depth; ++i) {
        SafeArray a = SafeArray::vector(VT_VARIANT, 0, 0);
        a.at(0) = v;
        v = Variant(std::move(a));
    }
    return v;
}

// Frames written by hand for the cases an honest encoder never produces.
class RawMessage {
public:
    // The type byte comes first, then a 32-bit 1 ahead of the body fields.
    explicit RawMessage(std::uint8_t type) {
        put(type);
        put(std::uint32_t(1));
    }
    // Appends v's bytes as they lie in memory, with sizeof v deciding the width: put(0) writes a
    // 4-byte int and put(std::uint16_t(1)) two bytes, so each call's type has to match its field.
    template <class T> RawMessage& put(T v) {
        bytes_.append(reinterpret_cast<const char*>(&v), sizeof v);
        return *this;
    }
    // Sixteen zero bytes where a GUID goes; none of the errors tested here depends on its value.
    RawMessage& guid() {
        bytes_.append(QByteArray(16, '\0'));
        return *this;
    }
    // A call request with one argument whose encoding follows.
    static RawMessage callWithOneArgument() {
        // Type 7 is laid out as a call request: a 64-bit object id, an interface GUID, a 32-bit
        // method index and then the argument count, here 1.
        RawMessage r(7);
        r.put(std::uint64_t(1)).guid().put(std::uint32_t(0)).put(std::uint32_t(1));
        return r;
    }
    DecodeResult decode() const {
        return decodeMessage({reinterpret_cast<const std::uint8_t*>(bytes_.constData()),
                              static_cast<std::size_t>(bytes_.size())});
    }
    // Public so that tests can append or chop raw bytes directly.
    QByteArray bytes_;
};

// One message of every kind, with every field set.
std::vector<Message> everyMessage() {
    // CallIds 1 to 9 are requests, the release carries 0, and 10 to 17 are replies; the round-trip
    // test relies on this numbering for isReply.
    const GUID g = makeGuid("{262898CA-5498-43E5-B4D6-18AE39EEADDF}");
    ErrorObjectData error{g, BStr(u"Vellacor.Quillbox"), BStr(u"Variant is not an array"),
                          BStr(u"help.hlp"), 17};
    InvokeRequest invoke;
    invoke.objectId = 9;
    invoke.dispid = 4;
    invoke.riid = IID_NULL;
    invoke.lcid = 0x409;
    invoke.flags = DISPATCH_METHOD;
    invoke.args = {Variant(BStr(u"x")), Variant(std::int32_t(3))};
    invoke.byRef = {1, 0};
    invoke.namedArgs = {0};
    invoke.wantResult = true;
    InvokeReply invokeReply;
    invokeReply.hr = DISP_E_EXCEPTION;
    invokeReply.result = Variant(true);
    invokeReply.byRefValues = {Variant(BStr(u"y")), Variant()};
    invokeReply.excepInfo = {0, BStr(u"src"), BStr(u"desc"), BStr(), 5, E_UNEXPECTED};
    invokeReply.argErr = 1;
    invokeReply.error = error;

    // The list index equals the callId from the release onwards, so cases[13] and cases[16] below
    // are the messages with those callIds.
    return {
        {1, ActivateRequest{g}},
        {2, RegisterClassRequest{g, 40123, 4242}},
        {3, RevokeClassRequest{g}},
        {4, CreateInstanceRequest{g, IID_IUnknown, {IID_IDispatch, g}}},
        {5, QueryInterfaceRequest{77, IID_IDispatch}},
        {0, ReleaseRequest{77, 3}},
        {6, CallRequest{77, g, 2, {Variant(BStr(u"ab")), Variant(bstrVector(0, 4)), Variant()}}},
        {7, TypeInfoCountRequest{77}},
        {8, IdsOfNamesRequest{77, IID_NULL, 0x409, {BStr(u"GetWordRack"), BStr(u"Avarriant")}}},
        {9, invoke},
        {10, StatusReply{E_NOINTERFACE}},
        {11, ActivateReply{CO_E_SERVER_EXEC_FAILURE, 65535, BStr(u"/opt/x did not register")}},
        {12, CreateReply{S_OK, 5, {S_OK, E_NOINTERFACE}}},
        {13, CallReply{E_UNEXPECTED, {Variant(), Variant(bstrVector(0, 2))}, error}},
        {14, CallReply{S_OK, {}, std::nullopt}},
        {15, TypeInfoCountReply{S_OK, 1}},
        {16, IdsOfNamesReply{DISP_E_UNKNOWNNAME, {1, DISPID_UNKNOWN}}},
        {17, invokeReply},
    };
}

} // namespace

TEST(RpcWire, EveryVariantShapeRoundTrips) {
    // Two dimensions with element values i * 1000 - 70000, so they run negative and beyond the
    // range of a short.
    SafeArray matrix(VT_I4, {{-2, 3}, {5, 2}});
    for (std::size_t i = 0; i < matrix.elementCount(); ++i)
        matrix.at(i) = Variant(std::int32_t(i * 1000 - 70000));
    SafeArray bools = SafeArray::vector(VT_BOOL, 0, 1);
    bools.at(0) = Variant(true);
    SafeArray shorts = SafeArray::vector(VT_I2, 1, 2);
    shorts.at(0) = Variant(std::int16_t(-32768));
    shorts.at(1) = Variant(std::int16_t(32767));
    // The crossing words of a line: variants that hold arrays of variants.
    SafeArray attached = SafeArray::vector(VT_VARIANT, 0, 2);
    for (int i = 1; i <= 2; ++i) {
        SafeArray entry = SafeArray::vector(VT_VARIANT, 0, 4);
        entry.at(0) = Variant(BStr(u"A?C"));
        for (int f = 1; f <= 4; ++f)
            entry.at(f) = Variant(std::int32_t(i * f));
        // Element 0 of each entry is a string and elements 1 to 4 are ints, so one array mixes
        // types.
        attached.at(i) = Variant(std::move(entry));
    }
    Variant target(BStr(u"behind a reference"));

    const std::vector<std::pair<const char*, Variant>> cases = {
        {"empty", Variant()},
        {"null", Variant::null()},
        {"i2 min", Variant(std::int16_t(-32768))},
        {"i4 max", Variant(std::numeric_limits<std::int32_t>::max())},
        {"i4 min", Variant(std::numeric_limits<std::int32_t>::min())},
        {"bool true", Variant(true)},
        {"bool false", Variant(false)},
        {"error", Variant::error(DISP_E_PARAMNOTFOUND)},
        {"empty string", Variant(BStr())},
        {"text with NUL, non-ASCII and a lone surrogate",
         Variant(BStr(std::u16string(u"a\0b\u00e9\u20ac\xd800", 6)))},
        {"strings from 0", Variant(bstrVector(0, 1000))},
        {"strings from -5", Variant(bstrVector(-5, 3))},
        {"no elements", Variant(SafeArray::vector(VT_BSTR, 0, -1))},
        {"two dimensions", Variant(matrix)},
        {"booleans", Variant(bools)},
        {"shorts", Variant(shorts)},
        {"arrays in variants", Variant(attached)},
        {"deepest nesting", nested(Limits::kMaxNesting)},
    };
    // Each value has to decode equal to what was encoded; kMaxNesting itself is allowed, and one
    // level more makes encodeFrame throw.
    for (const auto& [name, value] : cases)
        EXPECT_EQ(decodedArg(value), value) << name;
    // A reference is sent as the value it points to, so what arrives is a plain copy with no
    // reference left.
    EXPECT_EQ(decodedArg(Variant::byRef(&target)), target) << "a reference goes as its value";
}

// Re-encoding each decoded message has to give the same frame, so no field may be lost or
// rewritten on the way through.
TEST(RpcWire, EveryMessageRoundTrips) {
    const std::vector<Message> cases = everyMessage();
    for (const Message& m : cases) {
        const QByteArray frame = encodeFrame(m);
        const DecodeResult r = decodeMessage(payloadOf(frame));
        ASSERT_TRUE(r.message) << r.error << " in message " << m.callId;
        EXPECT_EQ(r.message->callId, m.callId);
        EXPECT_EQ(r.message->body.index(), m.body.index());
        // isReply has to match the callId numbering of everyMessage, where replies start at 10.
        EXPECT_EQ(r.message->isReply(), m.callId >= 10) << m.callId;
        EXPECT_EQ(encodeFrame(*r.message), frame) << "message " << m.callId;
    }
    // IdsOfNamesReply, whose DISPID_UNKNOWN entry has to survive next to a known id.
    const DecodeResult r = decodeMessage(payloadOf(encodeFrame(cases[16])));
    const auto& ids = std::get<IdsOfNamesReply>(r.message->body);
    EXPECT_EQ(ids.hr, DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids.dispids, (std::vector<DISPID>{1, DISPID_UNKNOWN}));
    // CallReply with an error object; the round-trip loop checks only the body's type and the
    // re-encoded bytes, so the error object is compared field by field here.
    const DecodeResult withError = decodeMessage(payloadOf(encodeFrame(cases[13])));
    EXPECT_EQ(std::get<CallReply>(withError.message->body).error,
              std::get<CallReply>(cases[13].body).error);
}

// The bytes of every message as peers built before now read them: a field moved, dropped or
// written in another width changes them, even where encoder and decoder still agree.
TEST(RpcWire, EveryMessageKeepsItsBytes) {
    // Frames in hex, one per message of everyMessage and in the same order; the sizes of the two
    // lists are asserted equal below.
    const std::vector<const char*> expected = {
        "1700000001000101000000ca9828269854e543b4d618ae39eeaddf",
        "1d00000001000202000000ca9828269854e543b4d618ae39eeaddfbb9c92100000",
        "1700000001000303000000ca9828269854e543b4d618ae39eeaddf",
        "4b00000001000404000000ca9828269854e543b4d618ae39eeaddf0000000000000000c0000000000000460200"
        "00000004020000000000c000000000000046ca9828269854e543b4d618ae39eeaddf",
        "1f000000010005050000004d000000000000000004020000000000c000000000000046",
        "13000000010006000000004d0000000000000003000000",
        "77000000010007060000004d00000000000000ca9828269854e543b4d618ae39eeaddf02000000030000000800"
        "02000000610062000820010000000000040000000500000077006f007200640041000500000077006f00720064"
        "0042000500000077006f007200640043000500000077006f007200640044000000",
        "0f000000010008070000004d00000000000000",
        "57000000010009080000004d000000000000000000000000000000000000000000000009040000020000000b00"
        "000047006500740057006f00720064005200610063006b000900000041007600610072007200690061006e0074"
        "00",
        "4600000001000a0900000009000000000000000400000000000000000000000000000000000000090400000100"
        "0200000008000100000078000300030000000100010000000000000001",
        "0b0000000100400a00000002400080",
        "3f0000000100410b00000005000880ffff170000002f006f00700074002f007800200064006900640020006e00"
        "6f007400200072006500670069007300740065007200",
        "1f0000000100420c000000000000000500000000000000020000000000000002400080",
        "ba0000000100430d000000ffff00800200000000000820010000000000020000000500000077006f0072006400"
        "41000500000077006f0072006400420001ca9828269854e543b4d618ae39eeaddf11000000560065006c006c00"
        "610063006f0072002e005100750069006c006c0062006f00780017000000560061007200690061006e00740020"
        "006900730020006e006f007400200061006e0020006100720072006100790008000000680065006c0070002e00"
        "68006c00700011000000",
        "100000000100430e000000000000000000000000",
        "0f0000000100440f0000000000000001000000",
        "1700000001004510000000060002800200000001000000ffffffff",
        "c600000001004611000000090002800b00ffff0200000008000100000079000000000003000000730072006300"
        "0400000064006500730063000000000005000000ffff00800100000001ca9828269854e543b4d618ae39eeaddf"
        "11000000560065006c006c00610063006f0072002e005100750069006c006c0062006f00780017000000560061"
        "007200690061006e00740020006900730020006e006f007400200061006e002000610072007200610079000800"
        "0000680065006c0070002e0068006c00700011000000",
    };
    // A message added to everyMessage without its bytes here stops the test at the size check.
    const std::vector<Message> cases = everyMessage();
    ASSERT_EQ(cases.size(), expected.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(encodeFrame(cases[i]).toHex(), expected[i]) << "message " << cases[i].callId;
}

TEST(RpcWire, TheLargestRealAnswerFits) {
    // Every word of a 115k-word list, about ten letters each.
    SafeArray words = SafeArray::vector(VT_BSTR, 0, 115000);
    // Bounds 0 to 115000 give 115001 elements; element 0 stays empty and the rest hold 10 to 14
    // units each.
    for (std::size_t i = 1; i < words.elementCount(); ++i)
        words.at(i) = Variant(BStr(std::u16string(10 + i % 5, u'Q')));
    const Message m{1, CallReply{S_OK, {Variant(), Variant(std::move(words))}, std::nullopt}};
    const DecodeResult r = roundTrip(m);
    ASSERT_TRUE(r.message) << r.error;
    // The count after decoding shows that no element was dropped.
    EXPECT_EQ(std::get<CallReply>(r.message->body).args[1].parray().elementCount(), 115001u);
}

// Each case is a hand-built payload, and the decoder's error text has to match exactly.
TEST(RpcWire, CountsAndLengthsBeyondTheLimitsOrTheFrameAreRefused) {
    struct Case {
        const char* name;
        RawMessage raw;
        const char* error;
    };
    // A fresh call request with one argument, whose encoding each case appends.
    auto arg = [] { return RawMessage::callWithOneArgument(); };
    const std::uint16_t bstrArray = VT_ARRAY | VT_BSTR;
    const std::uint16_t variantArray = VT_ARRAY | VT_VARIANT;
    std::vector<Case> cases;
    // The length alone is refused, with no string bytes behind it.
    cases.push_back({"string over the limit", arg().put(VT_BSTR).put(Limits::kMaxStringUnits + 1),
                     "string longer than the limit"});
    // 50 units are declared but none follow, so the decoder stops at the end of the payload.
    cases.push_back(
        {"string longer than the frame", arg().put(VT_BSTR).put(std::uint32_t(50)), "truncated"});
    // An array is its type, a 16-bit number of dimensions, and then for each dimension an int
    // lower bound followed by an unsigned element count.
    cases.push_back(
        {"array over the limit",
         arg().put(bstrArray).put(std::uint16_t(1)).put(0).put(Limits::kMaxArrayElements + 1),
         "array larger than the limit"});
    // 2^11 times 2^10 makes 2^21 elements; the limit is checked against the product of the
    // dimensions.
    cases.push_back(
        {"dimensions multiply over the limit",
         arg().put(bstrArray).put(std::uint16_t(2)).put(0).put(1u << 11).put(0).put(1u << 10),
         "array larger than the limit"});
    // 1000 strings are declared and no bytes follow, so the array is refused for its size before
    // any element is read.
    cases.push_back({"array longer than the frame",
                     arg().put(bstrArray).put(std::uint16_t(1)).put(0).put(1000u),
                     "array larger than the frame"});
    cases.push_back({"no dimension", arg().put(bstrArray).put(std::uint16_t(0)),
                     "bad number of array dimensions"});
    cases.push_back({"too many dimensions",
                     arg().put(bstrArray).put(std::uint16_t(Limits::kMaxArrayDims + 1)),
                     "bad number of array dimensions"});
    // A lower bound of INT32_MAX with 2 elements puts the high bound at INT32_MAX + 1, which does
    // not fit in a 32-bit int.
    cases.push_back({"high bound overflows",
                     arg()
                         .put(bstrArray)
                         .put(std::uint16_t(1))
                         .put(std::numeric_limits<std::int32_t>::max())
                         .put(2u),
                     "array bound overflows"});
    // An interface pointer has no wire form.
    cases.push_back(
        {"unknown variant type", arg().put(std::uint16_t(VT_DISPATCH)), "unknown variant type"});
    // References never go on the wire, and neither do arrays of VT_EMPTY.
    cases.push_back({"reference on the wire", arg().put(std::uint16_t(VT_BYREF | VT_VARIANT)),
                     "unknown variant type"});
    cases.push_back({"array of nothing", arg().put(std::uint16_t(VT_ARRAY | VT_EMPTY)),
                     "unknown variant type"});
    cases.push_back(
        {"argument list over the limit",
         RawMessage(7).put(std::uint64_t(1)).guid().put(0u).put(Limits::kMaxListItems + 1),
         "list longer than the limit"});
    // 100 arguments are declared and none follow.
    cases.push_back({"argument list longer than the frame",
                     RawMessage(7).put(std::uint64_t(1)).guid().put(0u).put(100u),
                     "list longer than the frame"});
    cases.push_back({"unknown message type", RawMessage(99), "unknown message type"});
    // Type 6 with its object id and count complete, plus one byte the layout has no place for.
    cases.push_back({"bytes after the message",
                     RawMessage(6).put(std::uint64_t(1)).put(1u).put(std::uint8_t(0)),
                     "bytes after the message"});
    // Message type 64 + 3 with a flag byte of 2; only 0 and 1 are accepted.
    cases.push_back({"flag that is neither 0 nor 1",
                     RawMessage(64 + 3).put(0).put(0u).put(std::uint8_t(2)), "bad flag"});
    {
        // Nesting one deeper than the limit.
        RawMessage r = arg();
        // i runs from 0 to kMaxNesting inclusive, which makes kMaxNesting + 1 one-element array
        // levels around an empty innermost value.
        for (std::uint32_t i = 0; i <= Limits::kMaxNesting; ++i)
            r.put(variantArray).put(std::uint16_t(1)).put(0).put(1u);
        r.put(std::uint16_t(VT_EMPTY));
        cases.push_back({"nesting over the limit", r, "arrays nested too deeply"});
    }
    {
        // Two arrays, each within the limit, together over the message's budget.
        RawMessage r = RawMessage(7);
        // Three arguments.
        r.put(std::uint64_t(1)).guid().put(0u).put(3u);
        for (int i = 0; i < 3; ++i) {
            r.put(std::uint16_t(VT_ARRAY | VT_I2))
                .put(std::uint16_t(1))
                .put(0)
                .put(Limits::kMaxArrayElements);
            // The 2-byte elements are really present, so the frame-size check cannot fire before
            // the budget check does.
            r.bytes_.append(QByteArray(2 * Limits::kMaxArrayElements, '\0'));
        }
        cases.push_back({"arrays of a message over the budget", r,
                         "arrays of the message larger than the limit"});
    }
    // No case may produce a message, and each must give its own error.
    for (const Case& c : cases) {
        const DecodeResult r = c.raw.decode();
        EXPECT_FALSE(r.message) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
    }
}

// Every prefix of the payload, from 0 bytes to one short of the whole, has to fail with an error,
// and only the full payload decodes.
TEST(RpcWire, EveryTruncationOfAMessageIsAnError) {
    SafeArray attached = SafeArray::vector(VT_VARIANT, 0, 1);
    attached.at(1) = Variant(bstrVector(0, 3));
    // The nested array and the error object put many field ends inside the payload, so the cuts
    // cover many places.
    const Message m{5, CallReply{E_UNEXPECTED,
                                 {Variant(std::move(attached)), Variant(true)},
                                 ErrorObjectData{IID_IDispatch, BStr(u"s"), BStr(u"d"), {}, 1}}};
    const QByteArray frame = encodeFrame(m);
    const auto payload = payloadOf(frame);
    for (std::size_t n = 0; n < payload.size(); ++n) {
        const DecodeResult r = decodeMessage(payload.first(n));
        EXPECT_FALSE(r.message) << "prefix of " << n << " bytes";
        EXPECT_FALSE(r.error.empty());
    }
    EXPECT_TRUE(decodeMessage(payload).message);
}

// One nesting level, one string unit or one list item over the limit, and the encoder refuses to
// write it.
TEST(RpcWire, ValuesWithoutAWireFormAreNotEncoded) {
    EXPECT_THROW(encodeFrame(Message{
                     1, CallRequest{1, IID_IDispatch, 0, {nested(Limits::kMaxNesting + 1)}}}),
                 EncodeError);
    EXPECT_THROW(
        encodeFrame(Message{
            1, CallRequest{1,
                           IID_IDispatch,
                           0,
                           {Variant(BStr(std::u16string(Limits::kMaxStringUnits + 1, u'x')))}}}),
        EncodeError);
    EXPECT_THROW(
        encodeFrame(Message{
            1, CallRequest{1, IID_IDispatch, 0, std::vector<Variant>(Limits::kMaxListItems + 1)}}),
        EncodeError);
}

// What the reader would refuse is never sent: the caller hears why instead of its peer closing.
TEST(RpcWire, AMessageOverALimitIsRefusedAsTooLarge) {
    // array(n) is an array of n empty variants with bounds 0 to n - 1.
    const auto array = [](std::size_t n) {
        return Variant(SafeArray::vector(VT_VARIANT, 0, static_cast<std::int32_t>(n) - 1));
    };
    // A single array over the element limit, three arrays that each fit but together exceed the
    // message's total, and two strings of the longest allowed length that together exceed a frame.
    const std::vector<std::vector<Variant>> tooLarge = {
        {array(Limits::kMaxArrayElements + 1)},
        {array(Limits::kMaxArrayElements), array(Limits::kMaxArrayElements),
         array(1)}, // each fits, together they do not
        {Variant(BStr(std::u16string(Limits::kMaxStringUnits, u'x'))),
         Variant(BStr(std::u16string(Limits::kMaxStringUnits, u'x')))}, // over a frame
    };
    for (std::size_t i = 0; i < tooLarge.size(); ++i) {
        try {
            (void)encodeFrame(Message{1, CallReply{S_OK, tooLarge[i], std::nullopt}});
            ADD_FAILURE() << "case " << i << " was encoded";
        } catch (const EncodeError& e) {
            // Each of the three reports the same HRESULT, so a caller cannot tell them apart by
            // code.
            EXPECT_EQ(e.hr(), RPC_S_OUT_OF_RESOURCES_HR) << "case " << i << ": " << e.what();
        }
    }
    // Exactly kMaxTotalElements spread over two arrays still encodes and decodes.
    const std::vector<Variant> fits = {
        array(Limits::kMaxArrayElements),
        array(Limits::kMaxTotalElements - Limits::kMaxArrayElements)};
    EXPECT_TRUE(
        decodeMessage(payloadOf(encodeFrame(Message{1, CallReply{S_OK, fits, {}}}))).message);
}

// Frames a, b and a again are fed to one assembler either one byte at a time or all at once.
TEST(RpcWire, TheAssemblerCutsAStreamIntoFrames) {
    const QByteArray a = encodeFrame(Message{1, ActivateRequest{IID_IDispatch}});
    const QByteArray b =
        encodeFrame(Message{2, CallReply{S_OK, {Variant(bstrVector(0, 50))}, std::nullopt}});
    // b carries 50 strings, so its frame is much longer than a and arrives over many appends when
    // fed byte by byte.
    const QByteArray stream = a + b + a;

    // Byte by byte, then all at once: the same three frames.
    for (const std::size_t chunk : {std::size_t(1), std::size_t(stream.size())}) {
        FrameAssembler assembler;
        std::vector<std::uint32_t> ids;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            assembler.append(stream.constData() + at,
                             std::min<std::size_t>(chunk, stream.size() - at));
            std::span<const std::uint8_t> payload;
            std::string error;
            // After each append every complete frame is taken out, and the payload is decoded
            // before the next append.
            while (assembler.next(&payload, &error) == FrameAssembler::Status::Frame) {
                const DecodeResult r = decodeMessage(payload);
                ASSERT_TRUE(r.message) << r.error;
                ids.push_back(r.message->callId);
            }
            ASSERT_TRUE(error.empty()) << error;
        }
        EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 1})) << "chunks of " << chunk;
        // Nothing may stay buffered once the three frames are out.
        EXPECT_EQ(assembler.buffered(), 0u);
    }
}

TEST(RpcWire, TheAssemblerRefusesABadHeaderBeforeItsBody) {
    // A header is a 4-byte length and a 2-byte version, copied as they lie in memory.
    auto header = [](std::uint32_t length, std::uint16_t version) {
        QByteArray h(6, '\0');
        std::memcpy(h.data(), &length, 4);
        std::memcpy(h.data() + 4, &version, 2);
        return h;
    };
    // Each case is refused from the 6 header bytes alone, before any body has arrived.
    const std::vector<std::tuple<const char*, QByteArray, const char*>> cases = {
        {"oversized", header(Limits::kMaxFrameBytes + 1, kWireVersion),
         "frame length out of bounds"},
        {"shorter than any message", header(3, kWireVersion), "frame length out of bounds"},
        {"foreign version", header(100, 2), "unknown frame version"},
    };
    for (const auto& [name, bytes, expected] : cases) {
        FrameAssembler assembler;
        assembler.append(bytes);
        std::span<const std::uint8_t> payload;
        std::string error;
        EXPECT_EQ(assembler.next(&payload, &error), FrameAssembler::Status::Error) << name;
        EXPECT_EQ(error, expected) << name;
    }
    FrameAssembler assembler;
    // A length of exactly kMaxFrameBytes is accepted and waits for its body.
    assembler.append(header(Limits::kMaxFrameBytes, kWireVersion));
    std::span<const std::uint8_t> payload;
    std::string error;
    EXPECT_EQ(assembler.next(&payload, &error), FrameAssembler::Status::NeedMore)
        << "a frame of the largest size waits for its bytes";
}

// The caller's session rides at the end of an activation request: absent, it takes no byte, so
// a request of a peer that never sends one reads as before.
TEST(RpcWire, AnActivationCarriesTheCallersSessionVariables) {
    const GUID g = makeGuid("{262898CA-5498-43E5-B4D6-18AE39EEADDF}");
    // An empty value is allowed, as XAUTHORITY shows.
    const Session session = {{"DISPLAY", ":7"}, {"XAUTHORITY", ""}};
    const Message m{1, ActivateRequest{g, session}};
    EXPECT_EQ(encodeFrame(m).toHex(), "3600000001000101000000ca9828269854e543b4d618ae39eeaddf"
                                      "020000000700444953504c415902003a37"
                                      "0a0058415554484f524954590000");
    // A filled session, an empty one and none at all each decode back as sent, so an empty session
    // stays distinct from an absent one.
    for (const std::optional<Session>& sent :
         {std::optional<Session>(session), std::optional<Session>(Session{}),
          std::optional<Session>()}) {
        const DecodeResult r = roundTrip(Message{1, ActivateRequest{g, sent}});
        ASSERT_TRUE(r.message) << r.error;
        EXPECT_EQ(std::get<ActivateRequest>(r.message->body).session, sent);
    }
    // The largest session there can be fits the smallest frame that a reader takes of it.
    Session largest;
    // Every allowed name with a value of the greatest length.
    for (std::string_view name : kSessionVariableNames)
        largest.push_back({std::string(name), std::string(kMaxSessionValueBytes, 'v')});
    const QByteArray frame = encodeFrame(Message{1, ActivateRequest{g, largest}});
    // 4 + 2 is the header (length and version), then the type byte, the 32-bit field after it and
    // the 16-byte GUID; what remains is the session, at exactly kMaxSessionWireBytes.
    EXPECT_EQ(frame.size(), 4 + 2 + 1 + 4 + 16 + qsizetype(kMaxSessionWireBytes));
    EXPECT_TRUE(decodeMessage(payloadOf(frame)).message);
}

// Only the session's own variables, each once, short and without NUL, are read or written.
TEST(RpcWire, SessionsOutsideTheRulesAreRefusedBothWays) {
    // Builds an activation payload by hand, a GUID, a count and then a 16-bit length and the bytes
    // for each name and value, so counts and lengths can disagree with the content.
    const auto raw = [](std::uint32_t count,
                        const std::vector<std::pair<std::string, std::string>>& variables) {
        RawMessage r(1);
        r.guid().put(count);
        for (const auto& [name, value] : variables) {
            r.put(std::uint16_t(name.size()));
            r.bytes_.append(name.data(), qsizetype(name.size()));
            r.put(std::uint16_t(value.size()));
            r.bytes_.append(value.data(), qsizetype(value.size()));
        }
        return r;
    };
    const std::string nul("a\0b", 3);
    const std::string tooLong(kMaxSessionValueBytes + 1, 'x');
    struct Case {
        const char* name;
        Session session;
        const char* error;
    };
    // Each case has to be refused by the decoder with the given text and by the encoder with
    // EncodeError.
    const std::vector<Case> cases = {
        {"a variable outside the session", {{"LD_PRELOAD", "/tmp/x.so"}}, "not a session variable"},
        {"a name of another case", {{"display", ":1"}}, "not a session variable"},
        {"a name given twice",
         {{"DISPLAY", ":1"}, {"DISPLAY", ":2"}},
         "a session variable given twice"},
        {"a value with NUL", {{"DISPLAY", nul}}, "a session variable with NUL"},
        {"an empty name", {{"", ":1"}}, "not a session variable"},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const SessionVariable& v : c.session)
            pairs.emplace_back(v.name, v.value);
        // The count written is the real number of variables, so only the content is at fault.
        const DecodeResult r = raw(std::uint32_t(pairs.size()), pairs).decode();
        EXPECT_FALSE(r.message) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_THROW(encodeFrame(Message{1, ActivateRequest{IID_IDispatch, c.session}}),
                     EncodeError)
            << c.name;
    }
    // Lengths are refused before the bytes behind them are read.
    const struct {
        const char* name;
        RawMessage raw;
        const char* error;
    } bounds[] = {
        {"a value over the limit", raw(1, {{"DISPLAY", tooLong}}), "text longer than the limit"},
        {"a name longer than any of the list", raw(1, {{std::string(25, 'D'), ""}}),
         "text longer than the limit"},
        {"more variables than the list holds", raw(8, {}), "list longer than the limit"},
        {"a count beyond the frame", raw(7, {{"DISPLAY", ":1"}}), "list longer than the frame"},
        {"a value cut short",
         [&] {
             RawMessage r = raw(1, {{"DISPLAY", ":1"}});
             r.bytes_.chop(1);
             return r;
         }(),
         "truncated"},
    };
    // A 25-character name is longer than any allowed name; a count of 8 is more than the list of
    // names holds; a count of 7 with one variable behind it runs past the payload; the chopped
    // byte cuts a value short.
    for (const auto& c : bounds) {
        const DecodeResult r = c.raw.decode();
        EXPECT_FALSE(r.message) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
    }
    // The encoder refuses a value one byte over the limit as well.
    EXPECT_THROW(
        encodeFrame(Message{1, ActivateRequest{IID_IDispatch, Session{{"DISPLAY", tooLong}}}}),
        EncodeError);
}
