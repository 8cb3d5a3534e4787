// Vellacor's program block with its boxes answered from a file, for tests in other processes:
// every box is written to $AUTOMATION_HOME/dialogs.log ("<pid>\t<kind>\t<caption>\t<text>\t<flags>"
// with line breaks as "\n") and answered by the next line of $AUTOMATION_HOME/dialog-answers
// (a button number), or by its default button when there is none. Once the window is shown it
// writes "<pid> shown <name> <title> <width>x<height> <visible|hidden> <ns>" to
// $AUTOMATION_HOME/events.log (ns: CLOCK_MONOTONIC, the machine's clock, so that a benchmark
// that starts the program can tell how long it took to be ready), then
// "<pid> icons window <16> <32> application <16> <32>" with the size of the window's and the
// application's icon at 16 and 32 pixels ("none" without an icon), and it closes its window
// whenever $AUTOMATION_HOME/close-request appears (the file is removed first).

#include "vcl/dialogs.h"
#include "vellacor/frmMain.h"
#include "vellacor/programblock.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QTimer>

#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString home() {
    return qEnvironmentVariable("AUTOMATION_HOME");
}

void append(const QString& file, const QString& line) {
    const QByteArray bytes = (line + '\n').toUtf8();
    const QByteArray path = QFile::encodeName(home() + '/' + file);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    (void)!::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    ::close(fd);
}

QString escaped(const AnsiString& text) {
    return ansi::toQString(text).replace("\r", "\\r").replace("\n", "\\n").replace("\t", "\\t");
}

class ScriptedDialogs final : public vcl::DialogHook {
public:
    int messageBox(const AnsiString& text, const AnsiString& caption, unsigned flags) override {
        record("message", text, caption, flags);
        return answer(flags);
    }
    void exceptionBox(const AnsiString& text, const AnsiString& caption) override {
        record("exception", text, caption, vcl::MB_OK | vcl::MB_ICONERROR);
    }
    std::optional<AnsiString> inputBox(const AnsiString& caption, const AnsiString& prompt,
                                       const AnsiString&) override {
        record("input", prompt, caption, 0);
        return std::nullopt;
    }
    void beep() override { record("beep", {}, {}, 0); }

private:
    void record(const char* kind, const AnsiString& text, const AnsiString& caption,
                unsigned flags) {
        append("dialogs.log", QStringLiteral("%1\t%2\t%3\t%4\t%5")
                                  .arg(::getpid())
                                  .arg(kind, escaped(caption), escaped(text))
                                  .arg(flags));
    }
    int answer(unsigned flags) {
        QFile file(home() + "/dialog-answers");
        if (file.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = file.readAll().split('\n');
            if (used_ < lines.size() && !lines[used_].trimmed().isEmpty())
                return lines[used_++].trimmed().toInt();
        }
        return vcl::messageBoxDefault(flags);
    }
    qsizetype used_ = 0;
};

QString iconSizes(const QIcon& icon) {
    QStringList sizes;
    for (const int side : {16, 32}) {
        const QSize size = icon.pixmap(side, side).size();
        sizes << (icon.isNull() ? QStringLiteral("none")
                                : QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
    }
    return sizes.join(' ');
}

} // namespace

int main(int argc, char** argv) {
    vellacor::PrefetchStart(argc, argv);
    vcl::Application app(argc, argv);
    ScriptedDialogs dialogs;
    vcl::setDialogHook(&dialogs);
    QTimer closeRequests;
    return vellacor::ProgramBlock(app, app.arguments().mid(1), [&](vellacor::TForm1& form) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        append("events.log", QStringLiteral("%1 shown %2 %3 %4x%5 %6 %7")
                                 .arg(::getpid())
                                 .arg(form.objectName(), form.windowTitle())
                                 .arg(form.width())
                                 .arg(form.height())
                                 .arg(form.isVisible() ? "visible" : "hidden")
                                 .arg(qint64(now.tv_sec) * 1000000000 + now.tv_nsec));
        append("events.log",
               QStringLiteral("%1 icons window %2 application %3")
                   .arg(::getpid())
                   .arg(iconSizes(form.windowIcon()), iconSizes(QApplication::windowIcon())));
        QObject::connect(&closeRequests, &QTimer::timeout, &form, [&form] {
            if (QFile::remove(home() + "/close-request"))
                form.close();
        });
        closeRequests.start(20);
    });
}
