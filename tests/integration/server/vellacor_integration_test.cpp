// Vellacor end to end on loopback: a private machine with its own activator, the program copied
// into a folder whose path holds a space, autocall as the client (each query a new object), and
// the scripted twin (the same program block, its boxes answered from a file) where a box or the
// closing question is to be seen.

#include "Vellacor_TLB.h"
#include "rpctest/support.h"

#include "automation/errorinfo.h"
#include "automation/registry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace rpctest;

namespace {

// The most memory that the process has held at once, from the kernel's count.
qint64 peakMemoryKiB(qint64 pid) {
    // VmHWM is the peak resident size in kB. The line "VmHWM:   12345 kB" gives 12345. A missing
    // file or line, for example once the process is gone, gives -1.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    return -1;
}

// The class id, program id, type library and interface keys that -regserver must write, taken as
// they stand.
const QString kClass = "{262898CA-5498-43E5-B4D6-18AE39EEADDF}";
const QString kClassKey = "HKEY_CLASSES_ROOT\\CLSID\\" + kClass;
const QString kProgIdKey = "HKEY_CLASSES_ROOT\\Vellacor.Quillbox";
const QString kLibKey = "HKEY_CLASSES_ROOT\\TypeLib\\{99BA6AED-12D4-45CA-BF81-4B98A389155C}";
const QString kInterfaceKey =
    "HKEY_CLASSES_ROOT\\Interface\\{67543660-C62D-49DF-8F2C-A7E049756136}";
// Eight words with CRLF line ends, written as twx.txt beside each copy unless a test asks for
// none.
const QByteArray kWords = "PEA\r\nSEA\r\nTEA\r\nAT\r\nAS\r\nAP\r\nCAT\r\nDOG\r\n";

// autocall's JSON reply: hr as a hex string, args as the parameters after the call, and error as
// the server's error object when there is one.
struct Answer {
    QString hr;
    QJsonArray args;
    QJsonValue error;
};

class VellacorEndToEnd : public ::testing::Test {
protected:
    // Each test gets a fresh Machine member and its own activator. The machine's destructor stops
    // everything the test started.
    void SetUp() override { machine.startActivator(); }

    // A copy of a built program in "<home>/Program Files/Vellacor Server", with the word list
    // beside it unless told otherwise; its path.
    QString install(const QString& name, bool withWordList = true) {
        const QString folder = machine.home() + "/Program Files/Vellacor Server";
        QDir().mkpath(folder);
        const QString path = folder + '/' + name;
        // Both files are removed first because QFile::copy does not overwrite. This also leaves no
        // word list when withWordList is false.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(program(name), path));
        QFile::remove(folder + "/twx.txt");
        if (withWordList) {
            QFile list(folder + "/twx.txt");
            EXPECT_TRUE(list.open(QIODevice::WriteOnly));
            list.write(kWords);
        }
        return path;
    }

    Answer call(const QStringList& arguments) {
        QByteArray out;
        // autocall's exit code is not checked. Output that is missing or not JSON gives empty
        // fields, which fail the comparisons.
        machine.run(program("autocall"), QStringList{"Vellacor.Quillbox"} + arguments, &out);
        const QJsonObject json = QJsonDocument::fromJson(out).object();
        return {json["hr"].toString(), json["args"].toArray(), json["error"]};
    }

