// Every variant type of the layer against every conversion, each row with the exact result.
#include "automation/exceptions.h"
#include "automation/variant.h"
#include "print.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

// The parameter type chooses the Variant constructor, so the literal is narrowed to 16 bits before
// it arrives; i2 and i4 keep table cells at the exact integer width of each column.
Variant i2(std::int16_t v) {
    return Variant(v);
}
Variant i4(std::int32_t v) {
    return Variant(v);
}
Variant str(const char16_t* s) {
    return Variant(s);
}

// Builds a one-dimensional BSTR array with bounds 0 to 1, and sets only element 1 to "WORD".
// Element 0 keeps whatever the array starts with. Each call builds a new array, so a row compares
// its source against a separately built copy rather than against itself.
Variant bstrArray() {
    Variant v(SafeArray::vector(VT_BSTR, 0, 1));
    v.arrayPut({1}, str(u"WORD"));
    return v;
}

// Same shape as bstrArray, but with VARIANT elements: element 1 holds i4(7) and element 0 is left
// as created.
Variant variantArray() {
    Variant v(SafeArray::vector(VT_VARIANT, 0, 1));
    v.arrayPut({1}, i4(7));
    return v;
}

// Referents of the VT_BYREF | VT_VARIANT sources; they outlive every row.
Variant refI4 = i4(70000);
// The byRef rows store the addresses of these two variants, not copies of them. They sit at
// namespace scope so the rows returned by conversionTable can still reach them after the function
// returns.
Variant refStr = str(u"7");

// name is only printed, through SCOPED_TRACE; value is the variant that is converted.
struct Source {
    const char* name;
    Variant value;
};

// Columns: VT_I2, VT_I4, VT_BOOL, VT_BSTR, VT_EMPTY, VT_VARIANT. A result is the converted
// value, or the failure code.
struct Result {
    // hr is the code the conversion must return; value is only compared when hr is S_OK.
    HRESULT hr;
    Variant value;
    // The two implicit constructors let a table cell be written as either a Variant (success with
    // that value) or an HRESULT (failure with a default, unused value).
    Result(Variant v) : hr(S_OK), value(std::move(v)) {}
    Result(HRESULT h) : hr(h) {}
};

// The order here is the column order of Row::results; the test pairs them by the same index c.
constexpr VARTYPE kTargets[] = {VT_I2, VT_I4, VT_BOOL, VT_BSTR, VT_EMPTY, VT_VARIANT};
const HRESULT MISMATCH = DISP_E_TYPEMISMATCH;
const HRESULT OVERFLOW_ = DISP_E_OVERFLOW;

struct Row {
    Source source;
    // Result has no default constructor, so every row must spell out all six cells in kTargets
    // order.
    Result results[6];
};

