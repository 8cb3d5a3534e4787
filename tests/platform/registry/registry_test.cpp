/*
 * Tests the automation registry: a text file of keys and string values, read and written through
 * Registry objects, edited in memory as a RegistryTree, and reached through Windows-style Reg*
 * calls that use a registry.reg file in the automation home folder. Each fixture test gets its own
 * temporary folder; helpers read and write raw bytes so the file format, error messages and
 * untouched files after failures can be checked byte for byte. Writes go through a lock file
 * beside the registry and a temporary file that replaces it, which the inode, stray-file and
 * multi-process tests observe from outside. EnvironmentGuard puts back any environment variable a
 * test changes.
 */
#include "automation/registry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn so helper processes inherit the test's environment.
extern char** environ;

using automation::ERegistryError;
using automation::Registry;
using automation::RegistryTree;

namespace {

// A sample class key path used where a test needs realistic registration data; only its text
// matters.
const QString kClsidKey = "HKEY_CLASSES_ROOT\\CLSID\\{262898CA-5498-43E5-B4D6-18AE39EEADDF}";
// Every file starts with this exact line; reading rejects any other first line with a line-1
// error.
constexpr const char* kHeaderLine = "Automation Registry Version 1\n";

// Binary mode keeps CR bytes and NULs, so tests can compare files byte for byte.
std::string fileBytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes exactly these bytes, including ones the writer would never produce, to feed the reader
// hand-made input.
void writeBytes(const QString& path, const std::string& bytes) {
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Returns the message of the ERegistryError that f throws, or a marker text when it throws none,
// so a missing throw shows up as a plain mismatch; other exceptions pass through.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ERegistryError& e) {
        return e.message();
    }
    return "(no ERegistryError)";
}

// A C string literal would end at the NUL, so the two halves are joined around a QChar.
QString withNul(const QString& before, const QString& after) {
    return before + QChar(u'\0') + after;
}

// Saves the listed variables when built and restores them when destroyed, unsetting those that
// were unset, so later tests see the original environment.
class EnvironmentGuard {
public:
    explicit EnvironmentGuard(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            // nullopt records that the variable was absent, as opposed to set to an empty value.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~EnvironmentGuard() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class RegistryFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("registry.reg");
    }
    // Every file in the folder but the registry and its lock: left-over temporary files.
    QStringList strayFiles() const {
        // Hidden is included so file names starting with a dot are listed too.
        QStringList names = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll("registry.reg");
        names.removeAll("registry.reg.lock");
        // other.reg and its lock belong to tests that use a second registry file, so they are not
        // counted as leftovers.
        names.removeAll("other.reg");
        names.removeAll("other.reg.lock");
        return names;
    }

    QTemporaryDir dir_;
    QString path_;
};

// ---------------------------------------------------------------------------------------------

TEST_F(RegistryFile, WritesTheReadableFormat) {
    Registry registry(path_);
    // update runs the lambda on the tree read from the file and writes the result; the file is
    // new, so the tree starts empty.
    registry.update([](RegistryTree& tree) {
        tree.setValue(kClsidKey, {}, "Quillbox Object");
        tree.setValue(kClsidKey + "\\LocalServer32", {}, "/opt/vellacor/bin/vellacor");
        // Names full of quotes, backslashes, brackets and =, and a value with CR LF, tab, NUL and
        // control bytes, pin down how each is escaped.
        tree.setValue("HKEY_CLASSES_ROOT\\Odd]Key=\"x\"", "say \"hi\"\\now",
                      withNul("line1\r\nline2\ttab", "nul\x01\x7f"));
        tree.setValue("HKEY_CLASSES_ROOT\\Odd]Key=\"x\"", QString::fromUtf8("Ünïcode"),
                      QString::fromUtf8("日本語 😀") + QChar(0xD800));
    });
    EXPECT_EQ(fileBytes(path_),
              "Automation Registry Version 1\n"
              "\n"
              "[HKEY_CLASSES_ROOT]\n"
              "\n"
              "[HKEY_CLASSES_ROOT\\\\CLSID]\n"
              "\n"
              "[HKEY_CLASSES_ROOT\\\\CLSID\\\\{262898CA-5498-43E5-B4D6-18AE39EEADDF}]\n"
              "@=\"Quillbox Object\"\n"
              "\n"
              "[HKEY_CLASSES_ROOT\\\\CLSID\\\\{262898CA-5498-43E5-B4D6-18AE39EEADDF}\\\\"
              "LocalServer32]\n"
              "@=\"/opt/vellacor/bin/vellacor\"\n"
              "\n"
              "[HKEY_CLASSES_ROOT\\\\Odd]Key=\\\"x\\\"]\n"
              "\"say \\\"hi\\\"\\\\now\"=\"line1\\r\\nline2\\ttab\\0nul\\x01\\x7F\"\n"
              "\"Ünïcode\"=\"日本語 😀\\uD800\"\n");
}

