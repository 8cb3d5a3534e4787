// Safe arrays and the runtime's variant array operations.
#include "automation/exceptions.h"
#include "automation/variant.h"
#include "print.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// int32 extremes, used to push bounds right to the edge of overflow.
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
// Unsigned copy of the array's element limit, for comparison with element counts.
constexpr auto kLimit = static_cast<std::uint32_t>(SafeArray::kMaxElements);

Variant str(const char16_t* s) {
    return Variant(s);
}

// Returns the message of an EVariantError thrown by f, or a marker text if nothing is thrown;
// exceptions of other types propagate and fail the test.
std::string variantError(const std::function<void()>& f) {
    try {
        f();
    } catch (const EVariantError& e) {
        return e.message();
    }
    return "(no EVariantError)";
}

TEST(SafeArray, CreationChecksTypeDimensionsAndSize) {
    struct Case {
        const char* what;
        VARTYPE vt;
        std::vector<SafeArrayBound> bounds;
        bool created;
    };
    // Each bound is {lower bound, element count}, so the high bound is lower + count - 1. For
    // example, {kMax32 - 1, 2} ends exactly at kMax32, while {kMax32, 2} would end at kMax32 + 1.
    // A zero count beside {0, 1 << 30} makes the total 0 elements, which is accepted.
    const Case cases[] = {
        {"one dimension", VT_BSTR, {{0, 3}}, true},
        {"no elements", VT_VARIANT, {{0, 0}}, true},
        {"negative lower bound", VT_I4, {{-5, 3}}, true},
        {"three dimensions", VT_I2, {{0, 2}, {1, 3}, {-1, 4}}, true},
        {"high bound exactly the largest index", VT_BOOL, {{kMax32 - 1, 2}}, true},
        {"lowest lower bound", VT_BSTR, {{kMin32, 1}}, true},
        {"element type VT_NULL", VT_NULL, {{0, 1}}, false},
        {"element type VT_ERROR", VT_ERROR, {{0, 1}}, false},
        {"element type VT_DISPATCH", VT_DISPATCH, {{0, 1}}, false},
        {"no dimension", VT_BSTR, {}, false},
        {"high bound overflows", VT_BSTR, {{kMax32, 2}}, false},
        {"high bound overflows in dimension 2", VT_BSTR, {{0, 1}, {1, 0xFFFFFFFFu}}, false},
        {"4 billion elements", VT_VARIANT, {{0, 0xFFFFFFFFu}}, false},
        {"64 million variants", VT_VARIANT, {{0, 1u << 26}}, false},
        {"one element more than the limit", VT_I2, {{0, kLimit / 1024 + 1}, {0, 1024}}, false},
        {"product beyond 64 bits",
         VT_I4,
         {{0, 0xFFFFFFFFu}, {0, 0xFFFFFFFFu}, {0, 0xFFFFFFFFu}},
         false},
        {"a zero dimension beside a huge one", VT_I4, {{0, 0}, {0, 1u << 30}}, true},
    };
    // Creation either succeeds with exactly the given type and bounds, or throws EVariantError
    // with the creation message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.created) {
            const SafeArray a(c.vt, c.bounds);
            EXPECT_EQ(a.elementType(), c.vt);
            EXPECT_EQ(a.dims(), c.bounds.size());
            EXPECT_EQ(a.bounds(), c.bounds);
        } else {
            EXPECT_EQ(variantError([&] { SafeArray(c.vt, c.bounds); }),
                      "Error creating variant array");
        }
    }
    // vector takes a lower and a high bound. For a lower bound of 0, a high bound of -2 gives a
    // count of -1 and fails, while -1 gives 0 elements; kMin32..kMin32 holds one element.
    EXPECT_EQ(variantError([] { (void)SafeArray::vector(VT_BSTR, 0, -2); }),
              "Error creating variant array");
    EXPECT_EQ(SafeArray::vector(VT_BSTR, 0, -1).elementCount(), 0u);
    EXPECT_EQ(SafeArray::vector(VT_BSTR, kMin32, kMin32).elementCount(), 1u);
}

