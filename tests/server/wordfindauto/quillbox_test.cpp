// TQuillbox through its table and through IDispatch, over small word lists of its own: the
// interfaces it answers, the arguments as 8-bit text, the growth of the caller's array, the
// answers of the four operations, the shapes of arrAttachedWords, the error path and the log
// row of every call.

#include "servertest/support.h"

#include "automation/exceptions.h"
#include "wordfindauto/worddata.h"

#include <gtest/gtest.h>

#include <climits>

using namespace servertest;
using vellacor::TQuillbox;

namespace {

// PEA SEA TEA AT AS AP: the attached-words example.
const Words kPeaList = {"PEA", "SEA", "TEA", "AT", "AS", "AP"};

// Adds a space before each word once out already holds text, so an empty list gives the empty
// string the cases compare against, and the words keep the order the call returned them in.
std::string join(const Words& words) {
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

// Each test gets its own log, server and object; members are built in declaration order, so server
// exists before the initialiser of box calls create() on it.
class Quillbox : public ::testing::Test {
protected:
    // The answer of GetWordRack on a fresh TResultWords.
    Words rack(const char* rack, std::int16_t option) {
        Variant results = wordArray();
        // The rack goes in as 8-bit text; a failing HRESULT is only recorded, so whatever wordsOf
        // reads from the array is still returned.
        EXPECT_EQ(box->GetWordRack(BStr::fromAnsi(rack), &results, option), S_OK);
        return wordsOf(results);
    }
    // The helper takes the pattern first, but GetWordSelection takes the rack first; the pattern
    // stays a BStr so cases can pass characters outside the code page.
    Words pattern(const BStr& pattern, const char* rack) {
        Variant results = wordArray();
        EXPECT_EQ(box->GetWordSelection(BStr::fromAnsi(rack), pattern, &results), S_OK);
        return wordsOf(results);
    }
    // The words of GetWordAttached, or "false" for its VT_BOOL false answer.
    std::string attached(const Variant& entries, const char* rack, const char* pattern) {
        // Starts from a one-element array holding an empty variant, so a VT_BOOL answer can only
        // have come from the call replacing the argument.
        Variant results = variantArray(0, {Variant()});
        const HRESULT r =
            box->GetWordAttached(entries, BStr::fromAnsi(rack), BStr::fromAnsi(pattern), &results);
        // A failing call shows the description from the error object.
        EXPECT_EQ(r, S_OK) << takeErrorObject().description;
        if (results.vt() == VT_BOOL) {
            EXPECT_EQ(results.boolVal(), VARIANT_FALSE);
            return "false";
        }
        // A word answer is a zero-based string array with an empty string at 0 and the words from
        // 1 on; a high bound below 1 would be an array with no words, which must come back as
        // false instead.
        EXPECT_EQ(results.vt(), VT_ARRAY | VT_BSTR);
        EXPECT_EQ(results.arrayLowBound(1), 0);
        EXPECT_EQ(results.arrayGet({0}), Variant(BStr()));
        EXPECT_GE(results.arrayHighBound(1), 1) << "never an array without words";
        return join(wordsOf(results));
    }

    // log gathers one row per call; tests that count rows clear it just before the call they
    // check.
    RecordingLog log;
    Server server;
    ComPtr<IQuillbox> box = server.create();
};

} // namespace

// Five IIDs answer S_OK and three answer E_NOINTERFACE, the type library's own id among them;
// error info is offered for IQuillbox only.
TEST_F(Quillbox, AnswersItsInterfacesAndNoOther) {
    LoadedList list(crlfLines(kPeaList));
    const struct {
        const char* name;
        IID iid;
        HRESULT query;
    } cases[] = {
        {"IQuillbox", IID_IQuillbox, S_OK},
        {"IDispatch", IID_IDispatch, S_OK},
        {"IProvideClassInfo", IID_IProvideClassInfo, S_OK},
        {"ISupportErrorInfo", IID_ISupportErrorInfo, S_OK},
        {"IUnknown", IID_IUnknown, S_OK},
        {"IClassFactory", IID_IClassFactory, E_NOINTERFACE},
        {"IErrorInfo", IID_IErrorInfo, E_NOINTERFACE},
        {"the library", LIBID_Vellacor, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        ComPtr<IUnknown> other;
        // other receives the pointer on success and releases it when the loop turns.
        EXPECT_EQ(box->QueryInterface(c.iid, other.putVoid()), c.query) << c.name;
    }
    // S_OK means error info for IQuillbox; S_FALSE for any other IID, here IClassFactory.
    EXPECT_EQ(box.as<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_IQuillbox), S_OK);
    EXPECT_EQ(box.as<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_IClassFactory), S_FALSE);
    ComPtr<ITypeInfo> classInfo;
    ASSERT_EQ(box.as<IProvideClassInfo>()->GetClassInfo(classInfo.put()), S_OK);
    BStr name, doc;
    (void)classInfo->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr);
    EXPECT_EQ(name.toUtf8(), "Quillbox");
    EXPECT_EQ(doc.toUtf8(), "Quillbox Object");
    // The factory reports the same ProgID and error IID that the error objects carry in the
    // failure tests below.
    EXPECT_EQ(server.factory().ProgID(), "Vellacor.Quillbox");
    EXPECT_EQ(server.factory().Description(), "Quillbox Object");
    EXPECT_EQ(server.factory().ErrorIID(), IID_IQuillbox);
}