// Each case is written alone into a fresh file and read back by a second Registry object, so the
// value can only come from the file.
TEST_F(RegistryFile, KeysAndValuesRoundTrip) {
    struct Case {
        const char* what;
        QString keyName; // one key below HKEY_CLASSES_ROOT
        QString valueName;
        QString value;
    };
    const Case cases[] = {
        {"plain", "Vellacor.Quillbox", "", "Quillbox Object"},
        {"quotes", "say \"key\"", "\"", "\"quoted\" \"\""},
        {"backslashes in value names and values", "Key", "a\\b\\\\", "C:\\dir\\\\x\\"},
        {"= and ] and [ in names", "a=b]c[d]", "x]=\"y\"=[", "=]"},
        {"@ as a value name is not the default value", "At", "@", "@"},
        {"line breaks", "line\nbreak\r", "cr\rlf\n", "one\r\ntwo\nthree\r"},
        {"tab, NUL and other controls", "t\tk", withNul("n", "ul"), withNul("\x01\x1f\x7f\t", "")},
        {"escape-like text", "x41 u0041 n", "\\x41\\u0041", "\\0\\t\\\"\\n"},
        {"non-ASCII", QString::fromUtf8("Ключ ü 鍵"), QString::fromUtf8("名前"),
         QString::fromUtf8("Grüße, 😀, €")},
        {"lone surrogates", QString(QChar(0xDC00)), QString(QChar(0xD83D)) + "x",
         QString(QChar(0xD800)) + QChar(0xD800)},
        {"empty value", "Empty", "name", ""},
        {"blanks kept", " padded ", " ", "  "},
    };
    // Collects every case in one tree, so the last check parses a single file that holds them all.
    RegistryTree all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString key = "HKEY_CLASSES_ROOT\\" + c.keyName;
        // Removing the file first keeps earlier cases out, so subKeys and valueNames must each
        // hold exactly this case's one name.
        QFile::remove(path_);
        Registry(path_).setValue(key, c.valueName, c.value);
        all.setValue(key, c.valueName, c.value);

        const RegistryTree back = Registry(path_).read();
        EXPECT_EQ(back.subKeys("HKEY_CLASSES_ROOT"), QStringList{c.keyName});
        EXPECT_EQ(back.valueNames(key), QStringList{c.valueName});
        EXPECT_EQ(back.value(key, c.valueName), c.value);

        // A value never breaks a line: every line is a header, a key, a value or blank.
        std::istringstream lines(fileBytes(path_));
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line + "\n", kHeaderLine);
        while (std::getline(lines, line)) {
            // The first-character check and the byte check below together show that CR, LF, tab,
            // NUL and other controls are written as escapes; bytes of 0x80 and up pass, so UTF-8
            // text is allowed.
            EXPECT_TRUE(line.empty() || line[0] == '[' || line[0] == '@' || line[0] == '"') << line;
            for (char ch : line)
                EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << line;
        }
    }
    // All of them in one file.
    EXPECT_EQ(RegistryTree::parse(all.text(), "all"), all);
}

// The reader accepts texts the writer never produces: no file, no final line break, CR LF line
// ends, implied parent keys, keys out of order, "" for the default value and lower-case hex.
TEST_F(RegistryFile, ReadsTextsThatAreNotItsOwnForm) {
    struct Case {
        const char* what;
        std::optional<std::string> text; // nullopt: no file
        std::function<void(const RegistryTree&)> check;
    };
    const Case cases[] = {
        {"missing file", std::nullopt, [](const RegistryTree& t) { EXPECT_EQ(t, RegistryTree()); }},
        {"empty file", "", [](const RegistryTree& t) { EXPECT_EQ(t, RegistryTree()); }},
        {"header only", "Automation Registry Version 1",
         [](const RegistryTree& t) { EXPECT_EQ(t, RegistryTree()); }},
        {"CR LF line ends, no line break at the end",
         "Automation Registry Version 1\r\n[A]\r\n@=\"x\"",
         [](const RegistryTree& t) { EXPECT_EQ(t.value("A"), "x"); }},
        {"parents that have no line of their own", "Automation Registry Version 1\n[A\\\\B]\n",
         [](const RegistryTree& t) {
             EXPECT_TRUE(t.keyExists("A"));
             EXPECT_EQ(t.subKeys("A"), QStringList{"B"});
         }},
        {"a parent listed after its child",
         "Automation Registry Version 1\n[A\\\\B]\n[A]\n@=\"p\"\n",
         [](const RegistryTree& t) { EXPECT_EQ(t.value("A"), "p"); }},
        {"quoted empty name is the default value",
         "Automation Registry Version 1\n[A]\n\"\"=\"d\"\n",
         [](const RegistryTree& t) { EXPECT_EQ(t.value("A", ""), "d"); }},
        {"lower-case hex escapes", "Automation Registry Version 1\n[A]\n@=\"\\x1f\\ud800\"\n",
         [](const RegistryTree& t) {
             EXPECT_EQ(t.value("A"), QString(QChar(0x1F)) + QChar(0xD800));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path_);
        // Without text no file is written, which is the missing-file case.
        if (c.text)
            writeBytes(path_, *c.text);
        c.check(Registry(path_).read());
    }
}

// A corrupt text must fail the same way on every path: Registry::read, a write through setValue,
// RegistryTree::parse and the Reg* calls on the machine registry. The message is the file path,
// the 1-based line and the reason; the file keeps its bytes and no temporary file stays, so a
// write never replaces a file it could not read.
TEST_F(RegistryFile, CorruptFileNamesTheLineAndIsNeverWritten) {
    const std::string h = kHeaderLine;
    struct Case {
        std::string text;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        {"REGEDIT4\n[A]\n", 1,
         "not a registry file: the first line is not \"Automation Registry Version 1\""},
        {"Automation Registry Version 2\n", 1,
         "not a registry file: the first line is not \"Automation Registry Version 1\""},
        {h + "\n[A\n", 3, "key line does not end with \"]\""},
        {h + "[A] \n", 2, "key line does not end with \"]\""},
        {h + "\"x\"=\"y\"\n[A]\n", 2, "value before the first key line"},
        {h + "[A]\n\"x\"=\"y\n", 3, "string without its closing quote"},
        {h + "[A]\n\"x=\"y\"\n", 3, "expected \"=\" after the value name"},
        {h + "[A]\n\"x\" = \"y\"\n", 3, "expected \"=\" after the value name"},
        {h + "[A]\n@=dword:00000001\n", 3, "the value is not a quoted string"},
        {h + "[A]\n@=\"y\" ; note\n", 3, "unexpected text after the value"},
        {h + "[A]\n@=\"a\\qb\"\n", 3, "unknown escape sequence \"\\q\""},
        {h + "[A]\n@=\"\\x4\"\n", 3, "\\x needs 2 hexadecimal digits"},
        {h + "[A]\n@=\"\\uD80\"\n", 3, "\\u needs 4 hexadecimal digits"},
        {h + "[A\\]\n", 2, "incomplete escape sequence"},
        {h + "[A\\\\\\\\B]\n", 2, "empty key name in the key path"},
        {h + "[\\\\A]\n", 2, "empty key name in the key path"},
        {h + "[]\n", 2, "empty key name in the key path"},
        {h + "[A]\n\n[a]\n", 4, "key listed twice"},
        {h + "[A]\n@=\"1\"\n\"\"=\"2\"\n", 4, "value listed twice"},
        {h + "[A]\n\"Name\"=\"1\"\n\"NAME\"=\"2\"\n", 4, "value listed twice"},
        {h + "[A]\n@=\"tab\there\"\n", 3,
         "control character in the line (it must be written as an escape)"},
        {h + "[A]\n@=\"nul" + std::string(1, '\0') + "\"\n", 3,
         "control character in the line (it must be written as an escape)"},
        {h + "[A]\n@=\"\xC3\x28\"\n", 3, "text is not valid UTF-8"},
        {h + "[A]\nplain text\n", 3, "expected a key line \"[...]\" or a value line"},
        {h + "[A]\n@=\"half", 3, "string without its closing quote"},
    };
    // With the home set to the test folder, Registry::machine() uses path_, so the Reg* calls
    // below read the corrupt file; the guard restores the variable afterwards.
    EnvironmentGuard guard{"AUTOMATION_HOME"};
    ::setenv("AUTOMATION_HOME", dir_.path().toLocal8Bit().constData(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeBytes(path_, c.text);
        const std::string expected =
            path_.toStdString() + ":" + std::to_string(c.line) + ": " + c.reason;
        Registry registry(path_);
        EXPECT_EQ(messageOf([&] { (void)registry.read(); }), expected);
        EXPECT_EQ(messageOf([&] { registry.setValue("HKEY_CLASSES_ROOT\\New", {}, "x"); }),
                  expected);
        EXPECT_EQ(messageOf([&] { (void)RegistryTree::parse(c.text, path_); }), expected);
        // The output handle must stay null when creation fails.
        HKEY key = nullptr;
        QString data;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "New", &key), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(key, nullptr);
        EXPECT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "A", {}, &data), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "A"), ERROR_REGISTRY_CORRUPT);
        // Checked after the write attempts too: the file is never touched.
        EXPECT_EQ(fileBytes(path_), c.text);
        EXPECT_EQ(strayFiles(), QStringList());
    }
}

