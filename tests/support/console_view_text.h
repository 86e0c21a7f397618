#pragma once

// What the console view shows for a console text, worked out the plain way, to check its edits
// against: a document breaks lines at line feeds, carriage returns and carriage return and line
// feed pairs, and the view breaks a line longer than ConsoleModel::line_part into parts of that
// many characters. For targets that link the window.

#include <QString>
#include <QTextDocument>

#include "ui/console_model.h"

namespace vx::test {

inline QString shown_in_console_view(const QString& text)
{
    QString parted;
    parted.reserve(text.size() + text.size() / ConsoleModel::line_part);
    qsizetype line = 0;
    for (QChar c : text) {
        const bool ends = c == u'\n' || c == u'\r';
        if (!ends && line > 0 && line % ConsoleModel::line_part == 0) parted += u'\n';
        parted += c;
        line = ends ? 0 : line + 1;
    }
    QTextDocument document;
    document.setPlainText(parted);
    return document.toPlainText();
}

}  // namespace vx::test
