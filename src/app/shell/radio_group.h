// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A titled box of radio buttons with an item index.
#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QStringList>

namespace pelmora {

// A titled box of radio buttons, one of them selected.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& name, const QString& title, const QStringList& items, QWidget* parent);

    int itemIndex() const { return buttons_.checkedId(); }
    void setItemIndex(int index);
    QRadioButton* button(int index) const;

signals:
    // The selected item changed, by the user or by code.
    void itemIndexChanged(int index);

private:
    QButtonGroup buttons_;
};

} // namespace pelmora