// A path of kMaxDepth names, the root counted, is the deepest one accepted; one more is refused
// both when written and when found in a file.
TEST_F(RegistryFile, KeyPathDeeperThanTheLimitIsAnError) {
    QString deepest = "R";
    // Starting from R and adding kMaxDepth - 1 names gives exactly kMaxDepth levels.
    for (int i = 1; i < RegistryTree::kMaxDepth; ++i)
        deepest += "\\K";
    Registry registry(path_);
    registry.setValue(deepest, "v", "at the bottom");
    EXPECT_EQ(Registry(path_).value(deepest, "v"), "at the bottom");

    const QString tooDeep = deepest + "\\K";
    EXPECT_THROW(registry.setValue(tooDeep, "v", "x"), ERegistryError);
    // The too-deep path goes straight into the file so the reader's own limit is tested, not
    // setValue's.
    std::string text = kHeaderLine + std::string("[") + tooDeep.toStdString() + "]\n";
    // Doubles each backslash as the format needs: in [R\K] it finds the one at index 2, inserts
    // another before it to give [R\\K], and searches on from index 4, past both.
    for (std::size_t i = text.find('\\'); i != std::string::npos; i = text.find('\\', i + 2))
        text.insert(i, "\\");
    writeBytes(path_, text);
    EXPECT_EQ(messageOf([&] { (void)registry.read(); }),
              path_.toStdString() + ":2: key path deeper than 512 levels");
}

// ---------------------------------------------------------------------------------------------

TEST(RegistryTree, NamesCompareWithoutAsciiCaseAndKeepTheirCase) {
    RegistryTree tree;
    // Clsid is the first spelling, so the later createKey with CLSID finds this key instead of
    // adding one.
    tree.setValue("HKEY_CLASSES_ROOT\\Vellacor.Quillbox\\Clsid", {}, "{GUID}");
    tree.setValue("hkey_classes_root\\VELLACOR.QUILLBOX", "Name", "first");
    // Same value as the line before under another spelling: the value is replaced and the name
    // keeps its first spelling, Name.
    tree.setValue("HKEY_CLASSES_ROOT\\vellacor.quillbox", "NAME", "second");
    tree.createKey("HKEY_CLASSES_ROOT\\VELLACOR.quillbox\\CLSID");

    EXPECT_TRUE(tree.keyExists("Hkey_Classes_Root\\vellacor.QUILLBOX\\clsid"));
    EXPECT_EQ(tree.value("HKEY_CLASSES_ROOT\\VELLACOR.QUILLBOX\\CLSID"), "{GUID}");
    EXPECT_EQ(tree.value("HKEY_CLASSES_ROOT\\Vellacor.Quillbox", "name"), "second");
    EXPECT_EQ(tree.subKeys("HKEY_CLASSES_ROOT"), QStringList{"Vellacor.Quillbox"});
    EXPECT_EQ(tree.subKeys("HKEY_CLASSES_ROOT\\Vellacor.Quillbox"), QStringList{"Clsid"});
    EXPECT_EQ(tree.valueNames("HKEY_CLASSES_ROOT\\Vellacor.Quillbox"), QStringList{"Name"});

    // Only ASCII letters fold.
    tree.createKey(QString::fromUtf8("R\\É"));
    EXPECT_FALSE(tree.keyExists(QString::fromUtf8("R\\é")));
    tree.createKey(QString::fromUtf8("R\\é"));
    // É and é are separate keys, listed in creation order.
    EXPECT_EQ(tree.subKeys("R"), (QStringList{QString::fromUtf8("É"), QString::fromUtf8("é")}));
    // r still finds R, since r is an ASCII letter.
    EXPECT_TRUE(tree.deleteKey("r\\" + QString::fromUtf8("É")));
    EXPECT_EQ(tree.subKeys("R"), QStringList{QString::fromUtf8("é")});
}

