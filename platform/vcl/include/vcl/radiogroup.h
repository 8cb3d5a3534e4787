#pragma once
// A radio group: a box of exclusive radio buttons, one per item from the top, and the index of
// the chosen one.

#include "ansi/ansi.h"

#include <QGroupBox>
#include <vector>

class QButtonGroup;
class QRadioButton;

namespace vcl {

class TRadioGroup : public QGroupBox {
    Q_OBJECT

public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    // Replaces the buttons; a caption marks its accelerator with "&". No button is chosen.
    void setItems(const std::vector<AnsiString>& items);
    int itemCount() const { return static_cast<int>(buttons_.size()); }
    QRadioButton* button(int index) const;

    // The chosen button's index, or -1 when none is chosen.
    int ItemIndex() const;
    // An index outside the items changes nothing.
    void setItemIndex(int index);

private:
    QButtonGroup* group_;
    std::vector<QRadioButton*> buttons_;
};

} // namespace vcl
