/*
 * Keeps a table that maps class names to functions making Qt widgets, so that a window can be
 * built from names alone. RegisterControlClasses must run before CreateControlByClassName can find
 * a standard name, and UnregisterControlClasses takes the same entries out again. One mutex guards
 * the table, and the functions here lock it themselves.
 */
#include "host/ui/controls/ControlClasses.h"

#include "host/ui/controls/TComboBoxEx.h"

#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QRadioButton>

#include <functional>

namespace zb::host {

namespace {

using Factory = std::function<QWidget *(QWidget *)>;

QMutex g_mutex;
QMap<QString, std::pair<QString, Factory>> g_classes; // lower-case name -> (name, factory)

const std::pair<QString, Factory> kStandard[] = {
    {QStringLiteral("TLabel"), [](QWidget *p) -> QWidget * { return new QLabel(p); }},
    {QStringLiteral("TEdit"), [](QWidget *p) -> QWidget * { return new QLineEdit(p); }},
    {QStringLiteral("TMemo"), [](QWidget *p) -> QWidget * { return new QPlainTextEdit(p); }},
    {QStringLiteral("TCheckBox"), [](QWidget *p) -> QWidget * { return new QCheckBox(p); }},
    {QStringLiteral("TRadioButton"), [](QWidget *p) -> QWidget * { return new QRadioButton(p); }},
    {QStringLiteral("TComboBox"), [](QWidget *p) -> QWidget * { return new QComboBox(p); }},
    {QStringLiteral("TComboBoxEx"), [](QWidget *p) -> QWidget * { return new TComboBoxEx(p); }},
    {QStringLiteral("TListBox"), [](QWidget *p) -> QWidget * { return new QListWidget(p); }},
    // an edit with an input mask; the mask is set by the one who reads it
    {QStringLiteral("TMaskEdit"), [](QWidget *p) -> QWidget * { return new QLineEdit(p); }},
};

} // namespace

void RegisterControlClasses()
{
    QMutexLocker lock(&g_mutex);
    // The key is lower-cased and insert replaces an entry with the same key, so a second call adds
    // no duplicates.
    for (const auto &entry : kStandard)
        g_classes.insert(entry.first.toLower(), entry);
}

void UnregisterControlClasses()
{
    QMutexLocker lock(&g_mutex);
    for (const auto &entry : kStandard)
        g_classes.remove(entry.first.toLower());
}

QStringList RegisteredControlClasses()
{
    QMutexLocker lock(&g_mutex);
    QStringList names;
    // The map is walked in the order of its lower-case keys, so the names come out sorted by them,
    // not in the order of kStandard.
    for (const auto &entry : std::as_const(g_classes))
        names << entry.first;
    return names;
}

QWidget *CreateControlByClassName(const QString &className, QWidget *parent)
{
    Factory factory;
    {
        // The lock covers the lookup only: the factory is copied out, so the widget is made
        // without holding the mutex.
        QMutexLocker lock(&g_mutex);
        auto it = g_classes.constFind(className.toLower());
        if (it == g_classes.constEnd())
            return nullptr;
        factory = it->second;
    }
    QWidget *w = factory(parent);
    // The property keeps the caller's spelling: asking for "tedit" stores "tedit", not "TEdit".
    w->setProperty("zbClassName", className);
    return w;
}

} // namespace zb::host
