// Drives the four operations of TQuillbox with arguments decoded from the input: texts of any
// characters, any option, and variants of any shape (nested arrays of several element types,
// dimensions and bounds) as the results and as arrAttachedWords. Every call must succeed or fail
// with one of the runtime's texts; answers keep their shapes; the searches' answers match the
// step-by-step searches over the same text.

#include "automation/comserv.h"
#include "automation/errorinfo.h"
#include "wordfindauto/wordfindauto.h"
#include "wordsearch/literal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <span>

namespace {

// Word data for every run; writing sizeof minus one leaves out the terminating zero byte.
const char kWords[] = "PEA\r\nSEA\r\nTEA\r\nAT\r\nAS\r\nAP\r\nICE CREAM\r\n\"QU\r\nOTE\"\r\nCAT\r\n"
                      "\xC9T\xC9\r\n\r\nAA\r\nAB#\r\nA?B\r\nZ*Z\r\n";

// Holds the server and one IQuillbox that all inputs share; building it writes, loads and deletes
// the word file, then registers the finder factory and creates the object from the first factory.
struct Fixture {
    std::unique_ptr<automation::comserv::TComServer> server;
    ComPtr<IQuillbox> box;

    Fixture() {
        // The process id in the directory name keeps parallel fuzzing processes from sharing one
        // file.
        const std::string dir = std::filesystem::temp_directory_path().string() +
                                "/fuzz_quillbox_" + std::to_string(::getpid());
        std::filesystem::create_directories(dir);
        const std::string path = dir + "/twx.txt";
        {
            QFile file(QString::fromStdString(path));
            if (!file.open(QIODevice::WriteOnly))
                std::abort();
            file.write(kWords, sizeof kWords - 1);
        }
        vellacor::LoadWordData(QString::fromStdString(path));
        // The directory is deleted right after loading, so LoadWordData must have finished with
        // the file before this line.
        std::filesystem::remove_all(dir);
        server = std::make_unique<automation::comserv::TComServer>(
            automation::comserv::TStartMode::smStandalone,
            QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()));
        vellacor::RegisterFinderFactory(*server);
        // Without a box nothing can be fuzzed, so a failed creation aborts at start-up.
        if (FAILED(
                server->Factories().front()->CreateInstance(nullptr, IID_IQuillbox, box.putVoid())))
            std::abort();
    }
};

Fixture& fixture() {
    // Built on first use and kept for the life of the process.
    static Fixture f;
    return f;
}

// Decodes call arguments from the input; past its end each byte reads as 0, so every decode
// finishes however short the input is.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
    std::uint8_t byte() { return pos_ < data_.size() ? data_[pos_++] : 0; }
    // Four bytes, most significant first; missing ones read as 0.
    std::int32_t int32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return static_cast<std::int32_t>(v);
    }
    // A small integer, or now and then an extreme one.
    std::int32_t bound() {
        // Below 240 gives b % 8 - 2, a value from -2 to 5 (b = 9 gives -1); otherwise four more
        // bytes give any 32-bit value.
        const std::uint8_t b = byte();
        if (b < 240)
            return static_cast<std::int32_t>(b % 8) - 2;
        return int32();
    }
    // Up to 12 characters: bytes from the code page, or UTF-16 units of any value.
    BStr text() {
        // Length is head % 13, from 0 to 12; a set high bit makes each character a UTF-16 unit
        // from two bytes, lone surrogates included.
        const std::uint8_t head = byte();
        const std::size_t n = head % 13;
        std::u16string s;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t b = byte();
            s += (head & 0x80) ? static_cast<char16_t>((b << 8) | byte()) : ansi::charToUtf16(b);
        }
        return BStr(std::move(s));
    }
    Variant variant(int depth) {
        // Nine cases: 7 and 8 nest an array while depth remains, and fall back to text at depth 0
        // so that nesting stops.
        switch (byte() % 9) {
        case 0:
            return Variant();
        case 1:
            return Variant::null();
        case 2:
            return Variant(static_cast<std::int16_t>(int32()));
        case 3:
            return Variant(bound());
        case 4:
            return Variant((byte() & 1) != 0);
        case 5:
        case 6:
            return Variant(text());
        default:
            return depth > 0 ? array(depth - 1) : Variant(text());
        }
    }
    Variant array(int depth) {
        static const VARTYPE types[] = {VT_VARIANT, VT_BSTR, VT_I4, VT_I2, VT_BOOL};
        const VARTYPE type = types[byte() % 5];
        // One byte in eight gives two dimensions.
        const int dims = byte() % 8 == 0 ? 2 : 1;
        std::vector<SafeArrayBound> bounds;
        std::uint64_t total = 1;
        for (int d = 0; d < dims; ++d) {
            const std::int32_t low = bound();
            // A count of 0 gives an empty array, and then total is 0.
            const std::uint32_t count = byte() % 7;
            // Bounds whose high end overflows cannot be made; keep the rest.
            if (std::int64_t(low) + count - 1 > INT32_MAX)
                return Variant(text());
            bounds.push_back({low, count});
            total *= count;
        }
        SafeArray a(type, bounds);
        for (std::size_t i = 0; i < total; ++i) {
            // Elements take the same depth, which array already received lowered by one.
            const Variant element = variant(depth);
            if (type == VT_VARIANT)
                a.at(i) = element;
            else
                (void)VariantChangeType(&a.at(i), element, 0, type);
        }
        return Variant(std::move(a));
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "fuzz_quillbox: %s %s\n", what, detail.c_str());
    std::abort();
}

