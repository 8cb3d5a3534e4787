#pragma once
// What the window tests of the board client share: a main window shown and active, with every
// dialog answered by a recorder, and its components found by name.

#include "fakequillbox.h"
#include "quarnel/frmMain.h"
#include "vcl/dialogrecorder.h"

#include <QTest>
#include <memory>

// Readable failures for the 8-bit texts.
template <> inline char* QTest::toString<std::string>(const std::string& text) {
    return qstrdup(text.c_str());
}

namespace guitest {

inline QString q(const AnsiString& text) {
    return ansi::toQString(text);
}

struct WindowFixture {
    FakeServer server;
    std::unique_ptr<vcl::DialogRecorder> recorder;
    std::unique_ptr<quarnel::TForm1> form;

    // Call from init(): false when the window did not become active.
    bool open() {
        server = FakeServer();
        recorder = std::make_unique<vcl::DialogRecorder>();
        form = std::make_unique<quarnel::TForm1>(
            [this](const AnsiString& machine) { return server.create(machine); });
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }
    void close() {
        form.reset();
        recorder.reset();
    }

    template <class T> T* child(const char* name) const {
        T* found = form->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qWarning("no component %s", name);
        return found;
    }
    QAction* action(const char* name) const { return child<QAction>(name); }
    std::vector<vcl::DialogRecorder::Call> callsOf(vcl::DialogRecorder::Kind kind) const {
        return recorder->callsOf(kind);
    }
};

} // namespace guitest
