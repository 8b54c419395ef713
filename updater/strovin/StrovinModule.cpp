// The update engine's module: the launcher's entry InitUpdateEngine and the
// class UMain, through which a transaction log of another module asks the
// running engine to undo one package.
#include "updater/strovin/StrovinEngine.h"

#include "updater/service/Kalumet_TLB.h"
#include "updater/service/UTransactionLogUnit.h"
#include "updater/service/UpdateError.h"

#include "platform/com/ComModule.h"

namespace zb::updater {

namespace {

// {B7ABA5B6-6477-4D1A-BC77-8C3C9B1A2FFC}: no members beyond the inherited Rollback.
struct IUMain : Kalumet_TLB::IUCanRollback
{
    static constexpr QUuid IID{0xB7ABA5B6, 0x6477, 0x4D1A, 0xBC, 0x77, 0x8C, 0x3C, 0x9B, 0x1A, 0x2F, 0xFC};
};

class TUMain final : public zb::com::ComObject<TUMain, IUMain>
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
    bool queryExtra(const QUuid &iid, void **out)
    {
        if (iid == Kalumet_TLB::IUCanRollback::IID) {
            *out = static_cast<Kalumet_TLB::IUCanRollback *>(this);
            return true;
        }
        return false;
    }
};

zb::com::ModuleDefinition definition()
{
    zb::com::ClassRegistration r(CLASS_UMain, QStringLiteral("UMain Object"), QStringLiteral("Strovin.UMain"));
    return {{zb::com::classEntry<TUMain>(r)}, {}, {}};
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
