// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Read-only text that wraps anywhere a word is too long, and can be copied.
#include <QString>
#include <QTextEdit>

namespace pelmora {

// Read-only text that the user can select and copy as it stands, wrapped at
// word boundaries or, where a word (a long address) is wider than the
// line, anywhere within it. Its height follows its lines.
class WrappedText : public QTextEdit {
    Q_OBJECT
public:
    WrappedText(const QString& name, QWidget* parent);

    QString text() const { return toPlainText(); }
    void setText(const QString& text);
    // The lines the text takes at the present width.
    int lineCount() const;

private:
    void fitHeight();
};

} // namespace pelmora
