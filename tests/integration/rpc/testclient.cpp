// A client process for the integration tests, driven by lines on stdin; each command answers
// with one line on stdout:
//   create        -> "created" or "failed <hr>"
//   info          -> "info <server pid> <live objects>" or "failed <hr>"
//   wait <file>   -> "waited <hr>"  (the server's Wait: a call that runs a nested event loop)
//   echo          -> "echoed <hr>"
//   release       -> "released"
//   quit          -> ends the process

#include "RpcTest_TLB.h"

#include "automation/com.h"
#include "automation/exceptions.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

namespace {
void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}
QString hex(HRESULT hr) {
    return QString::number(static_cast<std::uint32_t>(hr), 16);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString machine =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("localhost");
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    ComPtr<ITestBox> box;
    std::string line;
    while (std::getline(std::cin, line)) {
        const QString command = QString::fromStdString(line).trimmed();
        if (command == "create") {
            try {
                box = CoTestBox::CreateRemote(("\\\\" + machine).toStdString());
                say("created");
            } catch (const EOleSysError& e) {
                say("failed " + hex(e.errorCode()));
            }
        } else if (command == "info") {
            Variant pid, live;
            const HRESULT hr = box ? box->Info(&pid, &live) : E_POINTER;
            if (FAILED(hr))
                say("failed " + hex(hr));
            else
                say(QStringLiteral("info %1 %2").arg(pid.lVal()).arg(live.lVal()));
        } else if (command.startsWith("wait ")) {
            say("waited " + hex(box ? box->Wait(BStr::fromQString(command.mid(5))) : E_POINTER));
        } else if (command == "echo") {
            Variant echoed;
            say("echoed " + hex(box ? box->Echo(BStr(u"x"), 1, 2, VARIANT_TRUE, Variant(), &echoed)
                                    : E_POINTER));
        } else if (command == "release") {
            box.reset();
            say("released");
        } else if (command == "quit") {
            break;
        } else {
            say("unknown command");
        }
    }
    box.reset();
    CoUninitialize();
    return 0;
}
