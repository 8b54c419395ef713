#pragma once
// The template parser's fuzz body, shared by the libFuzzer target and the
// bounded randomized tests: any template builds a tree or is refused as
// unbalanced, and renders without fault.

#include "shared/Wendrix/TemplParser.h"

#include <QtCore/QByteArray>

#include <cstdint>
#include <cstdlib>

namespace zb::testing {

// Blocks of every kind: a cycle of two rows, a plain block, two members of an
// alternative list and the variable block.
inline void setUpFuzzParser(TTemplateParser &parser)
{
    parser.SetBlocDic(QStringLiteral("HLT_"));
    parser.SetVarBlocName(QStringLiteral("VARBLOC"));
    parser.GetVariableList() = {QStringLiteral("%G%=global"), QStringLiteral("%G=prefix")};
    TBloc *item = parser.GetBlocsList()->Add();
    item->SetName(QStringLiteral("ITEM"));
    item->SetBlocType(btCycle);
    item->SetLocalVariables({QStringLiteral("%X%"), QStringLiteral("%Y%")});
    item->SetCycleVarValues({QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("2"), QStringLiteral("b")});
    TBloc *head = parser.GetBlocsList()->Add();
    head->SetName(QStringLiteral("HEAD"));
    head->SetLocalVariables({QStringLiteral("%T%=title"), QStringLiteral("%X%=head")});
    TAlterList *choice = parser.GetAlterLists()->Add();
    choice->SetName(QStringLiteral("CHOICE"));
    for (const char *name : {"ONE", "TWO"}) {
        TBloc *b = parser.GetBlocsList()->Add();
        b->SetName(QString::fromLatin1(name));
        choice->AddBloc(b);
    }
    parser.SetSelected(QStringLiteral("CHOICE"), QStringLiteral("TWO"));
}

// Cycles multiply the output: inputs with many cycle markers are skipped so
// that one run stays small.
inline bool fuzzTemplateTooCostly(const QByteArray &text)
{
    return text.size() > 16384 || text.toLower().count("item") > 12;
}

inline void fuzzTemplate(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    if (fuzzTemplateTooCostly(text))
        return;
    TTemplateParser parser;
    setUpFuzzParser(parser);
    parser.OnNeedData = [](TTemplateParser *, TBloc *b) {
        if (b->Name() == QLatin1String("HEAD")) // the handler may change what follows
            b->GetLocalVariables().append(QStringLiteral("%N%=more"));
    };
    const int opened = parser.CreateParsTree(text);
    if (opened < 0)
        return;
    QByteArray out;
    parser.CheckForALists(out);
    if (parser.RootNode() != nullptr)
        std::abort(); // the walk empties the tree
}

} // namespace zb::testing
