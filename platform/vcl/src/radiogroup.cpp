/*
 * A group box of exclusive radio buttons. Each button's id in the button group equals its
 * position, so the checked id is the item index.
 */
#include "vcl/radiogroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vcl {

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), group_(new QButtonGroup(this)) {
    group_->setExclusive(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(2);
}

// Replaces every button. Ids restart from 0, and no button is checked afterwards.
void TRadioGroup::setItems(const std::vector<AnsiString>& items) {
    for (QRadioButton* button : buttons_) {
        group_->removeButton(button);
        delete button;
    }
    buttons_.clear();
    for (const AnsiString& item : items) {
        auto* button = new QRadioButton(ansi::toQString(item), this);
        group_->addButton(button, static_cast<int>(buttons_.size()));
        layout()->addWidget(button);
        buttons_.push_back(button);
    }
}

QRadioButton* TRadioGroup::button(int index) const {
    return index >= 0 && index < itemCount() ? buttons_[static_cast<std::size_t>(index)] : nullptr;
}

// Returns -1 while no button is checked, as QButtonGroup::checkedId does.
int TRadioGroup::ItemIndex() const {
    return group_->checkedId();
}

// An index outside 0..count-1 changes nothing, and the current check stays.
void TRadioGroup::setItemIndex(int index) {
    if (QRadioButton* chosen = button(index))
        chosen->setChecked(true);
}

} // namespace vcl
