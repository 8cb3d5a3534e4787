#pragma once
// The frame of the window's server queries, shared by the handlers' source files.

#include "quarnel/frmMain.h"
#include "vcl/statusbar.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

namespace quarnel {

// The frame of one server query: the steps that switch the trigger off and the blink on, and
// their counterparts. A query that ends by an exception leaves nothing switched off: what is
// still off comes back here, while the exception is on its way to the error box.
class TForm1::Query {
public:
    explicit Query(TForm1& form) : form_(form) {}
    ~Query() {
        if (timerOn_)
            form_.Seiko->stop();
        if (busyShown_)
            form_.StatusBar1->setPanelText(PanelBusy, {});
        triggerOn();
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // A button or a menu item. Disabling the focused button moves the focus on (to the rack,
    // text selected, where the next key would replace it): it comes back with the trigger.
    template <class Trigger> void triggerOff(Trigger* trigger) {
        if (triggers_.empty())
            hadFocus_ = QApplication::focusWidget();
        trigger->setEnabled(false);
        triggers_.push_back([trigger] { trigger->setEnabled(true); });
    }
    void triggerOn() {
        for (const std::function<void()>& enable : triggers_)
            enable();
        if (!triggers_.empty() && hadFocus_ && hadFocus_->isEnabled() && hadFocus_->isVisible())
            hadFocus_->setFocus(Qt::OtherFocusReason);
        triggers_.clear();
        hadFocus_.clear();
    }
    void blinkOn(const AnsiString& busyText) {
        form_.blinkOn(busyText);
        timerOn_ = busyShown_ = true;
    }
    void stopTimer() {
        form_.Seiko->stop();
        timerOn_ = false;
    }
    void emptyBusyPanel() {
        form_.StatusBar1->setPanelText(PanelBusy, {});
        busyShown_ = false;
    }
    void blinkOff() {
        stopTimer();
        emptyBusyPanel();
    }

private:
    TForm1& form_;
    std::vector<std::function<void()>> triggers_;
    QPointer<QWidget> hadFocus_;
    bool timerOn_ = false;
    bool busyShown_ = false;
};

} // namespace quarnel