// Rebuilt on every call, so the array sources are new each time. Examples: i4(70000) overflows
// VT_I2 because it exceeds 32767, yet fits VT_I4 and converts to VT_BOOL true because it is
// nonzero. " -12 " parses with its blanks, but "12x" and "-" are mismatches. "tRUE" and "False"
// convert only to VT_BOOL. VT_NULL, VT_ERROR and arrays fail every target except VT_VARIANT,
// including VT_EMPTY, where all other sources yield empty.
std::vector<Row> conversionTable() {
    const Variant empty;
    const Variant null = Variant::null();
    const Variant err = Variant::error(DISP_E_PARAMNOTFOUND);
    const Variant t(true), f(false);
    // Used for the "VT_I4 min" row: -2147483648 is below -32768, so VT_I2 overflows, while the
    // string form keeps every digit.
    const std::int32_t min32 = std::numeric_limits<std::int32_t>::min();
    return {
        {{"VT_EMPTY", empty}, {i2(0), i4(0), f, str(u""), empty, empty}},
        {{"VT_NULL", null}, {MISMATCH, MISMATCH, MISMATCH, MISMATCH, MISMATCH, null}},
        {{"VT_I2 0", i2(0)}, {i2(0), i4(0), f, str(u"0"), empty, i2(0)}},
        {{"VT_I2 -32768", i2(-32768)},
         {i2(-32768), i4(-32768), t, str(u"-32768"), empty, i2(-32768)}},
        {{"VT_I4 -1", i4(-1)}, {i2(-1), i4(-1), t, str(u"-1"), empty, i4(-1)}},
        {{"VT_I4 70000", i4(70000)}, {OVERFLOW_, i4(70000), t, str(u"70000"), empty, i4(70000)}},
        {{"VT_I4 min", i4(min32)},
         {OVERFLOW_, i4(min32), t, str(u"-2147483648"), empty, i4(min32)}},
        {{"VT_BOOL true", t}, {i2(-1), i4(-1), t, str(u"-1"), empty, t}},
        {{"VT_BOOL false", f}, {i2(0), i4(0), f, str(u"0"), empty, f}},
        {{"VT_BSTR \"\"", str(u"")}, {MISMATCH, MISMATCH, MISMATCH, str(u""), empty, str(u"")}},
        {{"VT_BSTR \" -12 \"", str(u" -12 ")},
         {i2(-12), i4(-12), t, str(u" -12 "), empty, str(u" -12 ")}},
        {{"VT_BSTR \"0\"", str(u"0")}, {i2(0), i4(0), f, str(u"0"), empty, str(u"0")}},
        {{"VT_BSTR \"32768\"", str(u"32768")},
         {OVERFLOW_, i4(32768), t, str(u"32768"), empty, str(u"32768")}},
        {{"VT_BSTR \"2147483648\"", str(u"2147483648")},
         {OVERFLOW_, OVERFLOW_, t, str(u"2147483648"), empty, str(u"2147483648")}},
        {{"VT_BSTR \"99999999999999999999\"", str(u"99999999999999999999")},
         {OVERFLOW_, OVERFLOW_, t, str(u"99999999999999999999"), empty,
          str(u"99999999999999999999")}},
        {{"VT_BSTR \"99999999999999999999x\"", str(u"99999999999999999999x")},
         {MISMATCH, MISMATCH, MISMATCH, str(u"99999999999999999999x"), empty,
          str(u"99999999999999999999x")}},
        {{"VT_BSTR \"abc\"", str(u"abc")},
         {MISMATCH, MISMATCH, MISMATCH, str(u"abc"), empty, str(u"abc")}},
        {{"VT_BSTR \"12x\"", str(u"12x")},
         {MISMATCH, MISMATCH, MISMATCH, str(u"12x"), empty, str(u"12x")}},
        {{"VT_BSTR \"-\"", str(u"-")}, {MISMATCH, MISMATCH, MISMATCH, str(u"-"), empty, str(u"-")}},
        {{"VT_BSTR \"tRUE\"", str(u"tRUE")},
         {MISMATCH, MISMATCH, t, str(u"tRUE"), empty, str(u"tRUE")}},
        {{"VT_BSTR \"False\"", str(u"False")},
         {MISMATCH, MISMATCH, f, str(u"False"), empty, str(u"False")}},
        {{"VT_ERROR", err}, {MISMATCH, MISMATCH, MISMATCH, MISMATCH, MISMATCH, err}},
        {{"VT_ARRAY|VT_BSTR", bstrArray()},
         {MISMATCH, MISMATCH, MISMATCH, MISMATCH, MISMATCH, bstrArray()}},
        {{"VT_ARRAY|VT_VARIANT", variantArray()},
         {MISMATCH, MISMATCH, MISMATCH, MISMATCH, MISMATCH, variantArray()}},
        // A reference converts what it refers to; the copy holds the value, not the reference.
        {{"VT_BYREF|VT_VARIANT to VT_I4 70000", Variant::byRef(&refI4)},
         {OVERFLOW_, i4(70000), t, str(u"70000"), empty, i4(70000)}},
        {{"VT_BYREF|VT_VARIANT to VT_BSTR \"7\"", Variant::byRef(&refStr)},
         {i2(7), i4(7), t, str(u"7"), empty, str(u"7")}},
    };
}

