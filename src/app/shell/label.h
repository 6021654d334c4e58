// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A label that fits its size to its caption.
#include <QLabel>
#include <QString>

namespace pelmora {

// A label that fits its size to its caption, as the layout expects. Anchored
// labels span the parent's width at its top or bottom edge instead.
class Label : public QLabel {
    Q_OBJECT
public:
    enum class Anchor { None, Top, Bottom };

    Label(const QString& name, const QString& caption, QWidget* parent, Anchor anchor = Anchor::None);

    // Sets the caption and fits the label to it (hides QLabel::setText on purpose).
    void setText(const QString& caption);
    // Fits the size (and place, if anchored) to the caption.
    void fit();

private:
    Anchor anchor_;
};

} // namespace pelmora
