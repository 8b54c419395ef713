#include "tools/audit/engine/LinkStructure.h"

#include "shared/html/CharRefs.h"

#include <cstdint>
#include <cstring>

TLinkStructure *AddLinkStructure(TLinkStructures &List, const QString &Address, const QString &Origin)
{
    auto link = std::make_shared<TLinkStructure>();
    link->Address = Address;
    link->Origin = Origin;
    List.append({Address, link});
    return link.get();
}

void TLinkStructure::KeepAttributes(const QByteArrayList &Lines)
{
    qsizetype bytes = 0;
    for (const QByteArray &line : Lines)
        bytes += qsizetype(sizeof(std::uint32_t)) + line.size();
    FAttributes.clear();
    FAttributes.reserve(bytes);
    for (const QByteArray &line : Lines) {
        const auto size = std::uint32_t(line.size());
        FAttributes.append(reinterpret_cast<const char *>(&size), sizeof size);
        FAttributes.append(line);
    }
}

void TLinkStructure::DecodeAttributes()
{
    if (FAttributes.isEmpty())
        return;
    QStringList &lines = *GetSubList(SubLists, QStringLiteral("LINKATTR"));
    const char *at = FAttributes.constData();
    const char *end = at + FAttributes.size();
    while (end - at >= qsizetype(sizeof(std::uint32_t))) {
        std::uint32_t size = 0;
        std::memcpy(&size, at, sizeof size);
        at += sizeof size;
        lines.append(DecodeCharacterReferences(QByteArrayView(at, qsizetype(size))));
        at += size;
    }
    FAttributes = QByteArray();
}