// A failed call names one of the runtime's failures.
void checkResult(HRESULT r) {
    static const std::set<std::string> texts = {SVarNotArray, SVarArrayBounds, SInvalidVarCast,
                                                SVarArrayCreate, "Invalid pointer"};
    ComPtr<IErrorInfo> info;
    // GetErrorInfo runs before the success test so that every call also empties the thread's error
    // slot.
    const HRESULT got = GetErrorInfo(0, info.put());
    if (SUCCEEDED(r))
        return;
    if (got != S_OK)
        fail("a failure without an error object");
    BStr description;
    (void)info->GetDescription(&description);
    // Any other description, or none, counts as a finding.
    if (!texts.count(description.toUtf8()))
        fail("unexpected failure:", description.toUtf8());
}

// The words appended after the array's entry high bound, when it was a plain TResultWords.
std::vector<AnsiString> appended(const Variant& results, std::int32_t from) {
    std::vector<AnsiString> words;
    // Only the words past the high bound read before the call are compared, so whatever the array
    // held on entry is skipped.
    for (std::int32_t i = from + 1, h = results.arrayHighBound(1); i <= h; ++i)
        words.push_back(results.arrayGet({i}).toAnsi());
    return words;
}

bool plainArray(const Variant& v) {
    // Only a one-dimensional BSTR array with a modest high bound is compared against the literal
    // search.
    return v.vt() == (VT_ARRAY | VT_BSTR) && v.parray().dims() == 1 && v.arrayHighBound(1) < 1000;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The application object must exist before the fixture builds its server, and being static it
    // outlives every input.
    static QCoreApplication app(*argc, *argv);
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in({data, size});
    IQuillbox* box = fixture().box.get();
    const AnsiString& text = vellacor::WordText();
    (void)SetErrorInfo(0, nullptr); // a slot can always be emptied
    // One input byte picks which of the four operations this input drives.
    switch (in.byte() % 4) {
    case 0: {
        const BStr rack = in.text();
        // The option keeps only the low 16 bits of the decoded integer.
        const auto option = static_cast<std::int16_t>(in.int32());
        Variant results = in.byte() & 1 ? in.array(2) : in.variant(2);
        const bool plain = plainArray(results);
        const std::int32_t high = plain ? results.arrayHighBound(1) : 0;
        const HRESULT r = box->GetWordRack(rack, &results, option);
        checkResult(r);
        if (plain && SUCCEEDED(r) &&
            appended(results, high) != wordsearch::FindRackWords(text, rack.toAnsi(), option))
            fail("rack answer differs");
        break;
    }
    case 1: {
        const BStr rack = in.text();
        const BStr pattern = in.text();
        Variant results = in.byte() & 1 ? in.array(2) : in.variant(2);
        const bool plain = plainArray(results);
        const std::int32_t high = plain ? results.arrayHighBound(1) : 0;
        const HRESULT r = box->GetWordSelection(rack, pattern, &results);
        checkResult(r);
        if (plain && SUCCEEDED(r) &&
            appended(results, high) !=
                wordsearch::FindPatternWords(text, pattern.toAnsi(), rack.toAnsi()))
            fail("pattern answer differs");
        break;
    }
    case 2: {
        const BStr word = in.text();
        Variant value = in.variant(2);
        const HRESULT r = box->IsValidWord(word, &value);
        checkResult(r);
        // Whatever value it receives, IsValidWord must succeed and leave a boolean.
        if (r != S_OK || value.vt() != VT_BOOL)
            fail("IsValidWord answers no boolean");
        break;
    }
    default: {
        const Variant entries = in.byte() & 1 ? in.array(3) : in.variant(3);
        const BStr rack = in.text();
        const BStr pattern = in.text();
        Variant results = in.variant(1);
        const HRESULT r = box->GetWordAttached(entries, rack, pattern, &results);
        checkResult(r);
        // A successful GetWordAttached answers either false or a BSTR array from 0 with at least
        // two entries.
        if (SUCCEEDED(r)) {
            if (results.vt() == VT_BOOL) {
                if (results.boolVal() != VARIANT_FALSE)
                    fail("a true answer");
            } else if (results.vt() != (VT_ARRAY | VT_BSTR) || results.arrayLowBound(1) != 0 ||
                       results.arrayHighBound(1) < 1) {
                fail("an answer of the wrong shape");
            }
        }
        break;
    }
    }
    return 0;
}
