#pragma once
// TForm1, the server's log window and main window: made once by the program block, it loads
// the word data when it is made (FormCreate) and shows one row per call of IQuillbox in LogView.
// Closing it asks the application to end, which runs the end checks (the closing question).

#include "vellacor/gems.h"
#include "vellacor/logmodel.h"
#include "vellacor/logview.h"
#include "wordfindauto/calllog.h"

#include <QFrame>
#include <QWidget>

namespace vellacor {

enum TCloseAction { caNone, caHide, caFree, caMinimize };

class TForm1 : public QWidget, public TCallLog {
    Q_OBJECT

public:
    // Makes the window and its components and runs FormCreate; the word list is read from
    // wordListPath (the file beside the program unless given). The window becomes the log.
    explicit TForm1(QString wordListPath = QString(), QWidget* parent = nullptr);
    ~TForm1() override;

    QFrame* Panel1 = nullptr;
    TLogView* LogView = nullptr;
    TImageList* ImageList1 = nullptr;
    // The rows that LogView shows.
    TLogModel* LogRows = nullptr;

    void FormCreate();
    void FormClose(TCloseAction& Action);

    int AddRow(int image, const AnsiString& caption, const AnsiString& rack,
               const AnsiString& startTime) override;
    void SetRowImage(int row, int image) override;
    void SetRowEndTime(int row, const AnsiString& endTime) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString wordListPath_;
};

} // namespace vellacor
