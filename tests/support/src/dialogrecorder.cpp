/*
 * Implements the recording hook. The constructor installs the recorder through setDialogHook and
 * keeps the hook it displaced, and the destructor puts that hook back, so recorders that overlap
 * must end in the reverse order of their start. Every hook method builds a Call and hands it to
 * record, which stores it and runs whileShown. The method then answers from the front of its own
 * queue, or falls back to a default button or a cancel.
 */
#include "testsupport/dialogrecorder.h"

#include <QDialog>
#include <algorithm>

namespace vcl {

// previous_ is filled in the initialiser list, so the recorder is live as soon as it is made.
DialogRecorder::DialogRecorder() : previous_(setDialogHook(this)) {}

DialogRecorder::~DialogRecorder() {
    setDialogHook(previous_);
}

std::vector<DialogRecorder::Call> DialogRecorder::callsOf(Kind kind) const {
    std::vector<Call> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [kind](const Call& call) { return call.kind == kind; });
    return out;
}

int DialogRecorder::beeps() const {
    return static_cast<int>(std::count_if(
        calls_.begin(), calls_.end(), [](const Call& call) { return call.kind == Kind::Beep; }));
}

// The call is stored before whileShown runs, so calls() inside the callback already includes the
// box being shown.
void DialogRecorder::record(Call call) {
    calls_.push_back(call);
    if (whileShown)
        whileShown(call);
}

int DialogRecorder::messageBox(const AnsiString& text, const AnsiString& caption, unsigned flags) {
    record({Kind::MessageBox, text, caption, flags, {}});
    // With no answer queued, messageBoxDefault picks the button from the box's flags.
    if (messageAnswers_.empty())
        return messageBoxDefault(flags);
    const int id = messageAnswers_.front();
    messageAnswers_.pop_front();
    return id;
}

void DialogRecorder::exceptionBox(const AnsiString& text, const AnsiString& caption) {
    record({Kind::ExceptionBox, text, caption, 0, {}});
}

std::optional<AnsiString> DialogRecorder::inputBox(const AnsiString& caption,
                                                   const AnsiString& prompt,
                                                   const AnsiString& defaultText) {
    // The prompt goes in text and the caption in caption, matching the field order that Call
    // documents.
    record({Kind::InputBox, prompt, caption, 0, defaultText});
    if (inputAnswers_.empty())
        return std::nullopt;
    std::optional<AnsiString> answer = inputAnswers_.front();
    inputAnswers_.pop_front();
    return answer;
}

void DialogRecorder::beep() {
    record({Kind::Beep, {}, {}, 0, {}});
}

std::optional<AnsiString> DialogRecorder::fileDialog(const FileDialogRequest& request) {
    record({Kind::FileDialog, request.fileName, request.filter, request.save ? 1u : 0u,
            request.defaultExt});
    if (fileAnswers_.empty())
        return std::nullopt;
    std::optional<AnsiString> answer = fileAnswers_.front();
    fileAnswers_.pop_front();
    return answer;
}

int DialogRecorder::showModal(QDialog& form) {
    // The result is reset first, so a form the callback never closes reports 0. The form is shown
    // before record so that whileShown finds it visible.
    form.setResult(0);
    form.show();
    record({Kind::ModalForm,
            ansi::fromQString(form.objectName()),
            ansi::fromQString(form.windowTitle()),
            0,
            {}});
    // A form the callback left open is rejected, which hides it and sets a rejected result. A form
    // the callback accepted keeps its own result.
    if (form.isVisible())
        form.reject();
    return form.result();
}

} // namespace vcl
