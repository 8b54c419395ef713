#include "tools/analysis/ui/AnalisePlugFrm.h"

TTfmAnalisePlug::TTfmAnalisePlug(IHost *Host, const QStringList &SiteParameters, QWidget *Parent)
    : TPluginForm(Parent), FHost(Host), FSiteParameters(SiteParameters)
{
    setObjectName(QStringLiteral("tfmAnalisePlug"));
    setWindowTitle(QStringLiteral("Optimization"));
}

TTfmAnalisePlug::~TTfmAnalisePlug() = default;
