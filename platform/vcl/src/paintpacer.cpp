#include "vcl/paintpacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace vcl {

PaintPacer::PaintPacer(QWidget* window, std::function<qint64()> now)
    : QObject(window), window_(window), now_(std::move(now)) {
    if (!now_) {
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        now_ = [clock] { return clock->elapsed(); };
    }
    frameEnd_.setSingleShot(true);
    connect(&frameEnd_, &QTimer::timeout, this, &PaintPacer::frameEnded);
    window_->installEventFilter(this);
}

bool PaintPacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::UpdateRequest)
        return false;
    const qint64 now = now_();
    if (due_) {
        due_ = false;
    } else if (frameEnd_.isActive()) {
        // The request at the end of the frame paints this one too.
        return true;
    } else if (painted_ && now - lastPaint_ < kFrameMs) {
        frameEnd_.start(static_cast<int>(kFrameMs - (now - lastPaint_)));
        return true;
    }
    painted_ = true;
    lastPaint_ = now;
    return false;
}

void PaintPacer::frameEnded() {
    // The window's painting waits for this request: it sends no other while one is on its way.
    due_ = true;
    QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

} // namespace vcl
