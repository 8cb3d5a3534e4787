/*
 * Tests the type library model and its binary blob directly, with no file involved. encode and
 * decode of sampleLibrary must round-trip, every truncation and single-field damage must be
 * refused, and validate must reject models the runtime cannot serve. fixChecksum recomputes the
 * blob's checksum after a change, so damage gets past the checksum and reaches the structural
 * checks behind it. Each invalid model is checked at validate, at decode of its encoding, and at
 * createTypeLib alike.
 */
#include "testsupport.h"

#include "automation/interfaceinfo.h"

#include <gtest/gtest.h>

#include <functional>

using namespace typelibtest;

namespace {

// Rewrites the checksum so that a change to the payload reaches the structural checks.
void fixChecksum(std::vector<std::uint8_t>& blob) {
    // The CRC32 covers everything after the header and is stored little-endian at kChecksumOffset.
    const std::uint32_t sum = tlb::crc32(std::span(blob).subspan(tlb::kHeaderSize));
    for (int k = 0; k < 4; ++k)
        blob[tlb::kChecksumOffset + k] = static_cast<std::uint8_t>(sum >> (8 * k));
}

TEST(TypeLibBlob, RoundTripsTheModel) {
    const tlb::Library lib = sampleLibrary();
    tlb::Library back;
    ASSERT_EQ(tlb::decode(tlb::encode(lib), &back), S_OK);
    EXPECT_EQ(back, lib);
}

// Each prefix, down to the empty one, must be refused. For prefixes past the header, the size
// field at bytes 8 to 11 is also set to the prefix's payload length and the checksum recomputed,
// so only the structural decoding can catch the missing end.
TEST(TypeLibBlob, EveryTruncationIsAnError) {
    const auto blob = tlb::encode(sampleLibrary());
    for (std::size_t n = 0; n < blob.size(); ++n) {
        // A shorter blob with a correct size and checksum still lacks its end.
        std::vector<std::uint8_t> cut(blob.begin(), blob.begin() + static_cast<long>(n));
        tlb::Library out;
        ASSERT_EQ(tlb::decode(cut, &out), TYPE_E_INVDATAREAD) << n;
        // A prefix no longer than kHeaderSize has no complete header to rewrite, so only longer
        // ones get the second check.
        if (n > tlb::kHeaderSize) {
            const std::uint32_t size = static_cast<std::uint32_t>(n - tlb::kHeaderSize);
            for (int k = 0; k < 4; ++k)
                cut[8 + k] = static_cast<std::uint8_t>(size >> (8 * k));
            fixChecksum(cut);
            ASSERT_EQ(tlb::decode(cut, &out), TYPE_E_INVDATAREAD) << n;
        }
    }
}

TEST(TypeLibBlob, DamageIsDetected) {
    const auto blob = tlb::encode(sampleLibrary());
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
        HRESULT expected;
    };
    // The offsets below count from the payload's start, just after the header.
    const std::size_t payload = tlb::kHeaderSize;
    // Changing a payload byte or the size field fails the blob's integrity checks, and a single
    // extra byte at the end is refused too.
    const Case cases[] = {
        {"magic", [](auto& b) { b[0] = 'X'; }, TYPE_E_INVDATAREAD},
        {"newer format", [](auto& b) { b[4] = 2; }, TYPE_E_UNSUPFORMAT},
        {"payload byte", [&](auto& b) { b[b.size() / 2] ^= 0x20; }, TYPE_E_INVDATAREAD},
        {"size field", [](auto& b) { b[8] ^= 1; }, TYPE_E_INVDATAREAD},
        {"trailing byte", [](auto& b) { b.push_back(0); }, TYPE_E_INVDATAREAD},
        // Past the checksum: the library's name claims 4 GB.
        {"huge string",
         [&](auto& b) {
             for (int k = 0; k < 4; ++k)
                 b[payload + 16 + k] = 0xFF;
             fixChecksum(b);
         },
         TYPE_E_INVDATAREAD},
        // The first import's count set to 2^32-1: rejected before anything is reserved.
        {"huge count",
         [&](auto& b) {
             // The byte widths of the fields before that count add up to 66 bytes past the
             // payload's start.
             const std::size_t at = payload + 16 + (4 + 6) + (4 + 14) + 4 + 4 + 2 + 2 + 4 + 4 + 2;
             for (int k = 0; k < 4; ++k)
                 b[at + k] = 0xFF;
             fixChecksum(b);
         },
         TYPE_E_INVDATAREAD},
    };
    for (const Case& c : cases) {
        auto damaged = blob;
        c.change(damaged);
        tlb::Library out;
        EXPECT_EQ(hex(tlb::decode(damaged, &out)), hex(c.expected)) << c.what;
    }
}

