#pragma once
// A host main window over the test plug-ins (libTestPlugins.so), with its
// message boxes answered by the test and the folders and sites in memory.

#include "host/core/ProjectsData.h"
#include "host/ui/Dialogs.h"
#include "host/ui/Main.h"
#include "testing/testplugins/TestPlugins.h"

#include <gtest/gtest.h>

#include <memory>

class HostFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers the test module's classes and, as plug-ins, exactly these (in order).
    void registerPlugins(const QList<QUuid> &plugins);
    // Creates the main window with these switches.
    zb::host::THostForm &makeHost(const QStringList &switches = {});
    // The plug-in number of a class in the window's tables.
    int pluginNumber(const QUuid &classId) const;
    QStringList events() const;
    void control(const char *name, int value) const;
    void addSites(int count);

    zb::host::TProjectsMemoryData m_data;
    std::unique_ptr<zb::host::THostForm> m_host;
    QStringList m_messages; // every message box, in order
    int m_answer = zb::host::mrYes;

private:
    void *m_module = nullptr;
    TestPluginsEventsFn m_events = nullptr;
    TestPluginsControlFn m_control = nullptr;
};
