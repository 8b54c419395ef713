#pragma once
// The links the content checks collect from a page.

#include "tools/audit/engine/AuditUtils.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayList>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <memory>

// A link found on a page: its address, named sub-lists (the content checks
// keep the tag's attributes under "LINKATTR"), and where it was found (tag
// and attribute upper-cased and joined by ".", "SCRIPT.REQUEST" or
// "META.REFRESH").
//
// The tag's attributes wait as the page wrote them (KeepAttributes) until
// the link is used (DecodeAttributes puts them under "LINKATTR"): a long
// page's thousands of links then hold one small block each, not a list of
// decoded lines, until their turn comes.
class TLinkStructure
{
public:
    QString Address;
    TNamedStringLists SubLists;
    QString Origin;

    // Keeps the tag's attribute lines ("name=value", character references
    // not yet decoded), in place of any kept before.
    void KeepAttributes(const QByteArrayList &Lines);
    // The kept lines, their character references decoded, appended to the
    // "LINKATTR" list of SubLists, and let go; nothing when none are kept.
    void DecodeAttributes();
    bool HasKeptAttributes() const { return !FAttributes.isEmpty(); }

private:
    // Each line: its length (4 bytes), then its bytes.
    QByteArray FAttributes;
};
// Link structures, each under its address.
using TLinkStructures = QList<QPair<QString, std::shared_ptr<TLinkStructure>>>;
// Creates the record with that address and origin and adds it under Address.
TLinkStructure *AddLinkStructure(TLinkStructures &List, const QString &Address, const QString &Origin);
