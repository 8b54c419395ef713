// Figures of the registry store and the object layer, one "name: value unit"
// line each. Works in a temporary core path; creates the test module's class
// when that module was built beside this program.
#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace zb::platform;
using namespace zb::com;

namespace {

// Times count calls as one block, the cost of calling through std::function included. The elapsed
// time is raised to at least 1 ns so that the division is defined; 20000 calls in 0.5 s print as
// 40000 ops/s.
void report(const char *name, int count, const std::function<void(int)> &op)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i)
        op(i);
    const double s = std::max<qint64>(t.nsecsElapsed(), 1) / 1e9;
    std::printf("%s: %.0f ops/s\n", name, count / s);
}

struct IBenchProbe : IUnknown
{
    static constexpr QUuid IID{0x1A2B3C4D, 0x0001, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xBE, 0x01};

protected:
    // Protected and not virtual: nobody can delete the object through this interface, its lifetime
    // is left to the reference count.
    ~IBenchProbe() = default;
};

class Probe final : public ComObject<Probe, IBenchProbe>
{
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir core;
    if (!core.isValid())
        return 1;
    // Comes before the first use of the registry, so that the keys written below land in the
    // temporary folder.
    setCorePath(core.path());

    RegKey key = Registry::currentUser().openKey(QStringLiteral("Software\\Zembra\\Bench"), true);
    // The remainder limits the names to v0 to v99, so 2000 writes set each value 20 times. The
    // reads and the name listing below rely on these 100 values being there.
    report("registry_write", 2000, [&](int i) { key.writeDword(QStringLiteral("v%1").arg(i % 100), quint32(i)); });
    report("registry_read", 20000, [&](int i) { (void)key.readDword(QStringLiteral("v%1").arg(i % 100)); });
    report("registry_open_key", 20000, [&](int) { (void)openRegKey(RegRoot::CurrentUser, QStringLiteral("software\\zembra\\bench")); });
    report("registry_value_names", 5000, [&](int) { (void)key.valueNames(); });

    auto probe = makeObject<Probe>();
    ULONG cookie = 0;
    // A weak registration does not keep the object alive, so probe must hold its reference until
    // the registration is revoked.
    RegisterActiveObject(probe.get(), IBenchProbe::IID, ACTIVEOBJECT_WEAK, &cookie);
    report("rot_get_active_object", 200000, [&](int) {
        ComPtr<IUnknown> unk;
        GetActiveObject(IBenchProbe::IID, unk.put());
    });
    RevokeActiveObject(cookie);

    const QString module = QCoreApplication::applicationDirPath() + QStringLiteral("/libTestObject.so");
    const QUuid testObject{0x6B1E0C41, 0x2F7A, 0x4C0E, 0x9A, 0x11, 0x5D, 0x3B, 0x70, 0x21, 0xC4, 0x01};
    if (QFileInfo::exists(module)) {
        registerClass({testObject, QStringLiteral("Test object")}, module);
        // The pointer lives inside the lambda, so each round also pays for releasing its instance
        // and none pile up.
        report("create_instance", 20000, [&](int) {
            ComPtr<IUnknown> unk;
            CoCreateInstance(testObject, IUnknown::IID, unk.putVoid());
        });
    }
    return 0;
}
