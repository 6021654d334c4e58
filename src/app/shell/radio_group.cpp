// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/radio_group.h"

#include <QString>
#include <QWidget>
#include <QAbstractButton>
#include <QVBoxLayout>

namespace pelmora {

// Stacks the radio buttons and gives each its position in the list as its button-group id, so that
// the checked id is the item index. A click and setItemIndex both reach itemIndexChanged through
// the one idToggled connection.
RadioGroup::RadioGroup(const QString& name, const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent)
{
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 2, 4, 2);
    layout->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items.at(i), this);
        item->setObjectName(name + QString::number(i));
        buttons_.addButton(item, i);
        layout->addWidget(item);
    }
    buttons_.setExclusive(true);
    // A switch toggles two buttons, the old one off and the new one on. Only the second is passed
    // on: going from 0 to 2 emits 2, once.
    connect(&buttons_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            emit itemIndexChanged(id);
    });
}

void RadioGroup::setItemIndex(int index)
{
    // An index without a button leaves the selection as it is.
    if (QAbstractButton* item = buttons_.button(index))
        item->setChecked(true);
}

QRadioButton* RadioGroup::button(int index) const
{
    return static_cast<QRadioButton*>(buttons_.button(index));
}

} // namespace pelmora