// Each of the 6 targets is tried twice for every row: once into a separate destination and once in
// place with source and destination the same variant.
TEST(VariantChangeType, EveryTypeAgainstEveryTarget) {
    for (const Row& row : conversionTable()) {
        for (std::size_t c = 0; c < std::size(kTargets); ++c) {
            const VARTYPE target = kTargets[c];
            const Result& want = row.results[c];
            SCOPED_TRACE(std::string(row.source.name) + " to vt " + std::to_string(target));
            // Snapshot of the source, so a conversion that changed its input, including through a
            // byRef source, is caught.
            const Variant before = row.source.value;
            // A sentinel destination: on failure it must still hold 12345, which shows that
            // nothing was partly written.
            Variant out = i4(12345);
            EXPECT_EQ(VariantChangeType(&out, row.source.value, 0, target), want.hr);
            if (want.hr == S_OK)
                EXPECT_EQ(out, want.value);
            else
                EXPECT_EQ(out, i4(12345)); // a failure leaves the destination alone
            EXPECT_EQ(row.source.value, before);

            // In place, as the runtime converts arguments.
            Variant inPlace = row.source.value;
            // The same Variant is passed as both destination and source. On success it must hold
            // the converted value; on failure it must still equal the original.
            EXPECT_EQ(VariantChangeType(&inPlace, inPlace, 0, target), want.hr);
            EXPECT_EQ(inPlace, want.hr == S_OK ? want.value : row.source.value);
        }
    }
}

// With VARIANT_ALPHABOOL, booleans become "True"/"False" rather than the "-1"/"0" of the table.
// VT_ERROR, VT_DISPATCH and VT_UNKNOWN are rejected as a type mismatch; the second group is
// rejected as a bad variant type. An array target from a scalar is a mismatch.
TEST(VariantChangeType, FlagsAndUnknownTargets) {
    Variant out;
    EXPECT_EQ(VariantChangeType(&out, Variant(true), VARIANT_ALPHABOOL, VT_BSTR), S_OK);
    EXPECT_EQ(out, str(u"True"));
    EXPECT_EQ(VariantChangeType(&out, Variant(false), VARIANT_ALPHABOOL, VT_BSTR), S_OK);
    EXPECT_EQ(out, str(u"False"));
    for (VARTYPE target : {VT_ERROR, VT_DISPATCH, VT_UNKNOWN})
        EXPECT_EQ(VariantChangeType(&out, i4(1), 0, target), DISP_E_TYPEMISMATCH) << target;
    for (VARTYPE target : {VT_HRESULT, VT_VOID, VARTYPE(0x7F)})
        EXPECT_EQ(VariantChangeType(&out, i4(1), 0, target), DISP_E_BADVARTYPE) << target;
    EXPECT_EQ(VariantChangeType(&out, i4(1), 0, VT_ARRAY | VT_BSTR), DISP_E_TYPEMISMATCH);
}

