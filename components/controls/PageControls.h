#pragma once
// Small makers of the controls that the settings pages place: each control
// carries its name as its objectName, as every named control of a page does.

#include <QtCore/QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QSpinBox;

namespace zb::controls {

template<typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QCheckBox *check(const char *name, const QString &caption);
QSpinBox *spin(const char *name, int min, int max, int step = 1);
// A drop-down list with those items and nothing selected.
QComboBox *combo(const char *name, const QStringList &items);
// A word-wrapped text added to the layout.
QLabel *addText(QLayout *into, const QString &text);

} // namespace zb::controls