    QStringList lines(const QString& file) const {
        QFile f(machine.home() + '/' + file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // The boxes of one process of the twin, as "<kind>\t<caption>\t<text>\t<flags>".
    QStringList dialogsOf(qint64 pid) const {
        QStringList out;
        // Twin lines begin with the pid and a tab. What follows the first tab is kept whole.
        for (const QString& line : lines("dialogs.log"))
            if (line.section('\t', 0, 0) == QString::number(pid))
                out << line.section('\t', 1);
        return out;
    }
    bool shown(qint64 pid) const {
        // Checks the window's name, title, size and visibility. The clock value at the end of the
        // line is not checked.
        const QString prefix = QStringLiteral("%1 shown Form1 Vellacor 433x252 visible ").arg(pid);
        for (const QString& line : lines("events.log"))
            if (line.startsWith(prefix))
                return true;
        return false;
    }
    // What the twin's "icons" line says of process pid: "window <16> <32> application <16> <32>".
    QString icons(qint64 pid) const {
        const QString prefix = QStringLiteral("%1 icons ").arg(pid);
        for (const QString& line : lines("events.log"))
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
        return {};
    }
    // The pids of the programs that the activator started, in order.
    std::vector<qint64> launched(const QString& path) const {
        std::vector<qint64> pids;
        // Matches the activator's "launched <path> -Embedding (pid N)" lines. The path is escaped
        // because it holds a space and other characters that are special in a pattern.
        const QRegularExpression re("launched " + QRegularExpression::escape(path) +
                                    " -Embedding \\(pid (\\d+)\\)");
        for (auto m = re.globalMatch(machine.activatorLog()); m.hasNext();)
            pids.push_back(m.next().captured(1).toLongLong());
        return pids;
    }
    // An empty file is enough. The twin looks for it every 20 ms and removes it before closing.
    void requestClose() {
        QFile f(machine.home() + "/close-request");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // One button number per line. The twin uses them in order, one per box.
    void answerBoxes(const QByteArray& answers) {
        QFile f(machine.home() + "/dialog-answers");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(answers);
    }

    Machine machine;
};

} // namespace

TEST_F(VellacorEndToEnd, RegServerWritesTheSevenEntriesAndUnregServerRemovesThem) {
    const QString path = install("vellacor");
    // The space in the path is what this test is about.
    ASSERT_TRUE(path.contains(' '));
    ASSERT_EQ(machine.run(path, {"-regserver"}), 0);

    const automation::RegistryTree tree = automation::Registry::machine().read();
    // Only this class is listed, since the registry lives in the private home.
    EXPECT_EQ(tree.subKeys("HKEY_CLASSES_ROOT\\CLSID"), QStringList({kClass}));
    EXPECT_EQ(tree.subKeys(kClassKey),
              QStringList({"LocalServer32", "ProgID", "Version", "TypeLib"}));
    const struct {
        QString key;
        QString value;
    } entries[] = {
        {kClassKey, "Quillbox Object"},
        {kClassKey + "\\LocalServer32", path},
        {kProgIdKey, "Quillbox Object"},
        {kProgIdKey + "\\Clsid", kClass},
        {kClassKey + "\\ProgID", "Vellacor.Quillbox"},
        {kClassKey + "\\Version", "1.0"},
        {kClassKey + "\\TypeLib", "{99BA6AED-12D4-45CA-BF81-4B98A389155C}"},
    };
    for (const auto& e : entries) {
        EXPECT_EQ(tree.value(e.key), e.value) << e.key.toStdString();
        // Each key holds only its default value, whose name is "".
        EXPECT_EQ(tree.valueNames(e.key), QStringList({""})) << e.key.toStdString();
    }
    EXPECT_EQ(tree.subKeys(kProgIdKey), QStringList({"Clsid"}));
    EXPECT_EQ(tree.value(kLibKey + "\\1.0\\0\\win32"), path);
    EXPECT_EQ(tree.value(kInterfaceKey + "\\TypeLib"), "{99BA6AED-12D4-45CA-BF81-4B98A389155C}");

    // The activator starts the whole path, blank and all.
    EXPECT_EQ(call({"IsValidWord", "\"dog\"", "null"}).args, QJsonArray({"dog", true}));
    ASSERT_EQ(launched(path).size(), 1u);
    // The server the activator launched ends once autocall has released its object.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(launched(path)[0]); }));

    // The switch is also accepted with a slash and in capitals.
    ASSERT_EQ(machine.run(path, {"/UNREGSERVER"}), 0);
    const automation::RegistryTree after = automation::Registry::machine().read();
    for (const QString& key : {kClassKey, kProgIdKey, kLibKey, kInterfaceKey})
        EXPECT_FALSE(after.keyExists(key)) << key.toStdString();
    EXPECT_EQ(call({"IsValidWord", "\"dog\"", "null"}).hr, "0x800401F3") << "no such program id";
    QByteArray out;
    // Asking by class id rather than program id gives the class-not-registered code instead.
    machine.run(program("autocall"), {kClass, "IsValidWord", "\"dog\"", "null"}, &out);
    EXPECT_TRUE(out.contains("\"hr\":\"0x80040154\""))
        << "class not registered: " << out.toStdString();
    // Neither failed call launched anything.
    EXPECT_EQ(launched(path).size(), 1u);

    // Started by hand, it registers again and serves.
    QProcess* server = machine.start(path, {});
    // The activator logs "pid N registered" when a running server announces its class.
    const QString registered = QStringLiteral("pid %1 registered").arg(server->processId());
    ASSERT_TRUE(waitUntil([&] { return machine.activatorLog().contains(registered); }));
    EXPECT_EQ(call({"IsValidWord", "\"cat\"", "null"}).args, QJsonArray({"cat", true}));
    EXPECT_EQ(server->state(), QProcess::Running);
    // The call went to the server started by hand, so there is still only the one launch from
    // before.
    EXPECT_EQ(launched(path).size(), 1u) << "served by the running server";
}

TEST_F(VellacorEndToEnd, EachQueryStartsTheServerWhichShowsItsWindowAndEndsAfterTheRelease) {
    const QString path = install("vellacor_scripted");
    ASSERT_EQ(machine.run(path, {"-regserver"}), 0);
    const struct {
        QStringList arguments;
        QJsonArray args;
    } queries[] = {
        {{"GetWordRack", "\"TAE\"", "[\"\"]", "0"}, {"TAE", QJsonArray{"", "TEA", "AT"}, 0}},
        {{"GetWordRack", "\"AB\"", "[\"\",\"x\",\"y\",\"z\"]", "-1"},
         {"AB", QJsonArray{"", "x", "y", "z", "PEA", "SEA", "TEA", "AT", "AS", "AP", "CAT", "DOG"},
          -1}},
        {{"GetWordSelection", "\"AB#\"", "\"?AT\"", "[\"\"]"},
         {"AB#", "?AT", QJsonArray{"", "cAT"}}},
        {{"IsValidWord", "\"Cat\"", "null"}, {"Cat", true}},
        {{"GetWordAttached", "[null,[\"A?\",1,0,0,0]]", "\"PS#\"", "\"?EA\"", "[null]"},
         {QJsonArray{QJsonValue(), QJsonArray{"A?", 1, 0, 0, 0}}, "PS#", "?EA",
          QJsonArray{"", "tEA", "SEA", "PEA"}}},
        {{"GetWordAttached", "[null,[\"AX\",1,0,0,0]]", "\"PST\"", "\"?EA\"", "[null]"},
         {QJsonArray{QJsonValue(), QJsonArray{"AX", 1, 0, 0, 0}}, "PST", "?EA", false}},
    };
    std::size_t starts = 0;
    for (const auto& q : queries) {
        const Answer answer = call(q.arguments);
        EXPECT_EQ(answer.hr, "0x00000000") << q.arguments.join(' ').toStdString();
        EXPECT_EQ(answer.args, q.args) << q.arguments.join(' ').toStdString();
        const std::vector<qint64> pids = launched(path);
        // Checks that each query added exactly one launch.
        ASSERT_EQ(pids.size(), ++starts) << "a new start for each query";
        EXPECT_TRUE(shown(pids.back())) << "the window is shown also in an automation start";
        EXPECT_TRUE(waitUntil([&] { return !processAlive(pids.back()); })) << "ends after it";
        EXPECT_TRUE(dialogsOf(pids.back()).isEmpty()) << "no question on the way out";
    }

    // A failure comes back with the server's error object.
    const Answer failed = call({"GetWordRack", "\"AT\"", "5", "0"});
    EXPECT_EQ(failed.hr, "0x8000FFFF");
    EXPECT_EQ(failed.error.toObject()["source"].toString(), "Vellacor.Quillbox");
    EXPECT_EQ(failed.error.toObject()["description"].toString(), "Variant is not an array");
}

TEST_F(VellacorEndToEnd, ClosingWithAClientObjectAsksAndNoKeepsServingTheSameList) {
    const QString path = install("vellacor_scripted");
    ASSERT_EQ(machine.run(path, {"-regserver"}), 0);
    QProcess* server = machine.start(path, {});
    const qint64 pid = server->processId();
    ASSERT_TRUE(waitUntil([&] { return shown(pid); }));

    // The held object keeps a client reference alive, which is what makes closing ask first.
    ComPtr<IQuillbox> held = CoQuillbox::CreateRemote("\\\\localhost");
    // The list was read at the start; the file no longer matters.
    ASSERT_TRUE(QFile::remove(QFileInfo(path).absolutePath() + "/twx.txt"));
    // Answers the first box with No (7) and the second with Yes (6).
    answerBoxes("7\n6\n");
    requestClose();
    ASSERT_TRUE(waitUntil([&] { return dialogsOf(pid).size() == 1; }));
    EXPECT_EQ(dialogsOf(pid)[0],
              "message\tCOM Server Warning\tThere are still active COM objects in this "
              "application.  One or more clients may have references to these objects, so "
              "manually closing this application may cause those client application(s) to "
              "fail.\\r\\n\\r\\nAre you sure you want to close this application?\t8500");
    // 300 ms without an exit is taken as the server staying up after No.
    EXPECT_FALSE(server->waitForFinished(300)) << "No keeps it running";
    EXPECT_EQ(call({"IsValidWord", "\"cat\"", "null"}).args, QJsonArray({"cat", true}));
    Variant value;
    EXPECT_EQ(held->IsValidWord(u"DOG", &value), S_OK);
    EXPECT_EQ(value, Variant(true));
    // The later queries went to the running server, which the activator never launched.
    EXPECT_TRUE(launched(path).empty()) << "every query went to the running server";

    requestClose();
    ASSERT_TRUE(server->waitForFinished(15000)) << "Yes ends it";
    EXPECT_EQ(server->exitCode(), 0);
    EXPECT_EQ(dialogsOf(pid).size(), 2u);
    // With the server gone, the held object's calls fail.
    EXPECT_TRUE(FAILED(held->IsValidWord(u"DOG", &value)));

    // With no object alive, closing asks nothing.
    install("vellacor_scripted");
    QProcess* again = machine.start(path, {});
    const qint64 second = again->processId();
    ASSERT_TRUE(waitUntil([&] { return shown(second); }));
    requestClose();
    ASSERT_TRUE(again->waitForFinished(15000));
    EXPECT_EQ(again->exitCode(), 0);
    EXPECT_TRUE(dialogsOf(second).isEmpty());
}

TEST_F(VellacorEndToEnd, TheWindowAndTheApplicationHaveTheProgramsIcon) {
    // The application's icon is also the icon of the boxes, which have none of their own.
    const QString path = install("vellacor_scripted");
    ASSERT_EQ(machine.run(path, {"-regserver"}), 0);
    QProcess* server = machine.start(path, {});
    const qint64 pid = server->processId();
    // The twin writes its icons line right after the window is shown.
    ASSERT_TRUE(waitUntil([&] { return !icons(pid).isEmpty(); }));
    EXPECT_EQ(icons(pid).toStdString(), "window 16x16 32x32 application 16x16 32x32");
    requestClose();
    ASSERT_TRUE(server->waitForFinished(15000));
    EXPECT_EQ(server->exitCode(), 0);
}

TEST_F(VellacorEndToEnd, AMissingWordListGivesTheBoxAndEmptyAnswers) {
    // The real program, its box open on the offscreen screen, still answers and still ends.
    const QString path = install("vellacor", false);
    ASSERT_EQ(machine.run(path, {"-regserver"}), 0);
    const struct {
        QStringList arguments;
        QJsonArray args;
    } queries[] = {
        {{"IsValidWord", "\"\"", "null"}, {"", false}},
        {{"GetWordRack", "\"AB\"", "[\"\",\"mine\"]", "5"}, {"AB", QJsonArray{"", "mine"}, 5}},
        {{"GetWordSelection", "\"AB\"", "\"??\"", "[\"\"]"}, {"AB", "??", QJsonArray{""}}},
        {{"GetWordAttached", "5", "\"AB\"", "\"??\"", "[null]"}, {5, "AB", "??", false}},
    };
    for (const auto& q : queries) {
        const Answer answer = call(q.arguments);
        EXPECT_EQ(answer.hr, "0x00000000") << q.arguments.join(' ').toStdString();
        EXPECT_EQ(answer.args, q.args) << q.arguments.join(' ').toStdString();
        // Each query's server must end before the next one, so every query starts a new one.
        EXPECT_TRUE(waitUntil([&] { return !processAlive(launched(path).back()); }));
    }
    EXPECT_EQ(launched(path).size(), std::size(queries));

    const QString twin = install("vellacor_scripted", false);
    ASSERT_EQ(machine.run(twin, {"-regserver"}), 0);
    // The twin without a list answers false, and records an exception box naming the missing file,
    // with flags 16.
    EXPECT_EQ(call({"IsValidWord", "\"cat\"", "null"}).args, QJsonArray({"cat", false}));
    ASSERT_EQ(launched(twin).size(), 1u);
    EXPECT_EQ(dialogsOf(launched(twin)[0]),
              QStringList({"exception\tVellacor\tCannot open file " +
                           QFileInfo(twin).absolutePath() + "/twx.txt.\t16"}));
}

TEST_F(VellacorEndToEnd, EmbeddingWithRegServerServesAndEndsAfterTheLastRelease) {
    const QString path = install("vellacor_scripted");
    // Both switches together: it registers and then goes on serving, as in an automation start.
    QProcess* server = machine.start(path, {"-EMBEDDING", "-REGSERVER"});
    const qint64 pid = server->processId();
    ASSERT_TRUE(waitUntil([&] { return shown(pid); })) << "it goes on past the registration";
    EXPECT_EQ(automation::Registry::machine().value(kClassKey + "\\LocalServer32"), path);
    EXPECT_EQ(call({"IsValidWord", "\"tea\"", "null"}).args, QJsonArray({"tea", true}));
    // Started by hand, so the activator launched nothing.
    EXPECT_TRUE(launched(path).empty());
    // autocall's release is the last one, so the server must end on its own.
    ASSERT_TRUE(server->waitForFinished(15000)) << "the last release ends it";
    EXPECT_EQ(server->exitCode(), 0);
}

TEST_F(VellacorEndToEnd, AFailedStartShowsTheApplicationErrorAndExitsWithOne) {
    const QString path = install("vellacor_scripted");
    {
        QFile registry(machine.home() + "/registry.reg");
        ASSERT_TRUE(registry.open(QIODevice::WriteOnly));
        // A registry file it cannot parse makes the start fail before any window is shown.
        registry.write("not a registry\n");
    }
    QProcess* server = machine.start(path, {});
    const qint64 pid = server->processId();
    ASSERT_TRUE(server->waitForFinished(15000));
    EXPECT_EQ(server->exitCode(), 1);
    const QStringList boxes = dialogsOf(pid);
    // Exactly one box: the application error, with its message and flags 16.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(
        "message\tApplication Error\tException EOleSysError in module vellacor_scripted at "))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith(".\\r\\nError accessing the OLE registry.\t16"))
        << boxes[0].toStdString();
    EXPECT_FALSE(shown(pid));
}