// Elements given with the bounds: as many as the bounds hold and each of the element type.
TEST(SafeArray, CreationWithItsElements) {
    // Target of the by-reference element that creation must reject.
    Variant referent(std::int32_t(1));
    struct Case {
        const char* what;
        VARTYPE vt;
        std::vector<SafeArrayBound> bounds;
        std::vector<Variant> elements;
        bool created;
    };
    const std::vector<Case> cases = {
        {"strings", VT_BSTR, {{1, 2}}, {str(u"A"), str(u"B")}, true},
        {"any values in variants", VT_VARIANT, {{0, 2}}, {Variant(), str(u"x")}, true},
        {"two dimensions",
         VT_I4,
         {{0, 2}, {0, 1}},
         {Variant(std::int32_t(1)), Variant(std::int32_t(2))},
         true},
        {"none", VT_I2, {{0, 0}}, {}, true},
        {"one too few", VT_BSTR, {{0, 2}}, {str(u"A")}, false},
        {"one too many", VT_BSTR, {{0, 1}}, {str(u"A"), str(u"B")}, false},
        {"another type", VT_BSTR, {{0, 1}}, {Variant(std::int32_t(1))}, false},
        {"a reference in variants", VT_VARIANT, {{0, 1}}, {Variant::byRef(&referent)}, false},
        {"no dimension", VT_BSTR, {}, {}, false},
    };
    // The element list must match the product of the counts, and each element must already have
    // the element type: an int32 is not converted to a string here, and a reference is refused
    // even for VT_VARIANT.
    for (const Case& c : cases) {
        if (!c.created) {
            EXPECT_EQ(variantError([&] { SafeArray(c.vt, c.bounds, c.elements); }),
                      "Error creating variant array")
                << c.what;
            continue;
        }
        const SafeArray a(c.vt, c.bounds, c.elements);
        EXPECT_EQ(a.bounds(), c.bounds) << c.what;
        ASSERT_EQ(a.elementCount(), c.elements.size()) << c.what;
        // at(i) reads elements in flat order; the two-dimensional case holds 2 × 1 = 2 elements.
        for (std::size_t i = 0; i < c.elements.size(); ++i)
            EXPECT_EQ(a.at(i), c.elements[i]) << c.what << " element " << i;
    }
}

TEST(SafeArray, BoundsAndNewElementsOfTheElementType) {
    // Bounds {-2, 3} and {5, 2} give indexes -2..0 in dimension 1 and 5..6 in dimension 2.
    const SafeArray a(VT_BSTR, {{-2, 3}, {5, 2}});
    std::int32_t out = 99;
    EXPECT_EQ(a.getLBound(1, &out), S_OK);
    EXPECT_EQ(out, -2);
    EXPECT_EQ(a.getUBound(1, &out), S_OK);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(a.getLBound(2, &out), S_OK);
    EXPECT_EQ(out, 5);
    EXPECT_EQ(a.getUBound(2, &out), S_OK);
    EXPECT_EQ(out, 6);
    out = 99;
    // Dimensions are numbered from 1, so 0 and 3 are out of range for two dimensions; a failed
    // call leaves out at 99.
    for (UINT dim : {0u, 3u}) {
        EXPECT_EQ(a.getLBound(dim, &out), DISP_E_BADINDEX);
        EXPECT_EQ(a.getUBound(dim, &out), DISP_E_BADINDEX);
    }
    EXPECT_EQ(out, 99);

    // What a new element of each type reads as: an empty string, an empty variant, zero or false.
    const struct {
        VARTYPE vt;
        Variant fresh;
    } types[] = {{VT_BSTR, str(u"")},
                 {VT_VARIANT, Variant()},
                 {VT_I2, Variant(std::int16_t(0))},
                 {VT_I4, Variant(0)},
                 {VT_BOOL, Variant(false)}};
    for (const auto& t : types) {
        SafeArray b = SafeArray::vector(t.vt, 0, 0);
        // Changes the one-element vector to indexes 0..1; neither element was ever written.
        ASSERT_EQ(b.redim({0, 2}), S_OK);
        for (std::int32_t i : {0, 1}) {
            Variant element;
            EXPECT_EQ(b.getElement(std::array{i}, &element), S_OK);
            EXPECT_EQ(element, t.fresh) << t.vt;
        }
    }
}