TEST_F(Quillbox, LateBoundCallsReachTheSameWork) {
    LoadedList list(crlfLines(kPeaList));
    const auto dispatch = box.as<IDispatch>();
    const char16_t* names[] = {u"GetWordRack", u"Arack", u"Avarriant", u"Anoption"};
    DISPID ids[4] = {};
    // The method and its parameter names are looked up together: the method gets DISPID 1 and each
    // parameter its position, 0 to 2.
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 4, LOCALE_USER_DEFAULT, ids), S_OK);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 0);
    EXPECT_EQ(ids[2], 1);
    EXPECT_EQ(ids[3], 2);
    for (const char16_t* other : {u"GetWordSelection", u"IsValidWord", u"GetWordAttached"}) {
        DISPID id = 0;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &other, 1, 0, &id), S_OK);
    }
    const char16_t* misspelt[] = {u"GetWordRack", u"Avariant"};
    // One misspelt parameter name fails the whole lookup with DISP_E_UNKNOWNNAME.
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, misspelt, 2, 0, ids), DISP_E_UNKNOWNNAME);

    // As a late-bound client calls: a VT_I4 option, the array by reference.
    Variant results = wordArray();
    // DISPPARAMS lists arguments last to first, so the option comes first and the rack last; the
    // option is a 32-bit VT_I4 although the direct call takes a 16-bit value.
    Variant args[] = {Variant(std::int32_t(0)), Variant::byRef(&results), Variant(BStr(u"TAE"))};
    DISPPARAMS params{args, nullptr, 3, 0};
    // DISPID 1 is GetWordRack; no result, exception info or argument-error index is asked for.
    ASSERT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              S_OK);
    // The late-bound answer must equal the direct one on the same list: TAE gives TEA and AT.
    EXPECT_EQ(wordsOf(results), rack("TAE", 0));
    EXPECT_EQ(wordsOf(results), Words({"TEA", "AT"}));

    UINT count = 0;
    // One type info is offered, at index 0, so index 1 fails with DISP_E_BADINDEX.
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(dispatch->GetTypeInfo(1, 0, info.put()), DISP_E_BADINDEX);
}