// Each case breaks one rule, and validate, decode of the encoded model and createTypeLib must all
// refuse it with TYPE_E_INVDATAREAD. encode still writes the blob, so decode must check the model
// after reading it. Names clash regardless of letter case.
TEST(TypeLibModel, ValidateRefusesWhatTheRuntimeCannotServe) {
    struct Case {
        const char* what;
        std::function<void(tlb::Library&)> change;
    };
    // The sample keeps its interface at entry 0 and its coclass at entry 1.
    auto iface = [](tlb::Library& l) -> tlb::Interface& {
        return std::get<tlb::Interface>(l.entries[0]);
    };
    const Case cases[] = {
        {"no library name", [](auto& l) { l.name.clear(); }},
        {"name with a zero byte",
         [&](auto& l) { iface(l).functions[0].name = std::string("Pi\0ng", 5); }},
        {"name with a blank", [&](auto& l) { iface(l).functions[0].params[0].name = "a b"; }},
        {"name starting with a digit", [](auto& l) { l.name = "2Sample"; }},
        {"unknown system kind", [](auto& l) { l.syskind = 7; }},
        {"parameter type", [&](auto& l) { iface(l).functions[0].params[0].vt = VT_DISPATCH; }},
        {"out by value", [&](auto& l) { iface(l).functions[0].params[0].flags = PARAMFLAG_FOUT; }},
        {"retval flag",
         [&](auto& l) { iface(l).functions[0].params[1].flags |= PARAMFLAG_FRETVAL; }},
        {"property", [&](auto& l) { iface(l).functions[0].invkind = INVOKE_PROPERTYGET; }},
        {"cdecl", [&](auto& l) { iface(l).functions[0].callconv = CC_CDECL; }},
        {"result type", [&](auto& l) { iface(l).functions[0].resultVt = VT_I4; }},
        {"same dispid", [&](auto& l) { iface(l).functions[1].memid = 1; }},
        {"same name in other case", [&](auto& l) { iface(l).functions[1].name = "PING"; }},
        {"same parameter name", [&](auto& l) { iface(l).functions[0].params[1].name = "text"; }},
        {"coclass of a foreign interface",
         [](auto& l) { std::get<tlb::Coclass>(l.entries[1]).implTypes[0].iid = IID_IDispatch; }},
        {"same guid twice",
         [&](auto& l) { std::get<tlb::Coclass>(l.entries[1]).clsid = iface(l).iid; }},
    };
    // The unchanged sample must pass, so each failure below comes from its one change.
    ASSERT_EQ(tlb::validate(sampleLibrary()), S_OK);
    for (const Case& c : cases) {
        tlb::Library lib = sampleLibrary();
        c.change(lib);
        EXPECT_EQ(tlb::validate(lib), TYPE_E_INVDATAREAD) << c.what;
        tlb::Library out;
        EXPECT_EQ(tlb::decode(tlb::encode(lib), &out), TYPE_E_INVDATAREAD) << c.what;
        ComPtr<ITypeLib> typeLib;
        EXPECT_EQ(automation::createTypeLib(lib, typeLib.put()), TYPE_E_INVDATAREAD) << c.what;
    }
}

} // namespace
