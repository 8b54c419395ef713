#pragma once
// The lines of a data centre's answer by name (the first line of each name).

#include <QtCore/QByteArray>
#include <QtCore/QMap>

namespace zb::testing {

inline QMap<QByteArray, QByteArray> answerLines(const QByteArray &body)
{
    QMap<QByteArray, QByteArray> out;
    for (const QByteArray &line : body.split('\n')) {
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        const qsizetype eq = l.indexOf('=');
        if (eq > 0 && !out.contains(l.first(eq)))
            out.insert(l.first(eq), l.sliced(eq + 1));
    }
    return out;
}

} // namespace zb::testing
