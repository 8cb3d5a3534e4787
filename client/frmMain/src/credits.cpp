// The credits on the board, started from "Inspect Attached words" on a line spelling GRATITUDE
// and stopped by File|New.

#include "quarnel/frmMain.h"
#include "vcl/application.h"
#include "vcl/statusbar.h"

#include <QEvent>

namespace quarnel {
namespace {

// Holds back a request to close the window while the animation runs, and passes it on once the
// animation has ended, so that nothing works on a window that has gone.
class CloseDeferral : public QObject {
public:
    explicit CloseDeferral(QWidget& window) : window_(window) { window_.installEventFilter(this); }
    ~CloseDeferral() override {
        window_.removeEventFilter(this);
        if (requested_)
            QMetaObject::invokeMethod(&window_, &QWidget::close, Qt::QueuedConnection);
    }
    CloseDeferral(const CloseDeferral&) = delete;
    CloseDeferral& operator=(const CloseDeferral&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Close) {
            requested_ = true;
            event->ignore();
            return true;
        }
        return false;
    }

private:
    QWidget& window_;
    bool requested_ = false;
};

} // namespace

void TForm1::setCreditsSources(std::unique_ptr<CreditsClock> clock,
                               std::unique_ptr<CreditsRandom> random) {
    creditsClock_ = std::move(clock);
    creditsRandom_ = std::move(random);
}

void TForm1::RunCredits() {
    Board->ClearCells();
    Board->SelectCells(0, 0, 0, 0);
    StatusBar1->setPanelText(PanelMessage, "File|New = Stop Credits");
    FCreditsRunning = true;
    {
        const CloseDeferral deferral(*this);
        CreditsAnimation animation(
            *creditsClock_, *creditsRandom_,
            {boardText(), [this](int column, int row,
                                 const AnsiString& text) { Board->setCells(column, row, text); }},
            [] { vcl::Application::ProcessMessages(); }, [this] { return FCreditsRunning; });
        animation.place();
        if (FCreditsRunning)
            animation.remove();
    }
    FCreditsRunning = false;
}

} // namespace quarnel
