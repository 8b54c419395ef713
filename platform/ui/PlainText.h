#pragma once
// A user's or a page's text where Qt guesses between text and markup
// (tool tips, and labels left in automatic format): shown as the text it is.

#include <QtCore/QString>
#include <QtGui/QTextDocument>
#include <QtWidgets/QLabel>

namespace zb::platform {

// Text that Qt would take for markup is escaped and kept on its lines
// ("\r\n", "\r" and "\n" break them); any other text is returned as it is.
inline QString PlainToolTip(const QString &Text)
{
    if (!Qt::mightBeRichText(Text))
        return Text;
    QString lines = Text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString html = lines.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QStringLiteral("<p style='white-space:pre'>") + html + QStringLiteral("</p>");
}

// A label for a user's, a server's or a page's text (a name, a path, a
// message): shown as the text it is, whatever it holds.
inline QLabel *PlainLabel(QWidget *Parent, const QString &Text = {})
{
    auto *label = new QLabel(Text, Parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace zb::platform
