/*
 * Builds the application object on QApplication: setting the title also renames the application to
 * Qt, and notify wraps each event delivery so that a thrown exception ends in HandleException.
 */
#include "vcl/application.h"

#include "vcl/dialogs.h"

#include <QEventLoop>

namespace vcl {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

void Application::setTitle(const AnsiString& title) {
    title_ = title;
    setApplicationName(ansi::toQString(title));
}

void Application::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Application::Terminate() {
    QCoreApplication::exit(0);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException();
        // After the box, the event counts as not handled, and the loop goes on.
        return false;
    }
}

Application* application() {
    return qobject_cast<Application*>(QCoreApplication::instance());
}

} // namespace vcl
