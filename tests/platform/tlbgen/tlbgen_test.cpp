/*
 * Tests the description parser and the tlbgen program. The parse tests read kValid, or a copy with
 * one piece swapped by replaced(), through tlbgen::parse. They expect either a tlb::Library with
 * the fields checked below, or a ParseError that carries a line number and a message. The program
 * test runs the executable named by TLBGEN through QProcess, reading only its exit status and
 * standard error, and then checks which files appear in the output directory.
 */
#include "tlbgen/generator.h"
#include "tlbgen/parser.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

namespace tlb = automation::tlb;

// A valid description; each malformed case replaces one piece of it.
const std::string kValid = R"([uuid(11111111-2222-3333-4444-555555555555), version(1.0),
 helpstring("Test Library"), lcid(0x0409)]
library Test
{
  importlib("stdole2.tlb");
  [uuid(AAAAAAAA-0000-0000-0000-000000000001), version(1.0), dual, oleautomation]
  interface ITest: IDispatch
  {
    [id(0x00000001)]
    HRESULT Run([in] BSTR Name, [in, out] VARIANT* Items, [in] short Mode);
    [id(2)]
    HRESULT Check([in] long Count, [in] VARIANT_BOOL Flag, [in] VARIANT Value, [out] VARIANT* Result);
  };
  [uuid(AAAAAAAA-0000-0000-0000-000000000002), version(1.0), helpstring("Test Object")]
  coclass Test1
  {
    [default] interface ITest;
  };
};
)";

// Swaps only the first occurrence of from in kValid. If from is missing, it records a non-fatal
// failure naming from and returns kValid unchanged, so that case then also fails its own
// expectations instead of silently testing the valid text.
std::string replaced(std::string_view from, std::string_view to) {
    std::string text = kValid;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST(TlbgenParse, ReadsTheDescription) {
    auto parsed = tlbgen::parse(kValid);
    ASSERT_TRUE(std::holds_alternative<tlb::Library>(parsed))
        << std::get<tlbgen::ParseError>(parsed).message;
    const auto& lib = std::get<tlb::Library>(parsed);
    EXPECT_EQ(lib.name, "Test");
    EXPECT_EQ(lib.lcid, 0x0409u);
    ASSERT_EQ(lib.entries.size(), 2u);
    const auto& i = std::get<tlb::Interface>(lib.entries[0]);
    EXPECT_EQ(i.typeFlags, 0x1140);
    ASSERT_EQ(i.functions.size(), 2u);
    EXPECT_EQ(i.functions[1].memid, 2);
    EXPECT_EQ(i.functions[1].tableIndex, 8);
    // Check's parameters in order. The [out] VARIANT* becomes VT_VARIANT | VT_BYREF, and the last
    // field is 1 for each [in] parameter and 2 for the [out] one. Run's [in, out] parameter is not
    // checked here.
    const std::vector<tlb::Param> check = {{"Count", VT_I4, 1},
                                           {"Flag", VT_BOOL, 1},
                                           {"Value", VT_VARIANT, 1},
                                           {"Result", VT_VARIANT | VT_BYREF, 2}};
    EXPECT_EQ(i.functions[1].params, check);
    // The coclass has only uuid, version and helpstring, yet it gets TYPEFLAG_FCANCREATE. Its
    // [default] entry refers to the interface by the iid the parser gave ITest.
    const auto& c = std::get<tlb::Coclass>(lib.entries[1]);
    EXPECT_EQ(c.typeFlags, TYPEFLAG_FCANCREATE);
    EXPECT_EQ(c.implTypes, (std::vector<tlb::ImplType>{{i.iid, IMPLTYPEFLAG_FDEFAULT}}));
    // Beyond parsing, the parsed library must also pass tlb::validate.
    EXPECT_EQ(tlb::validate(lib), S_OK);
}

TEST(TlbgenParse, MalformedDescriptionsNameTheLineAndTheFault) {
    struct Case {
        std::string text;
        int line;
        std::string message;
    };
    const Case cases[] = {
        {"", 1, "expected 'library' but found the end of the file"},
        {replaced("library Test", "librari Test"), 3, "expected 'library' but found 'librari'"},
        {replaced("uuid(11111111-2222-3333-4444-555555555555), ", ""), 3,
         "library Test needs a uuid attribute"},
        {replaced("11111111-2222", "1111111X-2222"), 1,
         "malformed uuid (expected XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX)"},
        {replaced("version(1.0),\n", "version(1.x),\n"), 1,
         "malformed version (expected major.minor)"},
        {replaced("lcid(0x0409)", "lcid(0x0409), dual"), 2,
         "attribute 'dual' is not allowed on a library"},
        {replaced("lcid(0x0409)", "lcid(0x0409), lcid(1)"), 2, "attribute 'lcid' given twice"},
        {replaced("\"stdole2.tlb\"", "\"other.tlb\""), 5,
         "unknown library \"other.tlb\" (only \"stdole2.tlb\" is known)"},
        {replaced("  importlib(\"stdole2.tlb\");\n", ""), 6,
         "IDispatch needs importlib(\"stdole2.tlb\") before it"},
        {replaced("ITest: IDispatch", "ITest: IUnknown"), 7,
         "interface ITest must derive from IDispatch"},
        {replaced("[id(0x00000001)]\n", ""), 9, "method Run needs an id attribute"},
        {replaced("[id(2)]", "[id(1)]"), 11, "id of method Check is used twice"},
        {replaced("HRESULT Check(", "HRESULT run("), 12, "method run is declared twice"},
        {replaced("HRESULT Check(", "long Check("), 12, "methods must return HRESULT"},
        {replaced("[in] short Mode", "[in] double Mode"), 10,
         "unsupported type 'double' (BSTR, short, long, VARIANT_BOOL, VARIANT, VARIANT*)"},
        {replaced("[in] BSTR Name", "[in] BSTR* Name"), 10,
         "only VARIANT may be passed by pointer"},
        {replaced("[out] VARIANT* Result", "[out] VARIANT Result"), 12,
         "out parameter Result must be a VARIANT*"},
        {replaced("[in] short Mode", "[in] short name"), 10, "parameter name is declared twice"},
        {replaced("[in] short Mode", "[in] short Mode_"), 10, "parameter Mode_ must not end in \"_\""},
        {replaced("[in] short Mode", "[in] short class"), 10,
         "'class' is a reserved word and cannot be a name"},
        {replaced("[in] short Mode", "[in, retval] short Mode"), 10,
         "attribute 'retval' is not allowed on a parameter"},
        {replaced("[in] short Mode)", "[in] short Mode"), 10, "expected ')' but found ';'"},
        {replaced("[default] interface ITest;", "[default] interface IOther;"), 17,
         "unknown interface IOther"},
        {replaced("[default] interface ITest;",
                  "[default] interface ITest;\n    [default] interface ITest;"),
         18, "interface ITest is listed twice"},
        {replaced("coclass Test1", "coclass ITest"), 15, "'ITest' is defined twice"},
        {replaced("AAAAAAAA-0000-0000-0000-000000000002", "AAAAAAAA-0000-0000-0000-000000000001"),
         15, "uuid used twice"},
        {replaced("helpstring(\"Test Object\")", "helpstring(\"Test Object)"), 14,
         "string without its closing quote"},
        {replaced("helpstring(\"Test Object\")", "helpstring(\"Test \\q\")"), 14,
         "unknown escape in a string (only \\\" and \\\\)"},
        {replaced("  };\n  [uuid(AAAAAAAA-0000-0000-0000-000000000002)", "  /* open\n  [uuid("), 13,
         "comment without its end"},
        {replaced("  };\n};\n", "  };\n"), 19, "missing '}' at the end of library Test"},
        {kValid + "library", 20, "unexpected 'library' after the library"},
        {replaced("importlib", "@importlib"), 5, "unexpected character '@'"},
    };
    // ASSERT stops the whole test at the first case that parses successfully. The streamed message
    // identifies which case it was.
    for (const Case& c : cases) {
        auto parsed = tlbgen::parse(c.text);
        ASSERT_TRUE(std::holds_alternative<tlbgen::ParseError>(parsed)) << c.message;
        const auto& e = std::get<tlbgen::ParseError>(parsed);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.line, c.line) << c.message;
    }
    // A formatted error is the path, a colon, the line, a colon and a space, then the message.
    EXPECT_EQ(tlbgen::formatError("x/Test.ridl", {12, "methods must return HRESULT"}),
              "x/Test.ridl:12: methods must return HRESULT");
}

