#pragma once
// The links the content checks collect from a page.

#include "tools/audit/engine/AuditUtils.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <memory>

// A link found on a page: its address, named sub-lists (the content checks
// keep the tag's attributes under "LINKATTR"), and where it was found (tag
// and attribute upper-cased and joined by ".", "SCRIPT.REQUEST" or
// "META.REFRESH").
class TLinkStructure
{
public:
    QString Address;
    TNamedStringLists SubLists;
    QString Origin;
};
// Link structures, each under its address.
using TLinkStructures = QList<QPair<QString, std::shared_ptr<TLinkStructure>>>;
// Creates the record with that address and origin and adds it under Address.
TLinkStructure *AddLinkStructure(TLinkStructures &List, const QString &Address, const QString &Origin);
