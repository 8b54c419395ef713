#pragma once
// What the configurator tests share: registering the provider and a module
// with the registration tool, and a host window for the settings pages.

#include "testing/gtest/TestSupport.h"

#include "platform/com/ComObject.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtWidgets/QWidget>

namespace zb::testing {

// Registers libTavrin.so and lib<module>.so as the suite's scripts do.
inline void registerModules(std::initializer_list<const char *> modules)
{
    for (const char *module : modules) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(builtFile(QStringLiteral("zbregsvr")),
                {QStringLiteral("-s"), builtFile(QStringLiteral("lib%1.so").arg(QLatin1String(module)))});
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAll().constData();
    }
}

// A sink of a configurator's events that counts the change notices.
template<typename Events>
class ChangeCounter final : public zb::com::ComObject<ChangeCounter<Events>, Events>
{
public:
    int changes = 0;
    HRESULT OnChange() override
    {
        ++changes;
        return S_OK;
    }
    HRESULT OnProfileChange(const QString &, const QString &) override { return S_OK; }
};

// The page's control of that name (a test failure when there is none).
template<typename T>
T *childOf(QWidget *page, const char *name)
{
    T *w = page->findChild<T *>(QString::fromLatin1(name));
    EXPECT_TRUE(w) << name;
    return w;
}

} // namespace zb::testing
