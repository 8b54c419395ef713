#pragma once
// The main window's "Vistrel Activation" (acStatWizard): the tracking set-up
// wizard for the site selected in the projects manager, wired to the
// account's commands and the data module.

#include <QtCore/QString>

#include <functional>

namespace zb::host {

class THostForm;
class TfrmStatWizard;

// Runs the wizard modally for the selected site.
void acStatWizardExecute(THostForm &Form);
// Connects the window's acStatWizard action to acStatWizardExecute.
void ConnectStatWizard(THostForm &Form);
// How the wizard is shown (exec() unless a test sets another; null restores).
void SetStatWizardRunner(std::function<void(TfrmStatWizard &)> Runner);

// The computer's time-zone bias in minutes (local time + bias = UTC; 9999
// when unknown) and the zone's display name.
void SystemTimeZone(int &Bias, QString &Name);

} // namespace zb::host
