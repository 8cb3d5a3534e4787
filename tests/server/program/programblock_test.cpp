// The program block in this process, whose file carries the server's type library: the register
// and unregister starts end at once with the entries written or removed, without a window or a
// word list; a start that fails shows the "Application Error" box and gives exit code 1.

#include "servertest/support.h"

#include "automation/registry.h"
#include "testsupport/dialogrecorder.h"
#include "testsupport/environment.h"
#include "vellacor/programblock.h"
#include "wordfindauto/worddata.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace servertest;
using testsupport::programPath;

namespace {

// Registry keys written on registration and removed on unregistration.
const QString kClassKey = "HKEY_CLASSES_ROOT\\CLSID\\{262898CA-5498-43E5-B4D6-18AE39EEADDF}";
const QString kProgIdKey = "HKEY_CLASSES_ROOT\\Vellacor.Quillbox";

class VellacorProgram : public ::testing::Test {
protected:
    void SetUp() override {
        testApplication();
        // Points the automation registry at a fresh temporary folder, so each test starts empty
        // and writes nothing outside it.
        qputenv("AUTOMATION_HOME", home.path().toUtf8());
        vellacor::FreeWordData();
    }
    void TearDown() override { qunsetenv("AUTOMATION_HOME"); }

    // A start that would open the log window fails the test through the window callback.
    int run(const QStringList& arguments) {
        return vellacor::ProgramBlock(testApplication(), arguments,
                                      [](vellacor::TForm1&) { ADD_FAILURE() << "a window"; });
    }
    // Reads the registry back to check what the run left behind.
    automation::RegistryTree registry() const { return automation::Registry::machine().read(); }

    QTemporaryDir home;
    vcl::DialogRecorder dialogs;
};

} // namespace

TEST_F(VellacorProgram, RegisterAndUnregisterEndAtOnceWithoutWindowOrWordList) {
    // Three spellings of the same switch: a leading - or /, in any letter case.
    for (const char* on : {"-regserver", "/RegServer", "-REGSERVER"}) {
        ASSERT_EQ(run({on}), 0) << on;
        const automation::RegistryTree tree = registry();
        EXPECT_EQ(tree.value(kClassKey + "\\LocalServer32"), programPath()) << on;
        EXPECT_EQ(tree.value(kProgIdKey + "\\Clsid"), "{262898CA-5498-43E5-B4D6-18AE39EEADDF}")
            << on;
        // Registering must end before any word list is loaded.
        EXPECT_FALSE(vellacor::WordList()) << on << ": no word list";

        ASSERT_EQ(run({"-unregserver"}), 0);
        const automation::RegistryTree after = registry();
        EXPECT_FALSE(after.keyExists(kClassKey)) << on;
        EXPECT_FALSE(after.keyExists(kProgIdKey)) << on;
        // Unregistering also removes the type library's key.
        EXPECT_FALSE(after.keyExists("HKEY_CLASSES_ROOT\\TypeLib\\"
                                     "{99BA6AED-12D4-45CA-BF81-4B98A389155C}"))
            << on;
    }
    EXPECT_TRUE(dialogs.calls().empty());
    // No window may be left over from any of the runs.
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST_F(VellacorProgram, AFailedStartShowsTheApplicationErrorAndEndsWithOne) {
    // A registry that cannot be parsed: the type library cannot be registered.
    {
        // The file the registry is read from, placed in AUTOMATION_HOME; unparseable contents make
        // registering the type library fail.
        QFile file(home.path() + "/registry.reg");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is not a registry\n");
    }
    // A plain start, an embedded start and a register start all fail at the same step.
    for (const QStringList& arguments :
         {QStringList(), QStringList{"-Embedding"}, QStringList{"-regserver"}}) {
        dialogs.clear();
        EXPECT_EQ(run(arguments), 1) << arguments.join(' ').toStdString();
        ASSERT_EQ(dialogs.calls().size(), 1u);
        const auto& box = dialogs.calls().front();
        EXPECT_EQ(box.caption, "Application Error");
        EXPECT_EQ(box.flags, vcl::MB_OK | vcl::MB_ICONERROR);
        const std::string module = QFileInfo(programPath()).fileName().toStdString();
        // rfind from position 0 checks for a prefix; the text between this prefix and the tail
        // below is not checked.
        EXPECT_EQ(box.text.rfind("Exception EOleSysError in module " + module + " at ", 0), 0u)
            << box.text;
        const std::string tail = ".\r\nError accessing the OLE registry.";
        // The message ends with a CR LF and the OLE registry error.
        EXPECT_EQ(box.text.substr(box.text.size() - tail.size()), tail) << box.text;
        EXPECT_FALSE(vellacor::WordList());
    }
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}