// Subkeys and values are listed in the order they were first created, and a change in place keeps
// its position.
TEST(RegistryTree, SubkeysAndValuesKeepCreationOrder) {
    RegistryTree tree;
    for (const char* name : {"Zeta", "Alpha", "Mid"}) {
        tree.createKey(QString("Root\\") + name);
        tree.setValue("Root", name, name);
    }
    // alpha matches Alpha, so this replaces the value without moving it.
    tree.setValue("Root", "alpha", "changed in place");
    EXPECT_EQ(tree.subKeys("Root"), (QStringList{"Zeta", "Alpha", "Mid"}));
    EXPECT_EQ(tree.valueNames("Root"), (QStringList{"Zeta", "Alpha", "Mid"}));

    // Deleting and creating again moves Zeta to the end of both lists, and that order survives
    // writing the tree as text and parsing it back.
    EXPECT_TRUE(tree.deleteKey("Root\\Zeta"));
    EXPECT_TRUE(tree.deleteValue("Root", "zeta"));
    tree.createKey("Root\\Zeta");
    tree.setValue("Root", "Zeta", "back");
    const RegistryTree back = RegistryTree::parse(tree.text(), "order");
    EXPECT_EQ(back.subKeys("Root"), (QStringList{"Alpha", "Mid", "Zeta"}));
    EXPECT_EQ(back.valueNames("Root"), (QStringList{"Alpha", "Mid", "Zeta"}));
    EXPECT_EQ(back.value("Root", "Alpha"), "changed in place");
    EXPECT_EQ(back, tree);
}

// deleteKey removes a key only if it has no subkeys, while deleteTree removes a key and everything
// below it.
TEST(RegistryTree, DeleteRules) {
    RegistryTree tree;
    tree.setValue("R\\Parent\\Child\\Leaf", "v", "1");
    tree.setValue("R\\Parent", {}, "default");
    // Kept to show that every failed delete below leaves the tree unchanged.
    const RegistryTree before = tree;

    EXPECT_FALSE(tree.deleteKey("R\\Parent")); // has a subkey
    EXPECT_FALSE(tree.deleteKey("R\\Missing"));
    EXPECT_FALSE(tree.deleteKey("R\\Missing\\Deeper"));
    EXPECT_FALSE(tree.deleteValue("R\\Parent", "absent"));
    EXPECT_FALSE(tree.deleteValue("R\\Missing", {}));
    tree.deleteTree("R\\Missing");
    EXPECT_EQ(tree, before);

    // Deleting the default value keeps the key itself.
    EXPECT_TRUE(tree.deleteValue("R\\Parent", {}));
    EXPECT_EQ(tree.value("R\\Parent"), std::nullopt);
    EXPECT_TRUE(tree.keyExists("R\\Parent"));
    EXPECT_TRUE(tree.deleteKey("R\\Parent\\Child\\Leaf")); // values do not stop it
    EXPECT_TRUE(tree.deleteKey("R\\Parent\\Child"));

    tree.setValue("R\\Parent\\A\\B", "v", "1");
    tree.setValue("R\\Parent\\C", "v", "1");
    // The path matches without case, and the parent R stays.
    tree.deleteTree("r\\parent");
    EXPECT_FALSE(tree.keyExists("R\\Parent"));
    EXPECT_TRUE(tree.keyExists("R"));
    EXPECT_EQ(tree.subKeys("R"), QStringList());
}

