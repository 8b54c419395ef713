#pragma once
// The about box: the product's version, build and revision with the build
// time, the maker's contact information and a legal notice. A click on the
// product picture asks the main window to open the maker's web site.

#include <QtWidgets/QDialog>

class QLabel;

namespace zb::host {

// The maker's contact information, used wherever the suite names the maker.
struct TMakerInfo
{
    static QString name();
    static QString address();
    static QString phone();
    static QString email();        // the support mailbox
    static QString webSite();
};

class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    // programFile: the file whose version is shown (the running program's
    // own when empty); revisionName: the installed revision's name.
    explicit TAboutBox(QWidget *parent = nullptr, const QString &programFile = {},
                       const QString &revisionName = {});

    QLabel *lbVersion() const { return m_version; }

Q_SIGNALS:
    // The product picture was clicked (the main window runs acHelpWebSite).
    void ProgramIconClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate(const QString &programFile, const QString &revisionName);

    QLabel *m_picture;
    QLabel *m_version;
};

} // namespace zb::host
