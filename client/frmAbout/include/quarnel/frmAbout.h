#pragma once
// The About box: the program's name, version and a word on what it does, closed by "OK" or by
// its close button. One instance serves the whole run; it keeps nothing between showings.

#include <QDialog>
#include <QPointer>

class QFrame;
class QLabel;
class QPushButton;

namespace quarnel {

class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // Shows the box modally; the caller waits until it closes.
    int ShowModal();
    void OKButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QFrame* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Comments = nullptr;
    QPushButton* OKButton = nullptr;
};

// The program's one About box, made hidden at start; About1Click makes it when a window lives
// without the program's start-up.
extern QPointer<TAboutBox> AboutBox;

} // namespace quarnel