TEST(SafeArray, ElementAccessChecksEveryIndex) {
    // Indexes run 1..2 in the first dimension and -1..1 in the second.
    SafeArray a(VT_BSTR, {{1, 2}, {-1, 3}});
    const Variant word = str(u"QUIRE");
    Variant out;
    for (const std::vector<std::int32_t>& good : {std::vector{1, -1}, {2, 1}, {1, 0}}) {
        EXPECT_EQ(a.putElement(good, word), S_OK);
        EXPECT_EQ(a.getElement(good, &out), S_OK);
        EXPECT_EQ(out, word);
    }
    out = Variant(5);
    // Each bad index steps one dimension just past its range, gives the wrong number of indexes,
    // or uses the int32 extremes.
    for (const std::vector<std::int32_t>& bad :
         {std::vector{0, 0}, {3, 0}, {1, -2}, {1, 2}, {1}, {1, 0, 0}, {kMin32, kMax32}}) {
        EXPECT_EQ(a.getElement(bad, &out), DISP_E_BADINDEX);
        EXPECT_EQ(a.putElement(bad, word), DISP_E_BADINDEX);
    }
    // A failed getElement leaves out as it was.
    EXPECT_EQ(out, Variant(5));

    // Stored elements take the array's type.
    EXPECT_EQ(a.putElement(std::vector{1, 0}, Variant(42)), S_OK);
    EXPECT_EQ(a.getElement(std::vector{1, 0}, &out), S_OK);
    // The integer 42 was converted to the string "42" when it was stored.
    EXPECT_EQ(out, str(u"42"));
    // Null has no string form, so it is a type mismatch rather than a conversion.
    EXPECT_EQ(a.putElement(std::vector{1, 0}, Variant::null()), DISP_E_TYPEMISMATCH);
    SafeArray shorts = SafeArray::vector(VT_I2, 0, 0);
    // 70000 exceeds the int16 maximum of 32767, which is reported as overflow; a non-numeric
    // string is a type mismatch.
    EXPECT_EQ(shorts.putElement(std::array{0}, Variant(70000)), DISP_E_OVERFLOW);
    EXPECT_EQ(shorts.putElement(std::array{0}, str(u"x")), DISP_E_TYPEMISMATCH);
    // A variant array stores the value that a reference points at.
    Variant target(7);
    SafeArray variants = SafeArray::vector(VT_VARIANT, 0, 0);
    // The element stores the value 7 that the reference points at, not the reference.
    EXPECT_EQ(variants.putElement(std::array{0}, Variant::byRef(&target)), S_OK);
    EXPECT_EQ(variants.getElement(std::array{0}, &out), S_OK);
    EXPECT_EQ(out, Variant(7));
}

TEST(SafeArray, RedimOfTheLastDimensionKeepsElements) {
    // One dimension: grow, then shrink.
    SafeArray one = SafeArray::vector(VT_BSTR, 3, 5);
    // Indexes 3..5; the integers are stored as strings in this BSTR array.
    for (std::int32_t i = 3; i <= 5; ++i)
        ASSERT_EQ(one.putElement(std::array{i}, Variant(i)), S_OK);
    // redim takes {lower, count}: {3, 5} extends the range to 3..7, appending two empty strings.
    ASSERT_EQ(one.redim({3, 5}), S_OK);
    const char16_t* grown[] = {u"3", u"4", u"5", u"", u""};
    for (std::int32_t i = 3; i <= 7; ++i) {
        Variant out;
        ASSERT_EQ(one.getElement(std::array{i}, &out), S_OK);
        EXPECT_EQ(out, str(grown[i - 3])) << i;
    }
    // {3, 1} keeps index 3 only, so index 4 now fails.
    ASSERT_EQ(one.redim({3, 1}), S_OK);
    EXPECT_EQ(one.bounds(), (std::vector<SafeArrayBound>{{3, 1}}));
    Variant out;
    EXPECT_EQ(one.getElement(std::array{3}, &out), S_OK);
    EXPECT_EQ(out, str(u"3"));
    EXPECT_EQ(one.getElement(std::array{4}, &out), DISP_E_BADINDEX);

    // Two dimensions: every (i, j) keeps its value; the new column is empty.
    SafeArray two(VT_VARIANT, {{0, 3}, {1, 2}});
    // Dimensions 0..2 and 1..2; each (i, j) holds i * 10 + j, so (2, 1) holds 21.
    for (std::int32_t i = 0; i < 3; ++i)
        for (std::int32_t j = 1; j <= 2; ++j)
            ASSERT_EQ(two.putElement(std::array{i, j}, Variant(i * 10 + j)), S_OK);
    // Only the last dimension changes: j now runs 1..3, every existing (i, j) keeps its value and
    // j = 3 is empty.
    ASSERT_EQ(two.redim({1, 3}), S_OK);
    for (std::int32_t i = 0; i < 3; ++i) {
        for (std::int32_t j = 1; j <= 3; ++j) {
            ASSERT_EQ(two.getElement(std::array{i, j}, &out), S_OK);
            EXPECT_EQ(out, j <= 2 ? Variant(i * 10 + j) : Variant()) << i << "," << j;
        }
    }
    // One column is left: 3 × 1 = 3 elements.
    ASSERT_EQ(two.redim({1, 1}), S_OK);
    EXPECT_EQ(two.elementCount(), 3u);
    ASSERT_EQ(two.getElement(std::array{2, 1}, &out), S_OK);
    EXPECT_EQ(out, Variant(21));

    // A new lower bound moves the indexes, not the elements.
    ASSERT_EQ(two.redim({10, 1}), S_OK);
    // The old element at (2, 1) is now read at (2, 10).
    ASSERT_EQ(two.getElement(std::array{2, 10}, &out), S_OK);
    EXPECT_EQ(out, Variant(21));
}

