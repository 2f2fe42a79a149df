/*
 * Builds a set of radio buttons from a list of captions and keeps them in an exclusive button
 * group. A button's group id equals its position in the list, so the checked id serves directly as
 * the item index and nothing else stores the selection. Replacing the items rebuilds the buttons,
 * lays them out and then restores the index; a resize only repeats the layout.
 */
#include "instruments/widgets/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>

#include <algorithm>

namespace tav {

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)), columns_(columns < 1 ? 1 : columns) {
    // idClicked comes from a click, not from setChecked, which keeps changes made in code silent.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) { emit clicked(id); });
    setItems(items);
}

void TRadioGroup::setItems(const QStringList& items) {
    // Read before the buttons go, since the checked id is lost with them. Going from five items
    // with index 3 to three items leaves -1.
    const int keep = itemIndex();
    qDeleteAll(buttons_);
    buttons_.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        group_->addButton(b, i);
        buttons_.append(b);
        b->show();
    }
    layoutButtons();
    setItemIndex(keep < items.size() ? keep : -1);
}

QStringList TRadioGroup::items() const {
    QStringList out;
    for (auto* b : buttons_)
        out << b->text();
    return out;
}

QRadioButton* TRadioGroup::button(int index) const {
    return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

int TRadioGroup::itemIndex() const { return group_->checkedId(); }

void TRadioGroup::setItemIndex(int index) {
    if (index >= 0 && index < buttons_.size()) {
        buttons_[index]->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its last button.
    group_->setExclusive(false);
    for (auto* b : buttons_)
        b->setChecked(false);
    group_->setExclusive(true);
}

void TRadioGroup::resizeEvent(QResizeEvent* e) {
    QGroupBox::resizeEvent(e);
    layoutButtons();
}

void TRadioGroup::layoutButtons() {
    if (buttons_.isEmpty())
        return;
    const int top = fontMetrics().height() + 2, left = 4;
    // Rounded up and filled column by column: 7 buttons in 3 columns give (7 + 2) / 3 = 3 rows,
    // hence columns of 3, 3 and 1.
    const int rows = (int(buttons_.size()) + columns_ - 1) / columns_;
    const int room = width() - 2 * left;
    const int h = rows ? (height() - top - 4) / rows : 0;
    // Equal columns, unless a caption would be cut: then each column takes
    // what its widest caption needs and the rest is shared out.
    QList<int> need(columns_, 0);
    for (int i = 0; i < buttons_.size(); ++i)
        need[std::min(i / rows, columns_ - 1)] = std::max(need[std::min(i / rows, columns_ - 1)], buttons_[i]->sizeHint().width());
    QList<int> widths(columns_, room / columns_);
    if (std::any_of(need.begin(), need.end(), [&](int n) { return n > room / columns_; })) {
        // With room 200, two columns and needs of 130 and 40, spare is 30 and the widths become
        // 145 and 55. A negative spare keeps the equal widths.
        int spare = room;
        for (int n : need)
            spare -= n;
        if (spare >= 0)
            for (int c = 0; c < columns_; ++c)
                widths[c] = need[c] + spare / columns_;
    }
    int x = left;
    for (int c = 0; c < columns_; ++c) {
        for (int row = 0; row < rows; ++row) {
            const int i = c * rows + row;
            if (i < buttons_.size())
                buttons_[i]->setGeometry(x, top + row * h, widths[c], std::max(h, fontMetrics().height() + 2));
        }
        x += widths[c];
    }
}

} // namespace tav
