#pragma once
// The registry of control classes that can be made by class name (for
// windows built from a stored description). The program registers the
// standard nine at start and unregisters them at exit: "TLabel", "TEdit",
// "TMemo", "TCheckBox", "TRadioButton", "TComboBox", "TComboBoxEx",
// "TListBox", "TMaskEdit".

#include <QtCore/QStringList>

class QWidget;

namespace zb::host {

void RegisterControlClasses();
void UnregisterControlClasses();
QStringList RegisteredControlClasses();
// A new control of the registered class (case-insensitive name), or null.
QWidget *CreateControlByClassName(const QString &className, QWidget *parent = nullptr);

} // namespace zb::host
