#pragma once
// The test plug-ins of module libTestPlugins.so. Each class registers as a
// COM class (DllRegisterServer) and as a plug-in class, in this order:
//
//   Alpha    "1. Alpha|Site-bound test tool"      mode 0, garbage collector
//   Beta     "2. Beta|Test tool without IPlugin2" no IPlugin2, configurator
//   Gamma    "3. Gamma|Test tool for any site"    mode 1
//   Delta    "4. Delta|Test tool whose window fails" CreatePluginForm fails
//   Epsilon  "5. Epsilon|Test tool with jobs"     mode 0; its window queues jobs
//   Zeta     "6. Zeta|Test tool that can fail to start" SetHost fails while
//            the control "failSetHost" is above 0 (and counts it down)
//
// Tests reach the module's state through two exported functions (dlsym):
//   zbTestPlugins_Events(out): fills *out with the event log, one line per event ("Create Alpha",
//     "Terminate Alpha site1", "CloseQuery Alpha yes", ...), cleared by
//     zbTestPlugins_Control("clear", 0);
//   zbTestPlugins_Control(name, value): "refuseClose" (windows refuse to
//     close while 1), "failSetHost" (see Zeta), "queueJobs" (Epsilon windows:
//     queue that many stoppable jobs in their group), "releaseJobs" (let the
//     queued jobs end by themselves), "saveOnClose" (windows made while 1
//     save before they close: the close query answers "later" and queues a
//     save job that ends when the jobs are released; the saved window closes
//     itself, events "CloseQuery Alpha later", "Save Alpha done"),
//     "failSaves" (saves that end while 1 fail: "Save Alpha failed", and the
//     window stays).

#include <QtCore/QStringList>
#include <QtCore/QUuid>

inline constexpr QUuid CLASS_TestAlpha{0x5A1E0001, 0x7E57, 0x4A11, 0x9C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
inline constexpr QUuid CLASS_TestBeta{0x5A1E0002, 0x7E57, 0x4A11, 0x9C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02};
inline constexpr QUuid CLASS_TestGamma{0x5A1E0003, 0x7E57, 0x4A11, 0x9C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03};
inline constexpr QUuid CLASS_TestDelta{0x5A1E0004, 0x7E57, 0x4A11, 0x9C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04};
inline constexpr QUuid CLASS_TestEpsilon{0x5A1E0005, 0x7E57, 0x4A11, 0x9C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05};
inline constexpr QUuid CLASS_TestZeta{0x5A1E0006, 0x7E57, 0x4A11, 0x9C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06};
inline constexpr QUuid CLASS_TestConfigurator{0x5A1E00C0, 0x7E57, 0x4A11, 0x9C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0};
inline constexpr QUuid CLASS_TestCollector{0x5A1E00C1, 0x7E57, 0x4A11, 0x9C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC1};

extern "C" {
using TestPluginsEventsFn = void (*)(QStringList *);
using TestPluginsControlFn = void (*)(const char *name, int value);
}