// A path with an empty name in it, whether empty, with a leading or trailing backslash, or with a
// doubled one, names no key: reads report nothing and deletes fail quietly, createKey and setValue
// throw, and the tree stays as it was.
TEST(RegistryTree, PathWithAnEmptyNameNamesNoKey) {
    RegistryTree tree;
    tree.setValue("A\\B", {}, "x");
    const RegistryTree before = tree;
    for (const QString& bad : {QString(), QString("\\A"), QString("A\\"), QString("A\\\\B")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(tree.keyExists(bad));
        EXPECT_EQ(tree.value(bad), std::nullopt);
        EXPECT_FALSE(tree.deleteKey(bad));
        EXPECT_EQ(tree.subKeys(bad), QStringList());
        // The message quotes the path as given.
        EXPECT_EQ(messageOf([&] { tree.createKey(bad); }),
                  "Invalid registry key path \"" + bad.toStdString() + "\"");
        EXPECT_THROW(tree.setValue(bad, "n", "v"), ERegistryError);
    }
    EXPECT_EQ(tree, before);
}

// ---------------------------------------------------------------------------------------------

TEST_F(RegistryFile, UpdateWritesOnlyAChangeAndKeepsTheFileOnAnException) {
    Registry registry(path_);
    registry.setValue("R\\K", "v", "1");
    struct stat first;
    ASSERT_EQ(::stat(path_.toLocal8Bit().constData(), &first), 0);

    // r\k and V match R\K and v, and the value is the same, so nothing changes.
    registry.update([](RegistryTree& tree) { tree.setValue("r\\k", "V", "1"); });
    struct stat second;
    ASSERT_EQ(::stat(path_.toLocal8Bit().constData(), &second), 0);
    // A write replaces the file with a new one, so an equal inode shows that no write happened.
    EXPECT_EQ(first.st_ino, second.st_ino); // not rewritten

    const std::string bytes = fileBytes(path_);
    EXPECT_THROW(registry.update([](RegistryTree& tree) {
        // The change made before the throw is dropped with the exception.
        tree.setValue("R\\K", "v", "2");
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(fileBytes(path_), bytes);
    EXPECT_EQ(registry.value("R\\K", "v"), "1");
    EXPECT_EQ(strayFiles(), QStringList());
    // The file is created readable and writable by its owner only.
    EXPECT_EQ(first.st_mode & 0777, 0600u);
}

TEST_F(RegistryFile, UpdateInsideAnUpdateOfTheSameFileIsAnErrorNotAHang) {
    // Writing the same file through another Registry object during its update is refused with an
    // error instead of waiting for the lock the outer update holds, and the outer change is
    // dropped too.
    Registry registry(path_);
    registry.setValue("R", "v", "1");
    const std::string bytes = fileBytes(path_);
    EXPECT_EQ(messageOf([&] {
                  registry.update([&](RegistryTree& tree) {
                      tree.setValue("R", "v", "outer");
                      Registry(path_).setValue("R", "v", "inner");
                  });
              }),
              path_.toStdString() + ": changed again inside its own update");
    EXPECT_EQ(fileBytes(path_), bytes);
    // Another file may be changed meanwhile, and the file itself once the update is over.
    const QString other = dir_.filePath("other.reg");
    // Writing other.reg inside the update works, since that file has its own lock.
    registry.update([&](RegistryTree& tree) {
        tree.setValue("R", "v", "2");
        Registry(other).setValue("R", "v", "other");
    });
    // Once the update is over, the same file can be written again.
    registry.setValue("R", "w", "3");
    EXPECT_EQ(registry.value("R", "v"), "2");
    EXPECT_EQ(registry.value("R", "w"), "3");
    EXPECT_EQ(Registry(other).value("R", "v"), "other");
}

// A batch gathers changes and writes the file once at its end; the result must match the same
// calls written one by one to other.reg.
TEST_F(RegistryFile, BatchWritesWhatTheSingleWritesWriteOnceOrNotAtAll) {
    // One mix of calls for either registry: a set, an update, a delete, a thrown update whose
    // change is lost, and a final set.
    const auto changes = [](Registry& registry) {
        registry.setValue("R\\A", {}, "a");
        registry.update([](RegistryTree& tree) {
            tree.setValue("R\\B", "v", "b");
            tree.setValue("S", {}, "s");
        });
        EXPECT_TRUE(registry.deleteKey("R\\A"));
        EXPECT_EQ(registry.value("R\\B", "v"), "b"); // reads see what the batch changed
        EXPECT_THROW(registry.update([](RegistryTree& tree) {
            tree.setValue("R", {}, "lost");
            throw std::runtime_error("stop");
        }),
                     std::runtime_error);
        registry.setValue("R", "w", "w");
    };
    const QString single = dir_.filePath("other.reg");
    // one writes each call to other.reg on its own, giving the expected bytes.
    Registry one(single);
    one.setValue("Old", {}, "1");
    changes(one);

    Registry registry(path_);
    registry.setValue("Old", {}, "1");
    registry.batch([&] {
        changes(registry);
        // Inside the batch another Registry object of the same file already sees the batched
        // changes, while the bytes on disk are still the old file: Old is there and S is not.
        EXPECT_EQ(Registry(path_).read(), one.read()) << "another object of the same file";
        EXPECT_EQ(RegistryTree::parse(fileBytes(path_), path_).value("Old"), "1");
        EXPECT_FALSE(RegistryTree::parse(fileBytes(path_), path_).keyExists("S"));
    });
    // The single writes and the batch leave identical bytes.
    EXPECT_EQ(fileBytes(path_), fileBytes(single));

    // The same entries again: the file is not even rewritten.
    struct stat first, second;
    ASSERT_EQ(::stat(path_.toLocal8Bit().constData(), &first), 0);
    // Repeating the calls ends in an equal tree, so the batch writes nothing.
    registry.batch([&] { changes(registry); });
    ASSERT_EQ(::stat(path_.toLocal8Bit().constData(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);

    // A failure anywhere in the batch leaves the old file; the nested forms fail as in update().
    const std::string bytes = fileBytes(path_);
    // The nested batch adds its change to the outer one and is dropped with it.
    EXPECT_THROW(registry.batch([&] {
        registry.setValue("T", {}, "t");
        registry.batch([&] { registry.deleteKey("S"); });
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(fileBytes(path_), bytes);
    // An update inside a batch, with a batch inside that update, gives the same error as an update
    // within an update.
    EXPECT_EQ(messageOf([&] {
                  registry.batch(
                      [&] { registry.update([&](RegistryTree&) { registry.batch([] {}); }); });
              }),
              path_.toStdString() + ": changed again inside its own update");
    EXPECT_EQ(fileBytes(path_), bytes);
    EXPECT_EQ(strayFiles(), QStringList());
}

// Reads and failed deletes do not create the file; it appears only with the first change.
TEST_F(RegistryFile, OneStepForms) {
    Registry registry(path_);
    EXPECT_FALSE(registry.keyExists("R"));
    EXPECT_FALSE(registry.deleteKey("R\\K"));
    EXPECT_FALSE(QFile::exists(path_)); // nothing changed, nothing written
    registry.setValue("R\\K", {}, "d");
    EXPECT_TRUE(registry.keyExists("r\\k"));
    EXPECT_EQ(registry.value("R\\K"), "d");
    // R has the subkey K, so it is not deleted.
    EXPECT_FALSE(registry.deleteKey("R"));
    EXPECT_TRUE(registry.deleteKey("R\\K"));
    EXPECT_FALSE(Registry(path_).keyExists("R\\K"));
}

TEST_F(RegistryFile, FailureToWriteIsAnErrorAndLosesNothing) {
    Registry registry(path_);
    registry.setValue("R", "v", "1");
    const std::string bytes = fileBytes(path_);
    // A folder where the lock file belongs: fails for every user, root included.
    ASSERT_TRUE(QFile::remove(dir_.filePath("registry.reg.lock")));
    ASSERT_TRUE(QDir(dir_.path()).mkdir("registry.reg.lock"));
    // The message names the lock file and ends with the system's error text.
    EXPECT_EQ(messageOf([&] { registry.setValue("R", "v", "2"); }),
              path_.toStdString() + ".lock: cannot open the lock file: Is a directory");
    EXPECT_EQ(fileBytes(path_), bytes);

    // A registry whose folder does not exist reads as an empty tree, not an error.
    const Registry nowhere(dir_.filePath("missing/registry.reg"));
    EXPECT_EQ(nowhere.read(), RegistryTree());
}

// ---------------------------------------------------------------------------------------------
// Several processes at once.

pid_t spawn(const std::vector<std::string>& args, int* stdoutPipe = nullptr) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (stdoutPipe) {
        if (::pipe(fds) != 0)
            return -1;
        // In the child the write end becomes fd 1 and both original pipe descriptors are closed.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so reading sees end of file once the child's output closes.
    if (stdoutPipe) {
        ::close(fds[1]);
        *stdoutPipe = fds[0];
    }
    return pid;
}

// Gives the exit status, or 128 plus the signal number for a killed process (SIGKILL gives 128 + 9
// = 137), or -1 if the wait fails.
int exitCode(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Eight helper processes write the file at once while a thread keeps reading it; no key may be
// lost and no read may fail.
TEST_F(RegistryFile, ConcurrentWritersLoseNoKey) {
    constexpr int kWriters = 8, kKeys = 20, kRounds = 10;
    // A key from before the writers start must survive all their rewrites.
    Registry(path_).setValue("HKEY_CLASSES_ROOT\\Before", {}, "kept");

    std::vector<pid_t> writers;
    for (int id = 0; id < kWriters; ++id) {
        // REGISTRY_WRITER is run as the helper program, with the file, its id, the key count and
        // the round count.
        writers.push_back(spawn({REGISTRY_WRITER, path_.toStdString(), std::to_string(id),
                                 std::to_string(kKeys), std::to_string(kRounds)}));
        ASSERT_GT(writers.back(), 0);
    }
    // Meanwhile a reader never sees half a file.
    std::atomic<bool> done{false};
    int reads = 0;
    std::string readError;
    // Any ERegistryError stops the thread and keeps its message; join below orders that write
    // before the check.
    std::thread reader([&] {
        while (!done) {
            try {
                (void)Registry(path_).read();
                ++reads;
            } catch (const ERegistryError& e) {
                readError = e.message();
                return;
            }
        }
    });
    for (pid_t pid : writers)
        EXPECT_EQ(exitCode(pid), 0);
    done = true;
    reader.join();
    EXPECT_EQ(readError, "");
    // At least one read must have run, or the clean result says nothing.
    EXPECT_GT(reads, 0);

    const RegistryTree tree = Registry(path_).read();
    EXPECT_EQ(tree.value("HKEY_CLASSES_ROOT\\Before"), "kept");
    // One subkey per writer under Writers.
    EXPECT_EQ(tree.subKeys("HKEY_CLASSES_ROOT\\Writers").size(), kWriters);
    for (int id = 0; id < kWriters; ++id) {
        for (int k = 0; k < kKeys; ++k) {
            const QString key = QString("HKEY_CLASSES_ROOT\\Writers\\W%1\\K%2").arg(id).arg(k);
            // Each key must hold the last round's number, kRounds - 1 = 9, so no writer's final
            // write was lost.
            EXPECT_EQ(tree.value(key), QString::number(kRounds - 1)) << key.toStdString();
        }
        // Created and deleted an even number of times: gone again.
        EXPECT_FALSE(tree.keyExists(QString("HKEY_CLASSES_ROOT\\Scratch\\%1").arg(id)));
    }
    EXPECT_EQ(strayFiles(), QStringList());
}

// A helper holding the lock is killed; its lock is released, the file is unchanged, and the next
// write removes the temporary file it left.
TEST_F(RegistryFile, LockOfAKilledProcessIsReleased) {
    Registry(path_).setValue("HKEY_CLASSES_ROOT\\Before", {}, "kept");
    const std::string before = fileBytes(path_);
    int out = -1;
    const pid_t holder = spawn({REGISTRY_WRITER, path_.toStdString(), "hold"}, &out);
    ASSERT_GT(holder, 0);
    // Zeroed and read with one byte to spare, so the text always ends in NUL for EXPECT_STREQ.
    char said[16] = {};
    // Blocks until the helper reports that it holds the lock.
    ASSERT_GT(::read(out, said, sizeof said - 1), 0);
    ::close(out);
    EXPECT_STREQ(said, "locked\n");

    const int lock = ::open((path_ + ".lock").toLocal8Bit().constData(), O_RDWR);
    ASSERT_GE(lock, 0);
    // flock locks belong to open file descriptions, so this second open conflicts with the
    // helper's lock.
    EXPECT_NE(::flock(lock, LOCK_EX | LOCK_NB), 0); // held by the helper
    // What a writer killed between its temporary file and the rename leaves behind.
    const QString stale = path_ + ".tmp." + QString::number(holder) + ".1f2e";
    QFile(stale).open(QIODevice::WriteOnly);
    // A temporary file of another registry, which must be left alone.
    QFile(dir_.filePath("other.reg.tmp.1.2")).open(QIODevice::WriteOnly);
    ::kill(holder, SIGKILL);
    // exitCode reports a killed process as 128 plus its signal.
    EXPECT_EQ(exitCode(holder), 128 + SIGKILL);
    ::close(lock);

    EXPECT_EQ(fileBytes(path_), before);
    // The write goes through once the dead helper's lock is gone, and it removes the stale
    // temporary file of this registry.
    Registry(path_).setValue("HKEY_CLASSES_ROOT\\After", {}, "written");
    EXPECT_EQ(strayFiles(), QStringList{"other.reg.tmp.1.2"}) << "removed under the lock";
    const RegistryTree tree = Registry(path_).read();
    // No Held key reached the file from the killed holder.
    EXPECT_FALSE(tree.keyExists("HKEY_CLASSES_ROOT\\Held"));
    EXPECT_EQ(tree.value("HKEY_CLASSES_ROOT\\After"), "written");
}

// ---------------------------------------------------------------------------------------------

TEST_F(RegistryFile, AutomationHomeFromTheEnvironment) {
    // The home folder is AUTOMATION_HOME if set and not empty, else an absolute XDG_CONFIG_HOME
    // plus /automation, else HOME plus /.config/automation, and it is created with mode 0700; the
    // guard puts all three variables back.
    EnvironmentGuard guard{"AUTOMATION_HOME", "XDG_CONFIG_HOME", "HOME"};
    const QString base = dir_.path();
    struct Case {
        const char* automationHome;
        const char* xdgConfigHome;
        QString expected;
    };
    const Case cases[] = {
        {"/home-a", "/xdg-a", base + "/home-a"},
        {nullptr, "/xdg-b", base + "/xdg-b/automation"},
        {"", "/xdg-c", base + "/xdg-c/automation"},
        {nullptr, nullptr, base + "/home/.config/automation"},
        {nullptr, "relative/xdg", base + "/home/.config/automation"},
    };
    ::setenv("HOME", (base + "/home").toLocal8Bit().constData(), 1);
    for (const Case& c : cases) {
        // nullptr unsets, an empty text sets the variable empty, and anything else is placed under
        // the test folder so no real folder is touched.
        const auto set = [&](const char* name, const char* value) {
            if (!value)
                ::unsetenv(name);
            else if (!*value)
                ::setenv(name, "", 1);
            else
                ::setenv(name, (base + value).toLocal8Bit().constData(), 1);
        };
        set("AUTOMATION_HOME", c.automationHome);
        // A relative XDG_CONFIG_HOME is set as written, since prefixing the folder would make it
        // absolute; it must be ignored.
        if (c.xdgConfigHome && c.xdgConfigHome[0] != '/')
            ::setenv("XDG_CONFIG_HOME", c.xdgConfigHome, 1);
        else
            set("XDG_CONFIG_HOME", c.xdgConfigHome);
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(automation::automationHome(), c.expected);
        struct stat st;
        // automationHome creates the folder, so it must exist as a directory with owner-only
        // rights.
        ASSERT_EQ(::stat(c.expected.toLocal8Bit().constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // The machine registry is registry.reg in that folder.
        EXPECT_EQ(Registry::machine().filePath(), c.expected + "/registry.reg");
    }

    writeBytes(base + "/plain-file", "x");
    ::setenv("AUTOMATION_HOME", (base + "/plain-file/home").toLocal8Bit().constData(), 1);
    // A path below a plain file cannot be created; the message names the part that is a file and
    // the system's error text.
    EXPECT_EQ(messageOf([] { (void)automation::automationHome(); }),
              (base + "/plain-file: cannot create the folder: Not a directory").toStdString());
}

// ---------------------------------------------------------------------------------------------
// The system's calls.

class SystemCalls : public RegistryFile {
protected:
    // Points the automation home at the test folder so the Reg* calls use path_.
    void SetUp() override {
        RegistryFile::SetUp();
        ::setenv("AUTOMATION_HOME", dir_.path().toLocal8Bit().constData(), 1);
    }
    // guard_ is destroyed after TearDown, so the variable ends up with the value saved before
    // SetUp.
    void TearDown() override { ::unsetenv("AUTOMATION_HOME"); }
    // Built with the fixture, before SetUp changes the variable, so it saves the value from before
    // the test.
    EnvironmentGuard guard_{"AUTOMATION_HOME"};
};

// Creating keys and setting default values twice leaves each entry once, and removal only works
// leaf first.
TEST_F(SystemCalls, RegistrationAndRemovalOfAServer) {
    const QString clsid = "CLSID\\{262898CA-5498-43E5-B4D6-18AE39EEADDF}";
    const std::pair<QString, QString> entries[] = {
        {clsid, "Quillbox Object"},
        {clsid + "\\LocalServer32", "/opt/vellacor/bin/vellacor"},
        {"Vellacor.Quillbox", "Quillbox Object"},
        {"Vellacor.Quillbox\\Clsid", "{262898CA-5498-43E5-B4D6-18AE39EEADDF}"},
        {clsid + "\\ProgID", "Vellacor.Quillbox"},
        {clsid + "\\Version", "1.0"},
        {clsid + "\\TypeLib", "{99BA6AED-12D4-45CA-BF81-4B98A389155C}"},
    };
    for (int start = 0; start < 2; ++start) { // registers again at every start
        for (const auto& [key, value] : entries) {
            HKEY handle = nullptr;
            // RegCreateKeyEx opens a key that already exists, so the second pass adds nothing.
            ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, key, &handle), ERROR_SUCCESS);
            ASSERT_NE(handle, nullptr);
            EXPECT_EQ(RegSetValueEx(handle, {}, value), ERROR_SUCCESS);
            EXPECT_EQ(RegCloseKey(handle), ERROR_SUCCESS);
        }
    }
    const RegistryTree tree = Registry(path_).read();
    for (const auto& [key, value] : entries) {
        EXPECT_EQ(tree.value("HKEY_CLASSES_ROOT\\" + key), value) << key.toStdString();
        QString data;
        // The lower-cased path still finds the key, since names compare without ASCII case.
        EXPECT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, key.toLower(), {}, &data), ERROR_SUCCESS);
        EXPECT_EQ(data, value);
    }
    // Subkeys are listed in creation order, not sorted.
    EXPECT_EQ(tree.subKeys("HKEY_CLASSES_ROOT\\" + clsid),
              (QStringList{"LocalServer32", "ProgID", "Version", "TypeLib"}));

    // The class key goes last: while it has subkeys it stays.
    EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, clsid), ERROR_ACCESS_DENIED);
    // Children go before parents; the last call removes the class key once its subkeys are gone.
    for (const QString& key : {clsid + "\\TypeLib", clsid + "\\Version", clsid + "\\ProgID",
                               QString("Vellacor.Quillbox\\Clsid"), QString("Vellacor.Quillbox"),
                               clsid + "\\LocalServer32", clsid})
        EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, key), ERROR_SUCCESS) << key.toStdString();
    EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, clsid), ERROR_FILE_NOT_FOUND);
    QString data;
    EXPECT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, clsid + "\\LocalServer32", {}, &data),
              ERROR_FILE_NOT_FOUND);
    // CLSID stays: it was only created as a parent, and only keys below it were deleted.
    EXPECT_EQ(Registry(path_).read().subKeys("HKEY_CLASSES_ROOT"), QStringList{"CLSID"});
}