TEST_F(Quillbox, RackSearchAnswersEveryOption) {
    LoadedList list(crlfLines({"AB", "BA", "AA", "BC", "ABA", "AAA", "TEA", "AEE", "TEE",
                               "ICE CREAM", "ABCDEFGHI", "\"ZA", "ZB\"", "AB"}));
    // Words are read as tokens: the space splits ICE CREAM in two, and the quote opened on one
    // line and closed on the next makes one word that holds the CR LF between them.
    const std::string all = "AB BA AA BC ABA AAA TEA AEE TEE ICE CREAM ABCDEFGHI \"ZA\r\nZB\" AB";
    const struct {
        const char* rack;
        std::int16_t option;
        std::string words;
    } cases[] = {
        {"A#", 0, "AB BA AB"}, // AA: the second A finds its A taken; BC: two letters missing
        {"AAB", 0, "AB BA AA ABA AB"}, // AAA needs a third A
        {"########", 0, "AB BA AA BC ABA AAA TEA AEE TEE ICE CREAM \"ZA\r\nZB\" AB"},
        {"########", 1, all},
        {"", 0, ""},
        {"", 1, all},
        {"AE", 1, "TEA AEE CREAM ABCDEFGHI"},
        {"AE#", 1, "TEA AEE CREAM ABCDEFGHI"},
        {"A E", 1, ""},
        {"ab", 0, ""}, // lower case is not upper case
        {"ICE", 0, "ICE"},
        {"ABCDEFGHIJKLMNO", 4, ""}, // no word of exactly 13 letters
        {"AB", 5, all},
        {"AB", 32767, all},
        {"AB", -1, all},
        {"AB", -32768, all},
    };
    // Options 5 to 32767 and any negative one give the whole list, as option 1 does with an empty
    // rack; a blank # stands for any letter, so eight blanks with option 0 give all but ABCDEFGHI.
    for (const auto& c : cases)
        EXPECT_EQ(join(rack(c.rack, c.option)), c.words)
            << "rack " << c.rack << " option " << c.option;
}

TEST_F(Quillbox, GrowsTheCallersArrayAfterItsHighBound) {
    LoadedList list(crlfLines({"AT", "TA", "ZZZ"}));

    // High bound 3 on entry: the words land at 4 and 5, elements 0 to 3 stay.
    Variant results = wordArray({"one", "two", "three"});
    // Only AT and TA can be made from the rack; ZZZ cannot.
    ASSERT_EQ(box->GetWordRack(u"AT", &results, 0), S_OK);
    // elementsOf shows every element, the empty one at 0 that wordArray puts before the three old
    // strings included.
    EXPECT_EQ(elementsOf(results), Words({"", "one", "two", "three", "AT", "TA"}));

    // Another lower bound is kept; an array of variants gets variants that hold strings.
    Variant fromOne = variantArray(1, {Variant(std::int32_t(7))});
    ASSERT_EQ(box->GetWordRack(u"AT", &fromOne, 0), S_OK);
    EXPECT_EQ(fromOne.arrayLowBound(1), 1);
    EXPECT_EQ(fromOne.arrayGet({1}), Variant(std::int32_t(7)));
    EXPECT_EQ(fromOne.arrayGet({3}), Variant(BStr(u"TA")));

    // No array: nothing happens while no word matches.
    Variant number(std::int32_t(5));
    // A non-array argument fails only once a word has to be written: QQ matches nothing, so both
    // searches succeed and the integer stays 5.
    EXPECT_EQ(box->GetWordRack(u"QQ", &number, 0), S_OK);
    EXPECT_EQ(box->GetWordSelection(u"QQ", u"??", &number), S_OK);
    EXPECT_EQ(number, Variant(std::int32_t(5)));

    const struct {
        const char* name;
        Variant results;
        const char* message;
    } failures[] = {
        {"no array", Variant(std::int32_t(5)), "Variant is not an array"},
        {"empty", Variant(), "Variant is not an array"},
        {"two dimensions", Variant(SafeArray(VT_BSTR, {{0, 1}, {0, 1}})),
         "Variant array index out of bounds"},
        {"integers", Variant(SafeArray::vector(VT_I4, 0, 0)), "Invalid variant type conversion"},
        {"the largest high bound", Variant(SafeArray::vector(VT_BSTR, INT_MAX, INT_MAX)),
         "Variant array index out of bounds"},
        // The first word takes the last index there is; the second finds none.
        {"room for one word", Variant(SafeArray::vector(VT_BSTR, INT_MAX - 1, INT_MAX - 1)),
         "Variant array index out of bounds"},
    };
    for (const auto& f : failures) {
        Variant v = f.results;
        // Cleared so the one row checked is this call's own; a failing call still logs its row.
        log.rows.clear();
        EXPECT_EQ(box->GetWordRack(u"AT", &v, 0), E_UNEXPECTED) << f.name;
        const ErrorObject error = takeErrorObject();
        EXPECT_EQ(error.description, f.message) << f.name;
        EXPECT_EQ(error.source, "Vellacor.Quillbox") << f.name;
        EXPECT_EQ(error.guid, IID_IQuillbox) << f.name;
        ASSERT_EQ(log.rows.size(), 1u) << f.name;
        EXPECT_FALSE(log.rows[0].end) << f.name << ": a failed call keeps no end time";
        // A fresh copy of the failing argument, so the selection call does not see what the rack
        // call left in v.
        Variant words = f.results;
        EXPECT_EQ(box->GetWordSelection(u"AT", u"??", &words), E_UNEXPECTED) << f.name;
        EXPECT_EQ(takeErrorObject().description, f.message) << f.name;
    }
    // A caller in this process may pass no variant at all.
    EXPECT_EQ(box->GetWordRack(u"AT", nullptr, 0), E_POINTER);
    EXPECT_EQ(takeErrorObject().description, "Invalid pointer");
    // IsValidWord and GetWordAttached refuse a missing result in the same way.
    EXPECT_EQ(box->IsValidWord(u"AT", nullptr), E_POINTER);
    EXPECT_EQ(box->GetWordAttached(Variant(), u"", u"AT", nullptr), E_POINTER);
}

