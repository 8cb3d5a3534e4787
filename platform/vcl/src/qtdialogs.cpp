#include "qtdialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

namespace vcl {
namespace {

QString boxText(const AnsiString& text) {
    return ansi::toQString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QMessageBox::StandardButton standardButton(int id) {
    switch (id) {
    case IDCANCEL:
        return QMessageBox::Cancel;
    case IDYES:
        return QMessageBox::Yes;
    case IDNO:
        return QMessageBox::No;
    default:
        return QMessageBox::Ok;
    }
}

QMessageBox::Icon boxIcon(unsigned flags) {
    switch (flags & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// A box waits for a person. Without a widget application there is no window; on the offscreen
// platform, or in a program that the activator started (AUTOMATION_UNATTENDED=1), nobody sees
// it, and a start that waits on it would only run into the activator's limit. There the box
// answers with its default button at once and its text goes to the error stream, which the
// activator keeps. AUTOMATION_UNATTENDED=0 shows real boxes even offscreen.
bool canShowWindows() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QByteArray unattended = qgetenv("AUTOMATION_UNATTENDED");
    if (!unattended.isEmpty())
        return unattended == "0";
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// "description|pattern|..." as Qt's name filters "description (pattern)"; a description that
// already ends with its pattern in brackets stays as it is.
QStringList nameFilters(const AnsiString& filter) {
    const QStringList parts = ansi::toQString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString bracketed = QLatin1Char('(') + patterns + QLatin1Char(')');
        filters << (parts[i].endsWith(bracketed) ? parts[i]
                                                 : parts[i] + QLatin1Char(' ') + bracketed);
    }
    return filters;
}

void writeToStderr(const AnsiString& caption, const AnsiString& text) {
    const QString program =
        QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    const QByteArray line = ((program.isEmpty() ? QString() : program + QStringLiteral(": ")) +
                             ansi::toQString(caption) + QStringLiteral(": ") + boxText(text) + '\n')
                                .toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
}

class QtDialogs final : public DialogHook {
public:
    int messageBox(const AnsiString& text, const AnsiString& caption, unsigned flags) override {
        if (!canShowWindows()) {
            writeToStderr(caption, text);
            return messageBoxDefault(flags);
        }
        QMessageBox box(boxIcon(flags), ansi::toQString(caption), boxText(text));
        box.setTextFormat(Qt::PlainText);
        for (int id : messageBoxButtons(flags))
            box.addButton(standardButton(id));
        box.setDefaultButton(standardButton(messageBoxDefault(flags)));
        box.exec();
        const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
        for (int id : messageBoxButtons(flags))
            if (standardButton(id) == pressed)
                return id;
        // Ended without a button (its loop was told to end): the last button, which is Cancel or
        // No where the box has one.
        return messageBoxButtons(flags).back();
    }

    void exceptionBox(const AnsiString& text, const AnsiString& caption) override {
        messageBox(text, caption, MB_OK | MB_ICONERROR);
    }

    std::optional<AnsiString> inputBox(const AnsiString& caption, const AnsiString& prompt,
                                       const AnsiString& defaultText) override {
        if (!canShowWindows()) {
            writeToStderr(caption, prompt);
            return std::nullopt;
        }
        QDialog dialog;
        dialog.setWindowTitle(ansi::toQString(caption));
        auto* layout = new QVBoxLayout(&dialog);
        auto* label = new QLabel(boxText(prompt), &dialog);
        label->setTextFormat(Qt::PlainText);
        auto* edit = new QLineEdit(&dialog);
        edit->setObjectName(QStringLiteral("inputBoxEdit"));
        edit->setMaxLength(255);
        edit->setText(ansi::toQString(defaultText));
        edit->selectAll();
        auto* buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(label);
        layout->addWidget(edit);
        layout->addWidget(buttons);
        dialog.setMinimumWidth(300);
        edit->setFocus();
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return ansi::fromQString(edit->text());
    }

    std::optional<AnsiString> fileDialog(const FileDialogRequest& request) override {
        if (!canShowWindows())
            return std::nullopt;
        QFileDialog dialog(QApplication::activeWindow());
        dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // An open dialog takes a name that names no file; a save dialog replaces without asking.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setNameFilters(nameFilters(request.filter));
        dialog.setDefaultSuffix(ansi::toQString(request.defaultExt));
        if (!request.fileName.empty())
            dialog.selectFile(ansi::toQString(request.fileName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return ansi::fromQString(dialog.selectedFiles().front());
    }

    void beep() override {
        if (canShowWindows())
            QApplication::beep();
    }
};

} // namespace

DialogHook& qtDialogs() {
    static QtDialogs dialogs;
    return dialogs;
}

} // namespace vcl