// The runtime's throwing conversions: a value, or EVariantError with the runtime's text.
TEST(VariantRuntimeConversions, ValueOrInvalidVariantTypeConversion) {
    // An empty optional means that conversion must throw EVariantError with the text checked
    // below. Examples: "TRUE" converts to bool but not to int; "3000000000" is outside int32, so
    // toInt fails while toBool gives true. A bool reads as "True" here, not "-1".
    struct Case {
        const char* name;
        Variant value;
        std::optional<std::int32_t> asInt;
        std::optional<bool> asBool;
        std::optional<std::u16string> asBStr;
        std::optional<std::string> asAnsi; // Windows-1252 bytes
    };
    // Alias so that failing cells read as words in the table.
    const std::nullopt_t fails = std::nullopt;
    const Case cases[] = {
        {"VT_EMPTY", Variant(), 0, false, u"", ""},
        {"VT_NULL", Variant::null(), fails, fails, fails, fails},
        {"VT_I2 -5", i2(-5), -5, true, u"-5", "-5"},
        {"VT_I4 0", i4(0), 0, false, u"0", "0"},
        {"VT_I4 max", i4(2147483647), 2147483647, true, u"2147483647", "2147483647"},
        {"VT_BOOL true", Variant(true), -1, true, u"True", "True"},
        {"VT_BOOL false", Variant(false), 0, false, u"False", "False"},
        {"VT_BSTR \"42\"", str(u"42"), 42, true, u"42", "42"},
        {"VT_BSTR \"TRUE\"", str(u"TRUE"), fails, true, u"TRUE", "TRUE"},
        {"VT_BSTR \"word\"", str(u"word"), fails, fails, u"word", "word"},
        {"VT_BSTR \"3000000000\"", str(u"3000000000"), fails, true, u"3000000000", "3000000000"},
        {"VT_BSTR outside the code page", str(u"€ ✓ é"), fails, fails, u"€ ✓ é", "\x80 ? \xe9"},
        {"VT_ERROR", Variant::error(E_FAIL), fails, fails, fails, fails},
        {"VT_ARRAY|VT_BSTR", bstrArray(), fails, fails, fails, fails},
        {"VT_ARRAY|VT_VARIANT", variantArray(), fails, fails, fails, fails},
        {"VT_BYREF|VT_VARIANT", Variant::byRef(&refI4), 70000, true, u"70000", "70000"},
    };
    // Runs f and returns the EVariantError message. If nothing is thrown it returns a marker that
    // cannot equal the expected text. Any other exception type escapes and fails the test.
    const auto text = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const EVariantError& e) {
            return e.message();
        }
        return "(no EVariantError)";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each of the four conversions is either compared with its value or required to throw with
        // the runtime's text.
        if (c.asInt)
            EXPECT_EQ(c.value.toInt(), *c.asInt);
        else
            EXPECT_EQ(text([&] { (void)c.value.toInt(); }), "Invalid variant type conversion");
        if (c.asBool)
            EXPECT_EQ(c.value.toBool(), *c.asBool);
        else
            EXPECT_EQ(text([&] { (void)c.value.toBool(); }), "Invalid variant type conversion");
        if (c.asBStr)
            EXPECT_EQ(c.value.toBStr().str(), *c.asBStr);
        else
            EXPECT_EQ(text([&] { (void)c.value.toBStr(); }), "Invalid variant type conversion");
        if (c.asAnsi)
            EXPECT_EQ(c.value.toAnsi(), *c.asAnsi);
        else
            EXPECT_EQ(text([&] { (void)c.value.toAnsi(); }), "Invalid variant type conversion");
    }
}

// Copying an array variant copies the array itself. Writing element 1 of the copy and
// redimensioning it leave the original's element and its high bound of 1 unchanged.
TEST(Variant, IsAValue) {
    Variant original = bstrArray();
    Variant copy = original;
    copy.arrayPut({1}, str(u"CHANGED"));
    copy.arrayRedim(5);
    EXPECT_EQ(original.arrayGet({1}), str(u"WORD"));
    EXPECT_EQ(original.arrayHighBound(1), 1);

    // A reference reads and writes its referent; copying the reference copies no value.
    Variant target = bstrArray();
    // byRef stores the address of target. refCopy copies that address, so writing element 0
    // through it changes target.
    Variant ref = Variant::byRef(&target);
    Variant refCopy = ref;
    refCopy.arrayPut({0}, str(u"through the reference"));
    EXPECT_EQ(target.arrayGet({0}), str(u"through the reference"));
    EXPECT_TRUE(ref.isByRef());
    EXPECT_TRUE(ref.isArray());
    // deref hands back the referent itself, not a copy.
    EXPECT_EQ(&ref.deref(), &target);

    // Once target is cleared, ref reports the empty referent: the reference reads its referent's
    // current state on each query.
    target.clear();
    EXPECT_TRUE(target.isEmpty());
    EXPECT_FALSE(ref.isArray());
}

} // namespace
