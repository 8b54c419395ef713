#pragma once
// TTfmAnalisePlug: the page analysis window for one site.

#include "shared/zbcommon/PluginLib_TLB.h"
#include "shared/zbcommon/forms/PlugForm.h"

#include <QtCore/QStringList>

class TTfmAnalisePlug : public TPluginForm
{
    Q_OBJECT
public:
    TTfmAnalisePlug(IHost *Host, const QStringList &SiteParameters, QWidget *Parent = nullptr);
    ~TTfmAnalisePlug() override;

private:
    zb::com::ComPtr<IHost> FHost;
    QStringList FSiteParameters;
};
