/*
 * Builds the About dialog in code: a sunken panel holding the picture, the product name, the
 * version and a wrapped description, with an OK button below that accepts the dialog. The
 * constructor registers the resources first, so that the picture's path resolves, then places
 * every child at fixed pixel positions inside a fixed-size window. ShowModal hands the dialog to
 * vcl::ShowModal, and showEvent centres it on its screen each time it appears. AboutBox is how
 * other code reaches the one instance; being a QPointer, it reads null once that instance is
 * destroyed.
 */
#include "quarnel/frmAbout.h"

#include "vcl/dialogs.h"
#include "vcl/graphics.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

// The picture lives in a static library, whose resources are not registered by themselves.
static void registerPictures() {
    Q_INIT_RESOURCE(frmAbout);
}

namespace quarnel {

QPointer<TAboutBox> AboutBox;

namespace {

// Sets the object name and hands back the same pointer, so that a child can be made, named and
// stored in one expression.
template <class W> W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Sizes are in pixels, to match the pixel geometry used for every child below.
QFont arial(int pixels, bool bold = false) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    // This must come before the pixmap below loads from ":/frmAbout/", because that path resolves
    // only once the resource is registered.
    registerPictures();
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    // A dialog frame: not resizable, with the close button only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // The children below sit at absolute positions inside this size, so changing it means moving
    // them by hand.
    setFixedSize(298, 213);
    setFont(arial(11));
    QPalette colours = palette();
    // Only the Window role changes; every other colour keeps the inherited palette.
    colours.setColor(QPalette::Window, vcl::clBtnFace());
    setPalette(colours);

    Panel1 = named(new QFrame(this), "Panel1");
    Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Panel1->setGeometry(8, 8, 281, 161);

    ProgramIcon = named(new QLabel(Panel1), "ProgramIcon");
    ProgramIcon->setGeometry(8, 8, 57, 41);
    ProgramIcon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ProgramIcon->setPixmap(QPixmap(QStringLiteral(":/frmAbout/tile.jpg"), "JPG"));

    Bevel1 = named(new QFrame(Panel1), "Bevel1");
    Bevel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Bevel1 is made after the icon in the same panel, so it is stacked above the icon where the
    // two overlap.
    Bevel1->setGeometry(5, 5, 38, 38);

    ProductName = named(new QLabel(QStringLiteral("Plovette"), Panel1), "ProductName");
    ProductName->setGeometry(104, 16, 98, 22);
    ProductName->setFont(arial(19, true));

    Label1 = named(new QLabel(QStringLiteral("Ver. 2.0"), Panel1), "Label1");
    Label1->setGeometry(117, 48, 48, 16);
    Label1->setFont(arial(13, true));

    Comments = named(new QLabel(Panel1), "Comments");
    Comments->setGeometry(8, 72, 265, 81);
    // Pinned at 265 by 81, so that wrapped text cannot grow the label; text longer than this is
    // cut off.
    Comments->setFixedSize(265, 81);
    Comments->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Comments->setWordWrap(true);
    Comments->setText(QStringLiteral(
        "Lay the letters of your board, type your rack, and Vellacor finds the words that fit, "
        "with their points. Board files keep a game for later; a board shown on a web page comes "
        "in from its source."));

    OKButton = named(new QPushButton(QStringLiteral("OK"), this), "OKButton");
    OKButton->setGeometry(111, 180, 75, 25);
    // Pressing Enter anywhere in the dialog clicks OK.
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
}

int TAboutBox::ShowModal() {
    return vcl::ShowModal(*this);
}

void TAboutBox::OKButtonClick() {
    // The button's modal result.
    accept();
}

void TAboutBox::showEvent(QShowEvent* event) {
    // Centred on the screen, at every showing.
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

} // namespace quarnel