// Each failure maps to its Win32-style code: missing keys and values, keys that cannot be deleted,
// bad paths and handles, and a file that cannot be written.
TEST_F(SystemCalls, ErrorCodes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "App\\Sub", &key), ERROR_SUCCESS);
    HKEY sub = nullptr;
    // A subkey path is taken relative to the open key.
    ASSERT_EQ(RegCreateKeyEx(key, "Deeper", &sub), ERROR_SUCCESS); // below an open key
    EXPECT_EQ(RegSetValueEx(sub, "n", "v"), ERROR_SUCCESS);
    QString data;
    // Key and value names match without case.
    EXPECT_EQ(RegQueryValue(key, "deeper", "N", &data), ERROR_SUCCESS);
    EXPECT_EQ(data, "v");
    // A null data pointer only checks that the value exists.
    EXPECT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "App\\Sub\\Deeper", "n", nullptr), ERROR_SUCCESS);

    // Missing keys and values.
    EXPECT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "App\\Missing", {}, &data), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "App\\Sub", "absent", &data), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "App\\Missing"), ERROR_FILE_NOT_FOUND);
    // Keys with subkeys and roots are not deleted.
    EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "App"), ERROR_ACCESS_DENIED);
    // An empty subkey path names the root itself, which cannot be deleted.
    EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, {}), ERROR_ACCESS_DENIED);
    // Paths with an empty name in them.
    for (const QString& bad : {QString("\\App"), QString("App\\"), QString("App\\\\Sub")}) {
        HKEY none = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, bad, &none), ERROR_BAD_PATHNAME);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, bad, {}, &data), ERROR_BAD_PATHNAME);
        EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, bad), ERROR_BAD_PATHNAME);
    }
    // With nowhere to put the handle, the call is refused.
    EXPECT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "App", nullptr), ERROR_INVALID_PARAMETER);

    // A key that another process deleted while it was open is not brought back.
    EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "App\\Sub\\Deeper"), ERROR_SUCCESS);
    // The handle still names the deleted key; writing through it fails instead of creating it
    // again.
    EXPECT_EQ(RegSetValueEx(sub, "n", "again"), ERROR_KEY_DELETED);
    EXPECT_FALSE(Registry(path_).keyExists("HKEY_CLASSES_ROOT\\App\\Sub\\Deeper"));

    // Handles: closed, made up, null.
    EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    // A handle is invalid once closed, so closing twice fails.
    EXPECT_EQ(RegCloseKey(sub), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueEx(sub, "n", "v"), ERROR_INVALID_HANDLE);
    // A pointer value no call handed out, so it must be rejected as unknown.
    const HKEY madeUp = reinterpret_cast<HKEY>(std::uintptr_t(0x1234));
    for (HKEY bad : {madeUp, static_cast<HKEY>(nullptr)}) {
        HKEY none = nullptr;
        EXPECT_EQ(RegSetValueEx(bad, "n", "v"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCreateKeyEx(bad, "X", &none), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValue(bad, "X", {}, &data), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteKey(bad, "X"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);

    // A file that cannot be written.
    ASSERT_TRUE(QFile::remove(dir_.filePath("registry.reg.lock")));
    // A folder in place of the lock file makes every write fail, as in
    // FailureToWriteIsAnErrorAndLosesNothing.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("registry.reg.lock"));
    HKEY none = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "Other", &none), ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(RegSetValueEx(HKEY_CLASSES_ROOT, "n", "v"), ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "App\\Sub"), ERROR_REGISTRY_IO_FAILED);
    // Reading still works: App\Sub exists but has no default value, so the answer is not found
    // rather than an I/O error.
    EXPECT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "App\\Sub", {}, &data), ERROR_FILE_NOT_FOUND);
}

} // namespace