// Answers that one reply cannot carry fail at once with the word finder's error; the searches
// stop before their lists take the memory (repeated words multiply with each entry: two
// entries held 1.1 GB and gave no answer), and the server serves the next query.
TEST_F(VellacorEndToEnd, AnAnswerTooLargeForOneReplyFailsAndTheServerStaysSmall) {
    const QString path = install("vellacor");
    const QString folder = QFileInfo(path).absolutePath();
    QFile::remove(folder + "/twx.txt");
    // Uses the full word list built beside the program instead of the eight test words, so the
    // searches grow large.
    ASSERT_TRUE(QFile::copy(QFileInfo(program("vellacor")).absolutePath() + "/twx.txt",
                            folder + "/twx.txt"));
    ASSERT_EQ(machine.run(path, {"-regserver"}), 0);
    QProcess* server = machine.start(path, {});
    const qint64 pid = server->processId();
    ASSERT_TRUE(waitUntil([&] {
        return machine.activatorLog().contains(QStringLiteral("pid %1 registered").arg(pid));
    }));

    const QJsonObject tooLarge{{"source", "Vellacor.Quillbox"},
                               {"description", "The answer is too large for one reply."}};
    // Two and three repeated entries must both fail at once with the server's error object,
    // compared whole.
    for (const char* entries : {"[null,[\"S????\",1],[\"S????\",1]]",
                                "[null,[\"S????\",1],[\"S????\",1],[\"S????\",1]]"}) {
        const Answer answer =
            call({"GetWordAttached", entries, "\"########\"", "\"?????\"", "[null]"});
        EXPECT_EQ(answer.hr, "0x800706B9") << entries;
        EXPECT_EQ(answer.error, tooLarge) << entries;
    }
    // A single entry still answers, with more than 200000 words in its out array, args[3].
    const Answer one =
        call({"GetWordAttached", "[null,[\"S????\",1]]", "\"########\"", "\"?????\"", "[null]"});
    EXPECT_EQ(one.hr, "0x00000000");
    EXPECT_GT(one.args[3].toArray().size(), 200000);

    // An in/out array that went in near the limit cannot come back with the words added.
    {
        ComPtr<IQuillbox> box = CoQuillbox::CreateRemote("\\\\localhost");
        ASSERT_TRUE(box);
        // An in/out array of 1048500 empty entries, with bounds 0 to 1048499.
        Variant words(SafeArray::vector(VT_VARIANT, 0, 1048500 - 1));
        ASSERT_EQ(box->GetWordRack(BStr(u"########"), &words, 0), RPC_S_OUT_OF_RESOURCES_HR);
        ComPtr<IErrorInfo> info;
        // The error object set by the server for the failed call is fetched on the client side.
        ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
        BStr description;
        ASSERT_EQ(info->GetDescription(&description), S_OK);
        EXPECT_EQ(description, BStr(u"The answer is too large for one reply."));
        Variant valid;
        // The same object still serves after its failure.
        EXPECT_EQ(box->IsValidWord(BStr(u"cat"), &valid), S_OK);
        EXPECT_EQ(valid.vt(), VT_BOOL);
    }

    // Read while the server is still running. The limit, 512 * 1024 KiB, is 512 MiB.
    const qint64 peak = peakMemoryKiB(pid);
    std::printf("server peak memory: %lld KiB\n", static_cast<long long>(peak));
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 512 * 1024);
}

// Nobody can answer a box on the offscreen screen: the start's error goes to the error stream
// and the program ends instead of waiting.
TEST_F(VellacorEndToEnd, ADamagedRegistryUnderOffscreenEndsWithTheMessageOnStderr) {
    const QString path = install("vellacor");
    {
        QFile registry(machine.home() + "/registry.reg");
        ASSERT_TRUE(registry.open(QIODevice::WriteOnly));
        registry.write("not a registry\n");
    }
    QProcess p;
    QProcessEnvironment env = machine.environment();
    // The offscreen platform leaves no one to answer a box.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Removed in case the inherited environment sets it, so the case rests on the offscreen
    // platform alone.
    env.remove("AUTOMATION_UNATTENDED");
    p.setProcessEnvironment(env);
    p.start(path, {"-regserver"});
    // On failure the message reads "it waits for an answer", since a timeout means the program
    // waited for one.
    ASSERT_TRUE(p.waitForFinished(15000)) << "it waits for an answer";
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(err.contains("Application Error: Exception EOleSysError in module vellacor at "))
        << err.toStdString();
    EXPECT_TRUE(err.contains("Error accessing the OLE registry.")) << err.toStdString();
}
