// The update engine's module: the launcher's entry InitUpdateEngine and the
// class UMain, through which a transaction log of another module asks the
// running engine to undo one package.
#include "updater/strovin/StrovinEngine.h"

#include "updater/strovin/Strovin_TLB.h"
#include "updater/service/ServiceObject.h"
#include "updater/service/UTransactionLogUnit.h"
#include "updater/service/UpdateError.h"

#include "platform/com/ComModule.h"
#include "platform/com/TypeLibrary.h"

namespace zb::updater {

namespace {

namespace tlb = Strovin_TLB;

// The common object shape of the update service: IUMain answered by name
// (its one member is the inherited Rollback), and one connection point for
// IUMainEvents that takes a single sink.
class TUMain final : public ServiceObject<TUMain, tlb::IUMain, tlb::IUMainEvents, Kalumet_TLB::IUCanRollback>
{
public:
    HRESULT Rollback(qint32 code, const QUuid &) override
    {
        TUpdateThread *engine = TUpdateThread::running();
        if (!engine)
            return EUpdateError(QStringLiteral("No update is running."), -1).hresult();
        try {
            engine->RollbackStep(code);
            return S_OK;
        } catch (const EUpdateError &e) {
            return zb::com::setErrorInfo(e.hresult(), QStringLiteral("Strovin.UMain"), e.message());
        } catch (const std::exception &e) {
            return zb::com::setErrorInfo(E_FAIL, QStringLiteral("Strovin.UMain"), QString::fromLocal8Bit(e.what()));
        }
    }
};

const zb::com::TypeLibraryResource kTypeLibrary{QStringLiteral(":/strovin/Strovin.tlb"), QStringLiteral("Strovin"),
                                                tlb::LIBID_Strovin};

zb::com::ModuleDefinition definition()
{
    zb::com::ClassRegistration r(tlb::CLASS_UMain, QStringLiteral("UMain Object"), QStringLiteral("Strovin.UMain"));
    r.typeLib = tlb::LIBID_Strovin;
    r.version = tlb::LibraryVersion;
    // The type library's key and its interfaces', as the library resource says.
    return {{zb::com::classEntry<TUMain>(r)},
            [] { kTypeLibrary.registerKeys(zb::com::modulePathOf(reinterpret_cast<const void *>(&definition))); },
            [] { kTypeLibrary.unregisterKeys(); }};
}

} // namespace

} // namespace zb::updater

ZB_COM_MODULE(zb::updater::definition)

extern "C" ZB_COM_EXPORT int InitUpdateEngine()
{
    try {
        return zb::updater::RunUpdateEngine();
    } catch (...) {
        // Nothing leaves a module: the launcher reads a critical error.
        return zb::updater::ResultCritical;
    }
}