TEST_F(Quillbox, PatternSearchFitsTheLineAndMarksBlankLetters) {
    LoadedList list(
        crlfLines({"CAT", "COT", "BAT", "AAT", "EE", "AT", "CAT", "A1", "CATS", "cat"}));
    const struct {
        BStr pattern;
        const char* rack;
        std::string words;
    } cases[] = {
        {u"C?T", "A", "CAT CAT"},
        {u"?AT", "AB#", "cAT BAT AAT cAT"},
        {u"??", "E#", "EE"},
        {u"??", "E", ""},
        {u"C??", "########", "Cat Cot Cat"},
        {u"CAT", "ABC", ""}, // no open square: nothing, although CAT is a word
        {u"?A#", "######", ""},
        {u"?A?", "   A T   ", "AAT"},
        {u"?AT", "   C   ", "CAT CAT"},
        {u"c?t", "A", ""},
        {u"C?T ", "A", ""},
        {u"?", "", ""},
        {u"", "A", ""},
        // A character outside the code page arrives as "?", an open square.
        {u"C\u03A9T", "A", "CAT CAT"},
        {u"?AT\u20AC", "C", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(join(pattern(c.pattern, c.rack)), c.words)
            << c.pattern.toUtf8() << " with " << c.rack;
}

TEST_F(Quillbox, IsValidWordComparesWholeLinesWithoutCase) {
    const struct {
        Words lines;
        BStr word;
        bool found;
    } cases[] = {
        {{"CAT", "DOG"}, u"dog", true},
        {{"CAT", "DOG"}, u"DoG", true},
        {{"CAT", "DOG"}, u"DOGS", false},
        {{"CAT", "DOG"}, u"", false},
        {{"CAT", "", "DOG"}, u"", true},
        {{"CAT", "DOG"}, u"CAT ", false},
        {{"CAT ", "DOG"}, u"CAT", false},
        {{"CAT ", "DOG"}, u"cat ", true},
        {{"ICE CREAM"}, u"ice cream", true},
        {{"\xC9T\xC9"}, u"\u00E9t\u00E9", true}, // the code page's letters fold too
    };
    // Case folds but spaces do not: a trailing space on either side fails, and the empty word is
    // found only where the list has a blank line.
    for (const auto& c : cases) {
        // Each case loads its own list; value starts as an array, so the VT_BOOL answer proves the
        // call replaced it.
        LoadedList list(crlfLines(c.lines));
        log.rows.clear();
        Variant value = wordArray({"stale"});
        ASSERT_EQ(box->IsValidWord(c.word, &value), S_OK);
        EXPECT_EQ(value.vt(), VT_BOOL) << c.word.toUtf8();
        EXPECT_EQ(value.boolVal(), c.found ? VARIANT_TRUE : VARIANT_FALSE) << c.word.toUtf8();
        ASSERT_EQ(log.rows.size(), 1u);
        // Each check logs one ended row: its image tells found from not found, and its caption is
        // the word as 8-bit text.
        EXPECT_EQ(log.rows[0].image, c.found ? vellacor::imgFound : vellacor::imgNotFound);
        EXPECT_EQ(log.rows[0].caption, c.word.toAnsi());
        EXPECT_TRUE(log.rows[0].end);
    }
}

TEST_F(Quillbox, AttachedWordsFilterTheLineByItsCrossings) {
    // The crossing word A? shares square 1, the first letter of the three-letter line.
    const Variant crossA = attachedWords({attachedWord("A?", 1)});
    const struct {
        const char* name;
        Words lines;
        const char* rack;
        const char* pattern;
        Variant entries;
        std::string answer;
    } cases[] = {
        {"the example", kPeaList, "PST", "?EA", crossA, "TEA SEA PEA"},
        {"AT listed twice",
         {"PEA", "SEA", "TEA", "AT", "AS", "AP", "AT"},
         "PST",
         "?EA",
         crossA,
         "TEA SEA PEA TEA"},
        {"a blank for T", kPeaList, "PS#", "?EA", crossA, "tEA SEA PEA"},
        {"two open squares",
         {"PEA", "PET", "SEA", "SET", "AS", "AP"},
         "PSAT",
         "?E?",
         crossA,
         "SEA SET PEA PET"},
        {"no entries",
         {"PEA", "PET", "SEA", "SET", "AS", "AP"},
         "PSAT",
         "?E?",
         attachedWords({}),
         "PEA PET SEA SET"},
        {"no entries, empty array", kPeaList, "PST", "?EA", variantArray(0, {}), "PEA SEA TEA"},
        {"a crossing without ?",
         {"PEA", "PET", "SEA", "SET", "AS", "AP"},
         "PSAT",
         "?E?",
         attachedWords({attachedWord("AX", 1)}),
         "false"},
        {"a second crossing without words",
         {"PEA", "PET", "SEA", "SET", "AS", "AP"},
         "PSAT",
         "?E?",
         attachedWords({attachedWord("A?", 1), attachedWord("Q?", 3)}),
         "false"},
        {"no line word", kPeaList, "PST", "?XQ", Variant(std::int32_t(5)), "false"},
        {"no ? in the line", kPeaList, "", "sea", attachedWords({}), "SEA"},
        {"the only open square is the shared one", kPeaList, "PST", "?ea", crossA, "Tea Sea Pea"},
        {"rack trimmed", kPeaList, "  PST \t", "?EA", crossA, "TEA SEA PEA"},
        {"an empty list", {}, "PST", "?EA", Variant(std::int32_t(5)), "false"},
    };
    // A? finds AT, AS and AP, so with rack PST the line ?EA answers TEA, SEA, PEA in that order.
    // Where no line word fits, the entries are never read, so an integer in their place still
    // answers false.
    for (const auto& c : cases) {
        LoadedList list(crlfLines(c.lines));
        EXPECT_EQ(attached(c.entries, c.rack, c.pattern), c.answer) << c.name;
    }
}

TEST_F(Quillbox, AttachedWordsReadEachEntryShape) {
    LoadedList list(crlfLines(kPeaList));
    // SquareIndex outside the line: nothing is written, the filter goes on with the line as
    // sent, so every line word survives once per candidate.
    const std::string everyCandidate = "PEA SEA TEA PEA SEA TEA PEA SEA TEA";
    // A two-dimensional array of variants, read where a one-dimensional list of entries is
    // expected.
    const Variant twoDimensions(SafeArray(VT_VARIANT, {{0, 2}, {0, 2}}));
    const struct {
        const char* name;
        Variant entries;
        std::string answerOrError;
    } cases[] = {
        {"not an array", Variant(std::int32_t(5)), "Variant is not an array"},
        {"a string", Variant(BStr(u"A?")), "Variant is not an array"},
        {"an entry that is no array", attachedWords({Variant(BStr(u"A?"))}),
         "Variant is not an array"},
        {"an entry without SquareIndex", attachedWords({variantArray(0, {Variant(BStr(u"A?"))})}),
         "Variant array index out of bounds"},
        {"an entry without anything", attachedWords({variantArray(0, {})}),
         "Variant array index out of bounds"},
        {"lower bound above 1", variantArray(2, {attachedWord("A?", 1), attachedWord("A?", 1)}),
         "Variant array index out of bounds"},
        {"two dimensions", twoDimensions, "Variant array index out of bounds"},
        {"CrossPattern an array",
         attachedWords({variantArray(0, {variantArray(0, {}), Variant(1)})}),
         "Invalid variant type conversion"},
        {"CrossPattern null", attachedWords({variantArray(0, {Variant::null(), Variant(1)})}),
         "Invalid variant type conversion"},
        {"SquareIndex not a number",
         attachedWords({variantArray(0, {Variant(BStr(u"A?")), Variant(BStr(u"one"))})}),
         "Invalid variant type conversion"},
        {"SquareIndex as text",
         attachedWords({variantArray(0, {Variant(BStr(u"A?")), Variant(BStr(u"1"))})}),
         "TEA SEA PEA"},
        {"an entry of strings", attachedWords({wordArray({"1"})}), "false"},
        {"SquareIndex 0", attachedWords({attachedWord("A?", 0)}), everyCandidate},
        {"SquareIndex 4", attachedWords({attachedWord("A?", 4)}), everyCandidate},
        {"SquareIndex -7", attachedWords({attachedWord("A?", -7)}), everyCandidate},
        {"SquareIndex largest", attachedWords({attachedWord("A?", INT_MAX)}), everyCandidate},
        {"SquareIndex smallest", attachedWords({attachedWord("A?", INT_MIN)}), everyCandidate},
    };
    // The rack PST and line ?EA stay the same while the entries change; a SquareIndex held as the
    // text 1 converts and acts as 1, while text that is no number fails the conversion.
    for (const auto& c : cases) {
        log.rows.clear();
        Variant results = wordArray({"kept?"});
        const HRESULT r = box->GetWordAttached(c.entries, u"PST", u"?EA", &results);
        ASSERT_EQ(log.rows.size(), 1u) << c.name;
        // A success ends its row; a failure below leaves the row open.
        if (r == S_OK) {
            EXPECT_TRUE(log.rows[0].end) << c.name;
            EXPECT_EQ(results.vt() == VT_BOOL ? "false" : join(wordsOf(results)), c.answerOrError)
                << c.name;
            continue;
        }
        EXPECT_EQ(r, E_UNEXPECTED) << c.name;
        EXPECT_EQ(takeErrorObject().description, c.answerOrError) << c.name;
        EXPECT_FALSE(log.rows[0].end) << c.name;
        EXPECT_EQ(results, Variant(false)) << c.name << ": replaced before the entries are read";
    }
}

TEST_F(Quillbox, EveryCallLogsItsRow) {
    LoadedList list(crlfLines({"ABC", "CAB"}));
    Variant words = wordArray();
    Variant value;
    Variant results;
    ASSERT_EQ(box->GetWordRack(u"ABC", &words, 0), S_OK);
    // The rack is logged as passed, spaces and lower case included.
    ASSERT_EQ(box->GetWordSelection(u" ab ", u"?A?", &words), S_OK);
    ASSERT_EQ(box->IsValidWord(u"cab", &value), S_OK);
    ASSERT_EQ(box->IsValidWord(u"cabs", &value), S_OK);
    ASSERT_EQ(box->GetWordAttached(Variant(), u"c#", u"?A?", &results), S_OK);
    // value holds a VT_BOOL from IsValidWord, not an array, so writing the first word fails.
    ASSERT_EQ(box->GetWordRack(u"\u20AC\u03A9", &value, 5), E_UNEXPECTED);

    // The selection and attached rows keep the rack; the rack search logs its rack as the caption,
    // and IsValidWord logs the word. The failing caption shows the euro as its code-page byte and
    // the omega as a question mark.
    const struct {
        int image;
        const char* caption;
        const char* rack;
        bool ended;
    } expected[] = {
        {vellacor::imgRack, "ABC", "", true},       {vellacor::imgSelection, "?A?", " ab ", true},
        {vellacor::imgFound, "cab", "", true},      {vellacor::imgNotFound, "cabs", "", true},
        {vellacor::imgAttached, "?A?", "c#", true}, {vellacor::imgRack, "\x80?", "", false},
    };
    ASSERT_EQ(log.rows.size(), std::size(expected));
    for (std::size_t i = 0; i < log.rows.size(); ++i) {
        const auto& row = log.rows[i];
        EXPECT_EQ(row.image, expected[i].image) << i;
        EXPECT_EQ(row.caption, expected[i].caption) << i;
        EXPECT_EQ(row.rack, expected[i].rack) << i;
        // Every row has a start time; only ended calls have an end time, and it is never empty.
        EXPECT_FALSE(row.start.empty()) << i;
        EXPECT_EQ(row.end.has_value(), expected[i].ended) << i;
        if (row.end)
            EXPECT_FALSE(row.end->empty()) << i;
    }
}

TEST_F(Quillbox, AnswersFromTheSharedFinderWhateverObjectIsAsked) {
    LoadedList list(crlfLines({"AT"}));
    const auto* finder = vellacor::SharedFinder();
    ASSERT_TRUE(finder);
    // The shared finder holds the loaded list itself, and WordText gives its lines joined with CR
    // LF.
    EXPECT_EQ(finder->FWordText(), vellacor::WordList());
    EXPECT_EQ(vellacor::WordText(), "AT\r\n");
    EXPECT_FALSE(static_cast<TQuillbox*>(box.get())->FWordText()) << "a client's object holds none";
    EXPECT_EQ(server.comServer().ObjectCount(), 1) << "the shared finder is not counted";
    // A second request with other text returns the first finder, so the list stays AT.
    EXPECT_EQ(vellacor::EnsureSharedFinder(vellacor::WordTextFromBytes("DOG\r\n")), finder)
        << "made once";

    // A second object answers from the same finder, so both arrays come out equal.
    const ComPtr<IQuillbox> other = server.create();
    Variant a = wordArray(), b = wordArray();
    ASSERT_EQ(box->GetWordRack(u"TA", &a, 0), S_OK);
    ASSERT_EQ(other->GetWordRack(u"TA", &b, 0), S_OK);
    EXPECT_EQ(wordsOf(a), Words({"AT"}));
    EXPECT_EQ(a, b);
}

TEST_F(Quillbox, AMissingListAnswersAsAnEmptyOne) {
    const LoadedList list = LoadedList::missing();
    // The failure names the path that could not be opened.
    EXPECT_EQ(list.failure(), "Cannot open file " + list.path().toStdString());
    ASSERT_TRUE(vellacor::WordList());
    EXPECT_EQ(vellacor::WordList()->lineCount(), 0u);
    ASSERT_TRUE(vellacor::SharedFinder()) << "made all the same";

    // No word fits, so the array keeps its empty element 0 and mine, untouched by either search.
    Variant words = wordArray({"mine"});
    EXPECT_EQ(box->GetWordRack(u"AB", &words, 5), S_OK);
    EXPECT_EQ(box->GetWordSelection(u"AB", u"??", &words), S_OK);
    EXPECT_EQ(elementsOf(words), Words({"", "mine"}));
    Variant value;
    EXPECT_EQ(box->IsValidWord(u"", &value), S_OK);
    EXPECT_EQ(value, Variant(false));
    // With an empty list no line word fits, so the integer entries are never read.
    EXPECT_EQ(attached(Variant(std::int32_t(1)), "AB", "??"), "false");
    // Four calls, four rows, each ended, since none of them failed.
    ASSERT_EQ(log.rows.size(), 4u);
    for (const auto& row : log.rows)
        EXPECT_TRUE(row.end);
}
