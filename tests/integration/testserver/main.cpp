// A small automation server for the integration tests and benchmarks of the object RPC. It
// registers its class in the registry with -regserver, serves it like any local server, and
// records its starts and calls in $AUTOMATION_HOME/testserver.log ("<pid> <event>" lines).
// $AUTOMATION_HOME/testserver.conf may hold "start-delay-ms N", "exit-before-register 1" and
// "linger-ms N" (how long an automation start stays after its last release), "timing 1" and
// "register-as {CLSID}" (the same class object offered under another class as well), and
// "spawn-child 1" (a child process that sleeps, recorded as "child <pid>"), and
// "record-env NAME,NAME" (the start records "env NAME=value" or "env NAME unset" for each).

#include "RpcTest_TLB.h"

#include "automation/com.h"
#include "automation/comobject.h"
#include "automation/errorinfo.h"
#include "automation/oleauto.h"
#include "automation/registry.h"
#include "automation/typelib.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kProgId = QStringLiteral("RpcTest.TestBox");

QString classKey() {
    return QStringLiteral("HKEY_CLASSES_ROOT\\CLSID\\") +
           QString::fromStdString(GUIDToString(CLASS_TestBox));
}

// The process keeps one home for its whole life; finding it makes and checks its folders, which
// a call's two log lines need not pay for again.
const QString& home() {
    static const QString path = automation::automationHome();
    return path;
}

// One write per line with O_APPEND, so that the lines of several processes never mix.
void appendLine(const QString& file, const QByteArray& line) {
    const QByteArray path = QFile::encodeName(home() + "/" + file);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    (void)!::write(fd, line.constData(), static_cast<std::size_t>(line.size()));
    ::close(fd);
}

void record(const QString& event) {
    appendLine("testserver.log", QStringLiteral("%1 %2\n").arg(::getpid()).arg(event).toUtf8());
}

int setting(const QString& name);

// With "timing 1": "<pid> <event> <CLOCK_MONOTONIC in ns>" lines in testserver.timing, for the
// benchmarks (the clock is the machine's, so other processes compare with it).
void timing(const char* event) {
    if (!setting("timing"))
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const QByteArray line = QStringLiteral("%1 %2 %3\n")
                                .arg(::getpid())
                                .arg(event)
                                .arg(qint64(now.tv_sec) * 1000000000 + now.tv_nsec)
                                .toUtf8();
    appendLine("testserver.timing", line);
}

QString textSetting(const QString& name) {
    QFile file(home() + "/testserver.conf");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 2 && parts[0] == name.toLatin1())
            return QString::fromLatin1(parts[1]);
    }
    return {};
}

int setting(const QString& name) {
    return textSetting(name).toInt();
}

bool automationStart = false;
int liveObjects = 0;
ComPtr<ITypeInfo> typeInfo;

void objectBorn() {
    ++liveObjects;
    if (automationStart)
        CoAddRefServerProcess();
}

void objectGone() {
    --liveObjects;
    if (automationStart && CoReleaseServerProcess() == 0) {
        record("last release");
        QTimer::singleShot(setting("linger-ms"), [] { QCoreApplication::quit(); });
    }
}

// Runs a nested event loop until the file exists (at most 30 s): a wait that lets events in.
void waitForFile(const QString& path) {
    QEventLoop loop;
    QTimer poll;
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (QFileInfo::exists(path))
            loop.quit();
    });
    poll.start(10);
    loop.exec();
}

class TestBox final
    : public automation::ComObject<automation::DispatchFromTypeInfo<ITestBox>, ISupportErrorInfo> {
public:
    TestBox() {
        setDispatchTypeInfo(typeInfo);
        objectBorn();
    }
    ~TestBox() override { objectGone(); }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
        return riid == IID_ITestBox ? S_OK : S_FALSE;
    }

    HRESULT Echo(const BStr& text, std::int32_t number, std::int16_t small, VARIANT_BOOL flag,
                 const Variant& value, Variant* echoed) override {
        return guarded("Echo", [&] {
            SafeArray a = SafeArray::vector(VT_VARIANT, 0, 4);
            a.at(0) = Variant(text);
            a.at(1) = Variant(number);
            a.at(2) = Variant(small);
            a.at(3) = Variant(flag != VARIANT_FALSE);
            a.at(4) = value;
            *echoed = Variant(std::move(a));
        });
    }

    HRESULT Reverse(Variant* items) override {
        return guarded("Reverse", [&] {
            Variant& v = items->deref();
            (void)v.arrayDimCount(); // "Variant is not an array" for anything else
            SafeArray& a = v.parray();
            for (std::size_t i = 0, j = a.elementCount(); i + 1 < j; ++i, --j)
                std::swap(a.at(i), a.at(j - 1));
        });
    }

    // An answer as large as asked for, beyond what one reply carries if need be.
    HRESULT Repeat(const BStr& text, std::int32_t count, Variant* items) override {
        return guarded("Repeat", [&] {
            SafeArray a = SafeArray::vector(VT_BSTR, 0, count - 1);
            for (std::size_t i = 0; i < a.elementCount(); ++i)
                a.at(i) = Variant(text);
            *items = Variant(std::move(a));
        });
    }

    HRESULT Fail(const BStr& message, std::int32_t code) override {
        return guarded("Fail", [&] {
            if (code == 0)
                throw Exception(message.toAnsi());
            throw EOleSysError(message.toAnsi(), code);
        });
    }

    HRESULT Wait(const BStr& flagFile) override {
        return guarded("Wait", [&] { waitForFile(flagFile.toQString()); });
    }

    HRESULT ModalLater(const BStr& flagFile) override {
        return guarded("ModalLater", [&] {
            const QString path = flagFile.toQString();
            // A modal box that opens after this call has returned, outside any call.
            QTimer::singleShot(0, [path] {
                record("modal open");
                waitForFile(path);
                record("modal closed");
            });
        });
    }

    HRESULT Sleep(std::int32_t milliseconds) override {
        return guarded(
            "Sleep", [&] { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); });
    }

    HRESULT Info(Variant* processId, Variant* live) override {
        return guarded("Info", [&] {
            *processId = Variant(static_cast<std::int32_t>(::getpid()));
            *live = Variant(static_cast<std::int32_t>(liveObjects));
        });
    }

