#pragma once
// A dialog hook for tests: records every box and beep and answers from queues, so no test waits on
// a modal window. It installs itself while it lives and puts back the hook it replaced.

#include "vcl/dialogs.h"

#include <deque>
#include <functional>
#include <vector>

namespace vcl {

class DialogRecorder : public DialogHook {
public:
    enum class Kind { MessageBox, ExceptionBox, InputBox, Beep, FileDialog, ModalForm };

    struct Call {
        Kind kind;
        // message box and exception box: the text; input box: the prompt; file dialog: the name
        // it starts with; modal form: its object name
        AnsiString text;
        AnsiString caption;     // empty for a beep; file dialog: its filter; form: its caption
        unsigned flags = 0;     // message box; file dialog: 1 for a save dialog, 0 for open
        AnsiString defaultText; // input box; file dialog: the default extension
    };

    DialogRecorder();
    ~DialogRecorder() override;
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    // The next message box returns id; with the queue empty a box returns its default button.
    void answerMessageBox(int id) { messageAnswers_.push_back(id); }
    // The next input box returns text, or is cancelled for nullopt; with the queue empty it is
    // cancelled.
    void answerInputBox(std::optional<AnsiString> text) {
        inputAnswers_.push_back(std::move(text));
    }

    // The next file dialog returns name, or is cancelled for nullopt; with the queue empty it is
    // cancelled.
    void answerFileDialog(std::optional<AnsiString> name) {
        fileAnswers_.push_back(std::move(name));
    }

    // Runs inside every box and beep, after it is recorded and before it answers, as code that the
    // event loop runs while a modal box is open.
    std::function<void(const Call&)> whileShown;

    const std::vector<Call>& calls() const { return calls_; }
    std::vector<Call> callsOf(Kind kind) const;
    int beeps() const;
    void clear() { calls_.clear(); }

    int messageBox(const AnsiString& text, const AnsiString& caption, unsigned flags) override;
    void exceptionBox(const AnsiString& text, const AnsiString& caption) override;
    std::optional<AnsiString> inputBox(const AnsiString& caption, const AnsiString& prompt,
                                       const AnsiString& defaultText) override;
    void beep() override;
    std::optional<AnsiString> fileDialog(const FileDialogRequest& request) override;
    // Shows the form without a modal loop while whileShown runs, so a test can look at it and
    // press its buttons; a form still open afterwards is closed as by its close button.
    int showModal(QDialog& form) override;

private:
    void record(Call call);

    DialogHook* previous_;
    std::vector<Call> calls_;
    std::deque<int> messageAnswers_;
    std::deque<std::optional<AnsiString>> inputAnswers_;
    std::deque<std::optional<AnsiString>> fileAnswers_;
};

} // namespace vcl