TEST(SafeArray, RedimToHugeOrOverflowingBoundsFailsCleanly) {
    // Two elements, at indexes 0 and 1.
    SafeArray a = SafeArray::vector(VT_BSTR, 0, 1);
    ASSERT_EQ(a.putElement(std::array{1}, str(u"kept")), S_OK);
    // Counts above kLimit give E_OUTOFMEMORY; {1, kMax32} ends exactly at kMax32, so its bound is
    // valid but its count is too large.
    EXPECT_EQ(a.redim({0, kLimit + 1}), E_OUTOFMEMORY);
    EXPECT_EQ(a.redim({1, kMax32}), E_OUTOFMEMORY);
    // These high bounds pass kMax32 and give DISP_E_BADINDEX: 0xFFFFFFFE, kMax32 + 1, and 2 +
    // kMax32 - 1 = kMax32 + 1.
    EXPECT_EQ(a.redim({0, 0xFFFFFFFFu}), DISP_E_BADINDEX);
    EXPECT_EQ(a.redim({kMax32, 2}), DISP_E_BADINDEX);
    EXPECT_EQ(a.redim({2, kMax32}), DISP_E_BADINDEX);
    SafeArray wide(VT_I4, {{0, 4096}, {0, 1}});
    // 4096 × (kLimit / 4096 + 1) exceeds kLimit although the new count alone is small, so the
    // whole product is what counts.
    EXPECT_EQ(wide.redim({0, kLimit / 4096 + 1}), E_OUTOFMEMORY);
    // Nothing changed.
    EXPECT_EQ(a.bounds(), (std::vector<SafeArrayBound>{{0, 2}}));
    Variant out;
    ASSERT_EQ(a.getElement(std::array{1}, &out), S_OK);
    EXPECT_EQ(out, str(u"kept"));
    EXPECT_EQ(wide.bounds(), (std::vector<SafeArrayBound>{{0, 4096}, {0, 1}}));
}

// ---------------------------------------------------------------------------------------------
// The runtime's operations on a variant that holds an array.

TEST(VariantArray, OperationsOnAVariantWithoutAnArray) {
    // Target of a by-reference variant that points at a non-array, which must also count as not an
    // array.
    Variant target(5);
    const Variant cases[] = {Variant(),
                             Variant::null(),
                             Variant(3),
                             str(u"WORDS"),
                             Variant(true),
                             Variant::error(E_FAIL),
                             Variant::byRef(&target)};
    for (const Variant& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c));
        Variant v = c;
        EXPECT_EQ(v.arrayDimCount(), 0);
        EXPECT_FALSE(v.isArray());
        // Every array operation throws the same message, including arrayRedim and arrayPut, which
        // would modify the variant.
        for (const auto& op : std::vector<std::function<void()>>{
                 [&] { (void)v.arrayLowBound(1); }, [&] { (void)v.arrayHighBound(1); },
                 [&] { v.arrayRedim(1); }, [&] { (void)v.arrayGet({0}); },
                 [&] { v.arrayPut({0}, str(u"X")); }})
            EXPECT_EQ(variantError(op), "Variant is not an array");
        // The failed operations leave the variant equal to its original.
        EXPECT_EQ(v, c);
    }
}

