#pragma once
// A submission engine against the search-engine stand-in, in-process: the
// stand-in's engines as the engine list, the host's job manager, a fixed
// clock, a temporary Submitter folder; runs wait for their RunFinished.

#include "tools/submission/engine/RegistrationJob.h"
#include "tools/submission/engine/Submitter.h"

#include "host/core/Queue.h"
#include "testing/searchengine/SearchServer.h"
#include "testing/zbscan/LocalHost.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

struct StandInEngine
{
    QString name;
    QString key;        // the stand-in's engine key
    QString regMask;
    QString regRules = QStringLiteral("1,0,30,0,0,0,0,0,0");
};

class SubmitFixture : public ::testing::Test
{
protected:
    // Starts the stand-in with the scenario and lists the engines.
    void start(const QByteArray &scenario, const QList<StandInEngine> &list);
    void TearDown() override;
    // StartRun, then waits (bounded) for the run's end; the events of the run.
    std::vector<TSubmitEvent> run(const QStringList &engines, const QStringList &pages,
                                  const QStringList &info = {}, const QString &stat = QStringLiteral("1"));
    // Waits (bounded) until an event of the kind has been posted.
    bool waitFor(TSubmitEvent::TKind kind, int timeoutMs = 30000);
    std::vector<TSubmitEvent> take();
    static QStringList logLines(const std::vector<TSubmitEvent> &events);

    const QString site = QStringLiteral("http://www.site.test");
    QTemporaryDir dir;
    std::unique_ptr<zb::testing::searchengine::SearchServer> server;
    zb::host::TJobManager jobs;
    zb::com::ComPtr<IJobManager> manager;
    TCliDatabase engines;
    TRegisterIni ini;
    TSubmitHistory history;
    std::unique_ptr<TSubmitRules> rules;
    std::unique_ptr<TSubmitter> submitter;
    TDateTime clock = 46000.5;
    std::vector<TSubmitEvent> seen;  // everything taken so far
};
