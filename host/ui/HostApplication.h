#pragma once
// The host's application object: every exception that escapes an event
// handler ends in the application's exception handler (the main window's
// AppException, installed by the exception log) instead of ending the
// program.

#include <QtWidgets/QApplication>

namespace zb::host {

class THostApplication : public QApplication
{
    Q_OBJECT
public:
    THostApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Gives the exception log what only the widget side knows: the focused
// control's chain and the screen.
void InstallUiExceptionProviders();

} // namespace zb::host