TEST(VariantArray, IndexesAndDimensionsOutOfBounds) {
    // Indexes 0..1 in dimension 1 and 1..2 in dimension 2.
    Variant v(SafeArray(VT_BSTR, {{0, 2}, {1, 2}}));
    EXPECT_EQ(v.arrayDimCount(), 2);
    EXPECT_EQ(v.arrayLowBound(2), 1);
    EXPECT_EQ(v.arrayHighBound(2), 2);
    const char* const bounds = "Variant array index out of bounds";
    // Dimensions are counted from 1 here too; 0, 3 and -1 all get the index message.
    for (int dim : {0, 3, -1}) {
        EXPECT_EQ(variantError([&] { (void)v.arrayLowBound(dim); }), bounds) << dim;
        EXPECT_EQ(variantError([&] { (void)v.arrayHighBound(dim); }), bounds) << dim;
    }
    // Each pair is out of range in at least one dimension.
    for (const auto& index : {std::pair{2, 1}, {0, 0}, {0, 3}, {-1, 1}, {kMax32, kMin32}}) {
        EXPECT_EQ(variantError([&] { (void)v.arrayGet({index.first, index.second}); }), bounds);
        EXPECT_EQ(variantError([&] {
                      v.arrayPut({index.first, index.second}, str(u"X"));
                  }),
                  bounds);
    }
    // A wrong number of indexes gets the same out-of-bounds message.
    EXPECT_EQ(variantError([&] { (void)v.arrayGet({0}); }), bounds);
    EXPECT_EQ(variantError([&] { (void)v.arrayGet({0, 1, 1}); }), bounds);
    // A value that the element type cannot take.
    EXPECT_EQ(variantError([&] {
                  // A failed conversion has its own message, distinct from the index errors.
                  v.arrayPut({0, 1}, Variant::null());
              }),
              "Invalid variant type conversion");
}

TEST(VariantArray, RedimOfTheLastDimension) {
    struct Case {
        const char* what;
        std::int32_t low, high, newHigh;
        const char* error; // nullptr: succeeds
    };
    // arrayRedim takes the new high bound of the last dimension and keeps its lower bound, so the
    // count is newHigh - low + 1. From 3..4, a new high of 2 gives 0 elements and 1 gives -1;
    // 0..kMax32 would hold 2^31 elements, and kMin32..kMax32 2^32.
    const Case cases[] = {
        {"grow by one", 0, 0, 1, nullptr},
        {"grow from a non-zero lower bound", 5, 7, 9, nullptr},
        {"shrink", 0, 4, 2, nullptr},
        {"to no elements", 3, 4, 2, nullptr},
        {"below no elements", 3, 4, 1, "Variant array index out of bounds"},
        {"far below", 0, 0, kMin32, "Variant array index out of bounds"},
        {"huge", 0, 0, kMax32, "Error creating variant array"},
        {"huge from a negative lower bound", kMin32, kMin32, kMax32,
         "Variant array index out of bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Variant v(SafeArray::vector(VT_BSTR, c.low, c.high));
        // FIRST at the lower bound lets the success path check that the first element survives.
        v.arrayPut({c.low}, str(u"FIRST"));
        if (c.error) {
            EXPECT_EQ(variantError([&] { v.arrayRedim(c.newHigh); }), c.error);
            // A failed redim keeps the old high bound.
            EXPECT_EQ(v.arrayHighBound(1), c.high);
        } else {
            v.arrayRedim(c.newHigh);
            EXPECT_EQ(v.arrayLowBound(1), c.low);
            EXPECT_EQ(v.arrayHighBound(1), c.newHigh);
            // When newHigh < low, no element is left to read.
            if (c.newHigh >= c.low)
                EXPECT_EQ(v.arrayGet({c.low}), str(u"FIRST"));
        }
    }
    Variant two(SafeArray(VT_VARIANT, {{0, 2}, {0, 1}}));
    // In two dimensions only the second one changes.
    two.arrayRedim(3);
    EXPECT_EQ(two.arrayHighBound(1), 1);
    EXPECT_EQ(two.arrayHighBound(2), 3);
}

// The way a server grows a caller's result array through the in/out reference.
TEST(VariantArray, GrowingAnArrayThroughAReference) {
    Variant results(SafeArray::vector(VT_BSTR, 0, 3));
    for (std::int32_t i = 0; i <= 3; ++i)
        results.arrayPut({i}, Variant(i));
    // argument refers to results, so the array calls below act on results itself.
    Variant argument = Variant::byRef(&results);
    for (const char16_t* word : {u"AXE", u"AXES"}) {
        // Each pass grows the array by one, 3 → 4 → 5, and writes the word at the new last index.
        const std::int32_t high = argument.arrayHighBound(1) + 1;
        argument.arrayRedim(high);
        argument.arrayPut({high}, str(word));
    }
    EXPECT_EQ(results.arrayHighBound(1), 5);
    for (std::int32_t i = 0; i <= 3; ++i)
        EXPECT_EQ(results.arrayGet({i}), Variant(i).toBStr());
    EXPECT_EQ(results.arrayGet({4}), str(u"AXE"));
    EXPECT_EQ(results.arrayGet({5}), str(u"AXES"));
}

} // namespace