private:
    // The server's error path: every exception becomes an HRESULT with an error object.
    template <class F> HRESULT guarded(const char* name, F&& work) {
        record(QStringLiteral("enter %1").arg(name));
        HRESULT result = S_OK;
        try {
            work();
        } catch (const Exception& e) {
            const auto* sys = dynamic_cast<const EOleSysError*>(&e);
            result = sys && FAILED(sys->errorCode()) ? sys->errorCode() : E_UNEXPECTED;
            ComPtr<ICreateErrorInfo> info;
            if (SUCCEEDED(CreateErrorInfo(info.put())) && SUCCEEDED(info->SetGUID(IID_ITestBox)) &&
                SUCCEEDED(info->SetSource(BStr::fromQString(kProgId))) &&
                SUCCEEDED(info->SetDescription(BStr::fromAnsi(e.message()))) &&
                SUCCEEDED(info->SetHelpContext(static_cast<DWORD>(e.helpContext()))))
                (void)SetErrorInfo(0, info.as<IErrorInfo>().get());
        } catch (...) {
            result = E_UNEXPECTED;
        }
        record(QStringLiteral("leave %1").arg(name));
        return result;
    }
};

class Factory final : public automation::ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        record("create");
        ComPtr<TestBox> box(new TestBox);
        return box->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(bool lock) override {
        lock ? objectBorn() : objectGone();
        return S_OK;
    }
};

bool isSwitch(const QString& arg, const char* word) {
    return (arg.startsWith('-') || arg.startsWith('/')) &&
           arg.mid(1).compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

int registerServer(bool add) {
    automation::Registry::machine().update([add](automation::RegistryTree& tree) {
        const QString clsid = QString::fromStdString(GUIDToString(CLASS_TestBox));
        if (!add) {
            tree.deleteTree(classKey());
            tree.deleteTree("HKEY_CLASSES_ROOT\\" + kProgId);
            return;
        }
        tree.setValue(classKey(), {}, "TestBox Object");
        tree.setValue(classKey() + "\\LocalServer32", {}, QCoreApplication::applicationFilePath());
        tree.setValue(classKey() + "\\ProgID", {}, kProgId);
        tree.setValue("HKEY_CLASSES_ROOT\\" + kProgId, {}, "TestBox Object");
        tree.setValue("HKEY_CLASSES_ROOT\\" + kProgId + "\\Clsid", {}, clsid);
    });
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    timing("main");
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    for (const QString& a : args) {
        if (isSwitch(a, "regserver"))
            return registerServer(true);
        if (isSwitch(a, "unregserver"))
            return registerServer(false);
        if (isSwitch(a, "embedding") || isSwitch(a, "automation"))
            automationStart = true;
    }
    record("start " + args.join(' '));
    record("platform " + qEnvironmentVariable("QT_QPA_PLATFORM"));
    for (const QString& name : textSetting("record-env").split(',', Qt::SkipEmptyParts))
        record("env " + name +
               (qEnvironmentVariableIsSet(qPrintable(name))
                    ? "=" + qEnvironmentVariable(qPrintable(name))
                    : QStringLiteral(" unset")));
    if (setting("spawn-child")) {
        // A child of its own that outlives nothing but its parent's process group.
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        record(QStringLiteral("child %1").arg(child));
    }
    if (const int delay = setting("start-delay-ms"))
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (setting("exit-before-register")) {
        record("exit before registering");
        std::fputs("rpc_testserver: the test setting ends me before I register\n", stderr);
        return 3;
    }

    if (FAILED(CoInitialize(nullptr)))
        return 1;
    ComPtr<ITypeLib> library;
    if (FAILED(LoadTypeLib(QCoreApplication::applicationFilePath(), library.put())) ||
        FAILED(library->GetTypeInfoOfGuid(IID_ITestBox, typeInfo.put()))) {
        record("no type library");
        return 1;
    }
    ComPtr<Factory> factory(new Factory);
    DWORD token = 0;
    const HRESULT hr = CoRegisterClassObject(CLASS_TestBox, factory.get(), CLSCTX_LOCAL_SERVER,
                                             REGCLS_MULTIPLEUSE, &token);
    if (FAILED(hr)) {
        record(QStringLiteral("register failed %1").arg(QString::number(std::uint32_t(hr), 16)));
        return 1;
    }
    DWORD otherToken = 0;
    if (const auto other = StringToGUIDOpt(textSetting("register-as").toStdString()))
        (void)CoRegisterClassObject(*other, factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                    &otherToken);
    timing("registered");
    record("registered");
    const int code = app.exec();
    (void)CoRevokeClassObject(token);
    if (otherToken)
        (void)CoRevokeClassObject(otherToken);
    factory.reset();
    typeInfo.reset();
    library.reset();
    CoUninitialize();
    record("exit");
    return code;
}
