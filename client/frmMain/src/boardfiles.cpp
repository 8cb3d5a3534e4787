// File|Open, Save and Save As: the board in its file, with the file's name in the caption.

#include "quarnel/frmMain.h"
#include "vcl/dialogs.h"

namespace quarnel {

void TForm1::Open1Click() {
    if (!Opener->Execute())
        return;
    // The read handles window messages, in which another command may choose another name.
    const AnsiString name = Opener->FileName;
    Board->LoadFromCsvFile(name);
    SetCaptionFileName(name);
    FFileName = name;
}

void TForm1::Save1Click() {
    if (FFileName.empty())
        return;
    const AnsiString name = FFileName;
    Board->SaveToCsvFile(name);
}

void TForm1::SaveAs1Click() {
    if (!Saver->Execute())
        return;
    const AnsiString name = Saver->FileName;
    Board->SaveToCsvFile(name);
    SetCaptionFileName(name);
    FFileName = name;
}

} // namespace quarnel
