/*
 * Shows a titled set of radio buttons and reports the choice by index. A button's id in group_
 * equals its position in buttons_, and index_ remembers the last choice, so OnClick is emitted
 * only when the choice changes. User clicks arrive through idClicked; SetItemIndex checks buttons
 * from code, which does not raise idClicked, and emits only when asked to.
 */
#include "service/RadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

namespace tav::svc {

TRadioGroup::TRadioGroup(const QString& caption, QWidget* parent, int columns)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)), grid_(new QGridLayout(this)),
      columns_(std::max(1, columns)) {
    grid_->setContentsMargins(4, 2, 4, 2);
    grid_->setSpacing(1);
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (id == index_)
            return;
        index_ = id;
        emit OnClick(this);
    });
}

void TRadioGroup::SetItems(const QStringList& items) {
    for (QRadioButton* b : buttons_) {
        group_->removeButton(b);
        delete b;
    }
    buttons_.clear();
    items_ = items;
    index_ = -1;
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        group_->addButton(b, i);
        buttons_ << b;
    }
    Relayout();
}

void TRadioGroup::SetColumns(int n) {
    // At least one column, since Relayout divides by it.
    columns_ = std::max(1, n);
    Relayout();
}

// Fills column by column: five items in two columns make three rows, so item 3 starts the second
// column.
void TRadioGroup::Relayout() {
    const int rows = (int(buttons_.size()) + columns_ - 1) / columns_;
    for (int i = 0; i < buttons_.size(); ++i)
        grid_->addWidget(buttons_[i], rows ? i % rows : 0, rows ? i / rows : 0);
}

void TRadioGroup::SetItemIndex(int i, bool fireClick) {
    if (i < -1 || i >= buttons_.size())
        i = -1;
    if (i < 0) {
        // An exclusive group does not let its checked button be unchecked, so the rule is lifted
        // while all are cleared.
        group_->setExclusive(false);
        for (QRadioButton* b : buttons_)
            b->setChecked(false);
        group_->setExclusive(true);
    } else {
        buttons_[i]->setChecked(true);
    }
    const bool changed = i != index_;
    // Stored before the signal, so a slot already sees the new index.
    index_ = i;
    if (changed && fireClick && i >= 0)
        emit OnClick(this);
}

void TRadioGroup::SetItemEnabled(int i, bool on) {
    if (QRadioButton* b = buttons_.value(i))
        b->setEnabled(on);
}

bool TRadioGroup::ItemEnabled(int i) const {
    const QRadioButton* b = buttons_.value(i);
    return b && b->isEnabled();
}

} // namespace tav::svc
