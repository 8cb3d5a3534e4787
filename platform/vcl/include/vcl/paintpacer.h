#pragma once
// Keeps a window's repaints to the display's pace: a request to repaint that comes within one
// frame of the window's last paint waits for the end of that frame, and every change made
// meanwhile is painted then, together. A handler that handles the pending messages after each
// of many small steps (a list filled row by row) then spends its time on the steps, not on
// painting the same rows hundreds of times a second; the window still repaints while it runs.
// A repaint asked for at once (QWidget::repaint) is paced as well.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

class QWidget;

namespace vcl {

class PaintPacer : public QObject {
    Q_OBJECT

public:
    static constexpr int kFrameMs = 16;

    // Paces window (a top-level widget), whose child the pacer becomes. now gives milliseconds
    // on a steady clock; tests stand in for it.
    explicit PaintPacer(QWidget* window, std::function<qint64()> now = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void frameEnded();

    QWidget* window_;
    std::function<qint64()> now_;
    QTimer frameEnd_;
    bool painted_ = false;
    bool due_ = false;
    qint64 lastPaint_ = 0;
};

} // namespace vcl
