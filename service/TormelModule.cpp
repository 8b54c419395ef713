// The module Tormel: serves the class TormelMain (free threading model).
#include "service/uTormelMain.h"

#include "platform/com/ComModule.h"

namespace {

zb::com::ModuleDefinition definition()
{
    zb::com::ClassRegistration r(CLASS_TormelMain, QStringLiteral("Tormel TormelMain"),
                                 QStringLiteral("Tormel.TormelMain"), QStringLiteral("Free"));
    r.typeLib = LIBID_Tormel;
    r.version = QStringLiteral("1.0");
    return {{zb::com::classEntry<tormel::TTormelMain>(r)}, {}, {}};
}

} // namespace

ZB_COM_MODULE(definition)
