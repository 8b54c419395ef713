#include "tools/audit/engine/LinkStructure.h"

TLinkStructure *AddLinkStructure(TLinkStructures &List, const QString &Address, const QString &Origin)
{
    auto link = std::make_shared<TLinkStructure>();
    link->Address = Address;
    link->Origin = Origin;
    List.append({Address, link});
    return link.get();
}