// Only the exit code and standard error of one tlbgen run are kept.
struct Outcome {
    int exitCode = -1;
    QString err;
};

Outcome tlbgen(const QStringList& args) {
    QProcess p;
    p.start(TLBGEN, args);
    p.waitForFinished(30000);
    // A run that does not end in a normal exit, such as a crash, gives -1. That can never equal
    // the expected codes 0, 1 or 2.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardError())};
}

// Exit code 1 covers faults in the input, whether it fails to parse or cannot be read. Exit code 2
// covers a bad command line: an unknown --mode or none at all.
TEST(TlbgenProgram, WritesTheBindingOrReportsTheFault) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bad = dir.filePath("Bad.ridl");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(replaced("HRESULT Check(", "long Check(").c_str());
    }
    const QStringList common = {"--base",     "Bad_TLB",   "--anchor",
                                "Bad_linked", "--out-dir", dir.path()};
    Outcome r = tlbgen(QStringList{"--mode", "server"} + common + QStringList{bad});
    EXPECT_EQ(r.exitCode, 1);
    // The program writes the same path:line: message form as formatError, ending in a newline.
    EXPECT_EQ(r.err, bad + ":12: methods must return HRESULT\n");
    // A failed run must not leave any output beside the input file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Bad.ridl"});

    r = tlbgen(QStringList{"--mode", "client"} + common + QStringList{dir.filePath("None.ridl")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, dir.filePath("None.ridl") + ": cannot be read\n");

    EXPECT_EQ(tlbgen(QStringList{"--mode", "both"} + common + QStringList{bad}).exitCode, 2);
    EXPECT_EQ(tlbgen(common + QStringList{bad}).exitCode, 2);

    // Both modes write into one directory. The .h and .cpp files are checked after each mode, but
    // the _typelib and _remote files are only checked after both runs, so the test does not tie
    // either of them to a particular mode.
    for (const QString mode : {"server", "client"}) {
        r = tlbgen({"--mode", mode, "--base", "Vellacor_TLB", "--anchor", "x_linked", "--out-dir",
                    dir.path(), VELLACOR_RIDL});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(QFile::exists(dir.filePath("Vellacor_TLB.h")));
        EXPECT_TRUE(QFile::exists(dir.filePath("Vellacor_TLB.cpp")));
    }
    EXPECT_TRUE(QFile::exists(dir.filePath("Vellacor_TLB_typelib.cpp")));
    EXPECT_TRUE(QFile::exists(dir.filePath("Vellacor_TLB_remote.cpp")));
}

} // namespace
