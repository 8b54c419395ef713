/*
 * Builds a report from a template with nested block markers. CreateParsTree cuts the template text
 * into a tree of TBlocList nodes, and render walks that tree in document order, asking OnNeedData
 * about each defined block it reaches, leaving out alternatives that are not selected, repeating
 * cycles row by row and putting variable values into the text. ParsTemplate runs the whole path
 * from template file to report file. The block and alternative collections are matched by name and
 * hold the state that the handler and the walk share. The tree serves a single walk, as render
 * drops it at the end, so it has to be built again before each one.
 */
#include "shared/Wendrix/TemplParser.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QSaveFile>

#include <cstring>
#include <string_view>

using zb::platform::DocFiler;

namespace {

// Control characters count as blanks too. The cast keeps UTF-8 bytes from 0x80 up positive; with a
// signed char they would compare below the space and be trimmed away.
bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view trimLeft(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    return s.substr(i);
}

// Only A to Z change, so the bytes of multi-byte UTF-8 characters stay intact and the result does
// not depend on the locale.
char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Text starts with Name followed by ">", Name compared without regard to
// ASCII letter case.
bool startsWithMarkerName(std::string_view text, std::string_view name)
{
    // The length test comes first, so that the ">" is looked up within the text. Asking for the
    // ">" right after the name keeps "ROW" from matching "ROWS>".
    if (name.empty() || text.size() < name.size() + 1 || text[name.size()] != '>')
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (asciiLower(text[i]) != asciiLower(name[i]))
            return false;
    }
    return true;
}

// Every occurrence of each name, left to right and without overlap, becomes
// its value, one name after the other; a value just inserted is not searched
// for the same name again.
void substitute(std::string &text, const TBlocList::VarPairs &vars, std::string &scratch)
{
    // The order of the pairs matters: a value put in for one name is searched for the names that
    // follow it, so it may itself contain a later variable.
    for (const auto &[name, value] : vars) {
        if (name.empty() || text.size() < name.size())
            continue;
        const char *base = text.data();
        const size_t size = text.size();
        const void *hit = memmem(base, size, name.data(), name.size());
        if (!hit)
            continue;
        // The result is gathered in scratch while base still points into the unchanged text; the
        // swap at the end hands over the result and keeps both buffers for reuse.
        scratch.clear();
        size_t pos = 0;
        while (hit) {
            const size_t at = size_t(static_cast<const char *>(hit) - base);
            scratch.append(base + pos, at - pos);
            scratch.append(value);
            pos = at + name.size();
            hit = memmem(base + pos, size - pos, name.data(), name.size());
        }
        scratch.append(base + pos, size - pos);
        text.swap(scratch);
    }
}

// One shared empty set, so that a node's Vars can be dereferenced without a null test.
const TBlocList::VarSet &emptyVars()
{
    static const TBlocList::VarSet empty = std::make_shared<const TBlocList::VarPairs>();
    return empty;
}

// The name part of a Name=Value line; empty when the line has no "=".
QStringView lineName(const QString &line)
{
    // The first "=" divides the line: "A=B=C" has the name "A" and the value "B=C".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QStringView() : QStringView(line).left(eq);
}

} // namespace

// ---- TBloc ------------------------------------------------------------------------

TBloc::TBloc(TBlocs *Collection) : FCollection(Collection) {}

int TBloc::Index() const
{
    return FCollection ? FCollection->IndexOf(this) : -1;
}

// Blocks may share a name. The first one in the collection, compared without case, then stands for
// all of them, and the block type is read and written there. A block with no name or no collection
// stands for itself.
TBloc *TBloc::BlocRef() const
{
    // Remembered, but taken again once the collection gained or lost items,
    // so that a removed block is never referred to.
    if (FBlocRef && FCollection && FBlocRefGeneration == FCollection->generation())
        return FBlocRef;
    TBloc *ref = const_cast<TBloc *>(this);
    if (FCollection && !FName.isEmpty()) {
        if (TBloc *first = FCollection->FindBloc(FName))
            ref = first;
    }
    FBlocRef = ref;
    FBlocRefGeneration = FCollection ? FCollection->generation() : 0;
    return ref;
}

TBlocType TBloc::GetBlocType() const
{
    return BlocRef()->FBlType;
}

void TBloc::SetBlocType(TBlocType Value)
{
    BlocRef()->FBlType = Value;
}

// A count set explicitly wins. Otherwise the rows follow from the values: two names and six values
// give 3 rows, and a seventh value, being an incomplete row, adds none. Without names the answer
// is -1, which also avoids a division by zero.
int TBloc::GetIterCount() const
{
    if (FIterCount >= 0)
        return FIterCount;
    if (FLocalVariables.isEmpty())
        return -1;
    return int(FCycleVarValues.size() / FLocalVariables.size());
}

// With an FIterCount of 3 the number runs 0, 1, 2 and then returns to 0. Only the explicit count
// is compared here, not the one GetIterCount derives from the values.
void TBloc::IncIterNumb()
{
    if (FIterCount == FIterNum + 1)
        FIterNum = 0;
    else
        ++FIterNum;
}

// The first list that has the name decides, so a block entered in two lists obeys the earlier one.
// Null means that the block is no alternative and render writes it unconditionally.
TAlterList *TBloc::GetAlterList() const
{
    TTemplateParser *parser = FCollection ? FCollection->GetOwner() : nullptr;
    if (!parser)
        return nullptr;
    TAlterLists *lists = parser->GetAlterLists();
    for (int i = 0; i < lists->Count(); ++i) {
        TAlterList *list = lists->at(i);
        if (list->BlocByName(FName))
            return list;
    }
    return nullptr;
}

// The name is left out, since TBlocs::AssignValues pairs blocks by it. The type goes straight into
// this block's own field, not to the first block of the name as SetBlocType does.
void TBloc::Assign(const TBloc &Source)
{
    if (&Source == this)
        return;
    FBlType = Source.FBlType;
    FLocalVariables = Source.FLocalVariables;
    FCycleVarValues = Source.FCycleVarValues;
    FIterCount = Source.FIterCount;
}

void TBloc::defineProperties(DocFiler &Filer)
{
    static const QStringList types = {QStringLiteral("btUnknown"), QStringLiteral("btHelpText"),
                                      QStringLiteral("btCycle")};
    // A number outside btUnknown to btCycle is taken as btUnknown, so a stored document cannot
    // bring in an invalid type.
    Filer.identifierProperty(
        "BlType", types, [this] { return int(GetBlocType()); },
        [this](int v) { SetBlocType(v >= btUnknown && v <= btCycle ? TBlocType(v) : btUnknown); });
    Filer.property("Name", FName);
    Filer.property("LocalVariables", FLocalVariables);
    Filer.property("CycleVarValues", FCycleVarValues);
}

// The first match wins, so a later block of the same name is not reachable through this lookup.
// Null when there is none.
TBloc *TBlocs::FindBloc(const QString &Name) const
{
    for (const auto &bloc : m_items) {
        if (bloc->Name().compare(Name, Qt::CaseInsensitive) == 0)
            return bloc.get();
    }
    return nullptr;
}

// Merges by name: blocks that exist only in Source are not added, and blocks that exist only here
// keep their values. If Source has a name twice, both go to the same target and the later one
// remains.
void TBlocs::AssignValues(const TBlocs &Source)
{
    if (&Source == this)
        return;
    for (int i = 0; i < Source.Count(); ++i) {
        const TBloc *from = Source.at(i);
        if (TBloc *to = FindBloc(from->Name()))
            to->Assign(*from);
    }
}

// ---- TAlterList -------------------------------------------------------------------

TAlterList::TAlterList(TAlterLists *Collection) : FCollection(Collection) {}

int TAlterList::Index() const
{
    return FCollection ? FCollection->IndexOf(this) : -1;
}

// The new text is stored first because BlocByName looks for members in it. If the first line names
// no existing block, the earlier selection stays as it was.
void TAlterList::SetAlterListText(const QStringList &Value)
{
    FAlterListText = Value;
    if (!FAlterListText.isEmpty() && !FAlterListText.first().isEmpty()
        && BlocByName(FAlterListText.first()))
        FSelectedBloc = FAlterListText.first();
}

// Adding a member again changes nothing and answers its present index, so callers may add without
// checking. A null block gives -1.
int TAlterList::AddBloc(TBloc *Bloc)
{
    if (!Bloc)
        return -1;
    const int found = SearchForBloc(Bloc);
    if (found >= 0)
        return found;
    FAlterListText.append(Bloc->Name());
    return int(FAlterListText.size()) - 1;
}

void TAlterList::InsertBloc(int Index, TBloc *Bloc)
{
    if (!Bloc || SearchForBloc(Bloc) >= 0)
        return;
    // An index out of range is moved to the nearest end of the list instead of failing.
    FAlterListText.insert(qBound(0, Index, int(FAlterListText.size())), Bloc->Name());
}

void TAlterList::DeleteBloc(TBloc *Bloc)
{
    if (!Bloc)
        return;
    const int found = SearchForBloc(Bloc);
    if (found >= 0)
        FAlterListText.removeAt(found);
}

// Names are compared with case here, unlike in FindBloc, and the last equal line is the one found.
// Gives -1 for null or for no member.
int TAlterList::SearchForBloc(TBloc *Bloc) const
{
    return Bloc ? int(FAlterListText.lastIndexOf(Bloc->Name())) : -1;
}

// Membership needs the exact case, but the block itself is then looked up without case. A member
// whose block does not exist in the parser gives null.
TBloc *TAlterList::BlocByName(const QString &Name) const
{
    // A whole line must be the name: a block whose name is only part of a
    // member's name ("ROW" in "ROWS") is not a member.
    if (Name.isEmpty() || !FAlterListText.contains(Name, Qt::CaseSensitive))
        return nullptr;
    TTemplateParser *parser = FCollection ? FCollection->GetOwner() : nullptr;
    return parser ? parser->GetBlocsList()->FindBloc(Name) : nullptr;
}

void TAlterList::SetSelectedBloc(TBloc *Bloc)
{
    if (!Bloc)
        return;
    if (SearchForBloc(Bloc) >= 0)
        FSelectedBloc = Bloc->Name();
    else
        InsertBloc(0, Bloc);
}

// Resolves lists that share a name in the way TBloc::BlocRef does for blocks: the first of the
// name stands for all, and the remembered pointer holds only until the collection's generation
// changes.
TAlterList *TAlterList::AlterListRef() const
{
    if (FRef && FCollection && FRefGeneration == FCollection->generation())
        return FRef;
    TAlterList *ref = const_cast<TAlterList *>(this);
    if (FCollection && !FName.isEmpty()) {
        if (TAlterList *first = FCollection->FindAlterList(FName))
            ref = first;
    }
    FRef = ref;
    FRefGeneration = FCollection ? FCollection->generation() : 0;
    return ref;
}

void TAlterList::defineProperties(DocFiler &Filer)
{
    Filer.property("Name", FName);
    Filer.property("AlterListText", FAlterListText);
    Filer.property("SelectedBloc", FSelectedBloc);
}

TAlterList *TAlterLists::FindAlterList(const QString &Name) const
{
    for (const auto &list : m_items) {
        if (list->Name().compare(Name, Qt::CaseInsensitive) == 0)
            return list.get();
    }
    return nullptr;
}

void TAlterLists::SetItem(int Index, const TAlterList &Value)
{
    TAlterList *to = GetItem(Index);
    if (to == &Value)
        return;
    // The lines are written in place, not through SetAlterListText, which could select the first
    // line; the selection is copied on its own afterwards. The target keeps its name.
    to->GetAlterListText() = Value.AlterListText();
    to->SetSelectedBlocName(Value.SelectedBloc());
}

// Pairs lists by name, as TBlocs::AssignValues does: a list without a counterpart here is passed
// over, none is added.
void TAlterLists::AssignValues(const TAlterLists &Source)
{
    if (&Source == this)
        return;
    for (int i = 0; i < Source.Count(); ++i) {
        TAlterList *from = Source.at(i);
        if (TAlterList *to = FindAlterList(from->Name())) {
            to->GetAlterListText() = from->AlterListText();
            to->SetSelectedBlocName(from->SelectedBloc());
        }
    }
}

// ---- TBlocList ---------------------------------------------------------------------

TBlocList::TBlocList(TBlocList *Owner, int OwnerIndex)
    : Vars(emptyVars()), FOwner(Owner), FOwnerIndex(OwnerIndex)
{
}

TBlocList::~TBlocList()
{
    FreeObj();
}

void TBlocList::FreeObj()
{
    // A template may nest blocks very deeply: free the nodes from a work
    // list instead of recursing through destructors.
    std::vector<std::unique_ptr<TBlocList>> pending;
    for (Entry &e : Entries) {
        if (e.Nested)
            pending.push_back(std::move(e.Nested));
    }
    // The nested nodes have moved to the work list by now, so clearing the entries destroys no
    // subtree.
    Entries.clear();
    while (!pending.empty()) {
        std::unique_ptr<TBlocList> node = std::move(pending.back());
        pending.pop_back();
        for (Entry &e : node->Entries) {
            if (e.Nested)
                pending.push_back(std::move(e.Nested));
        }
        // Emptied before the node goes out of scope, so its destructor, which calls FreeObj again,
        // finds nothing left to descend into.
        node->Entries.clear();
    }
}

QStringList TBlocList::GetVarList() const
{
    QStringList lines;
    for (const auto &[name, value] : *Vars)
        lines.append(QString::fromStdString(name) + QLatin1Char('=') + QString::fromStdString(value));
    return lines;
}

void TBlocList::SetVarList(const QStringList &Value)
{
    Vars = compile(Value);
}

// Copies the row position and shares the variable set, which is constant once compiled. The
// entries, and with them the subtree, are not copied.
void TBlocList::Assign(const TBlocList &Source)
{
    IterIndex = Source.IterIndex;
    LastIter = Source.LastIter;
    Vars = Source.Vars;
}

// The lines "A=1" and "a=2" become the pairs A to 1 and a to 1: both spellings are replaced in the
// text, both with the first value. Lines without "=" or without a name are dropped.
TBlocList::VarSet TBlocList::compile(const QStringList &Lines)
{
    if (Lines.isEmpty())
        return emptyVars();
    // Each line's name is replaced (with case) by the value of the first line
    // of that name, names compared without case as in a Name=Value list.
    QHash<QString, QStringView> first;
    for (const QString &line : Lines) {
        const QStringView name = lineName(line);
        if (name.isEmpty())
            continue;
        const QString key = name.toString().toCaseFolded();
        // The view points into Lines, which outlives the table; the extra 1 steps over the "=".
        if (!first.contains(key))
            first.insert(key, QStringView(line).mid(name.size() + 1));
    }
    auto pairs = std::make_shared<VarPairs>();
    pairs->reserve(size_t(Lines.size()));
    // A second pass over the lines, not over the hash, keeps the order of the list, on which
    // substitute depends.
    for (const QString &line : Lines) {
        const QStringView name = lineName(line);
        if (!name.isEmpty())
            pairs->emplace_back(name.toString().toStdString(),
                                first.value(name.toString().toCaseFolded()).toString().toStdString());
    }
    return pairs;
}

// ---- TTemplateParser ---------------------------------------------------------------------

TTemplateParser::TTemplateParser()
    : FBlocs(std::make_unique<TBlocs>(this)), FAlterLists(std::make_unique<TAlterLists>(this))
{
}

TTemplateParser::~TTemplateParser() = default;

void TTemplateParser::defineProperties(DocFiler &Filer)
{
    TDocStre::defineProperties(Filer);
    Filer.property("TemplFileName", FTemplFileName);
    Filer.property("OutFileName", FOutFileName);
    Filer.property("BlocDic", FBlocDic);
    Filer.property("VariableList", FVariableList);
    Filer.collection("Blocs", *FBlocs);
    Filer.collection("AlterLists", *FAlterLists);
    Filer.property("VarBlocName", FVarBlocName);
}

bool TTemplateParser::LoadFromFile(const QString &FileName)
{
    FRoot.clear();
    FRepStream = QStringLiteral("Parser");
    return LoadFromDocFile(FileName);
}

// Text starts right after the marker prefix, as in "ROW>...". With several matches the first block
// in collection order is taken.
TBloc *TTemplateParser::DefineBloc(QByteArrayView Text) const
{
    const std::string_view text(Text.data(), size_t(Text.size()));
    for (int i = 0; i < FBlocs->Count(); ++i) {
        TBloc *bloc = FBlocs->at(i);
        if (startsWithMarkerName(text, bloc->Name().toStdString()))
            return bloc;
    }
    return nullptr;
}

bool TTemplateParser::DefineVarBloc(QByteArrayView Text) const
{
    return startsWithMarkerName(std::string_view(Text.data(), size_t(Text.size())),
                                FVarBlocName.toStdString());
}

// Gives the block's own list for changing in place, so the pointer is good only as long as the
// block exists. Null for an unknown name.
QStringList *TTemplateParser::GetBlocLocVarList(const QString &BlocName) const
{
    TBloc *bloc = FBlocs->FindBloc(BlocName);
    return bloc ? &bloc->GetLocalVariables() : nullptr;
}

QStringList *TTemplateParser::GetBlocCyVarList(const QString &BlocName) const
{
    TBloc *bloc = FBlocs->FindBloc(BlocName);
    return bloc ? &bloc->GetCycleVarValues() : nullptr;
}

bool TTemplateParser::SetSelected(const QString &AlterListName, const QString &BlocName)
{
    TAlterList *list = FAlterLists->FindAlterList(AlterListName);
    TBloc *bloc = FBlocs->FindBloc(BlocName);
    if (!list || !bloc)
        return false;
    list->SetSelectedBloc(bloc);
    return true;
}

// Answers the number of blocks opened, or -1 when the markers do not balance. Only depth is
// checked: a closing marker of a known name closes the innermost open block, whichever name it
// carries.
int TTemplateParser::CreateParsTree(const QByteArray &Text)
{
    FRootNode = std::make_unique<TBlocList>();
    TBlocList *current = FRootNode.get();
    int depth = 0;
    int opened = 0;
    const std::string_view text(Text.constData(), size_t(Text.size()));
    size_t pos = 0; // the remaining text starts here
    // Empty pieces make no entry, so adjacent markers leave nothing between them.
    const auto addText = [&](size_t from, size_t to) {
        if (to > from)
            current->Entries.push_back({std::string(text.substr(from, to - from)), {}, nullptr});
    };

    const std::string dic = FBlocDic.toStdString();
    // With an empty prefix the search would match at every position; the whole text then becomes a
    // single entry instead.
    if (!dic.empty()) {
        std::vector<std::string> names; // the defined names, in collection order
        names.reserve(size_t(FBlocs->Count()));
        for (int i = 0; i < FBlocs->Count(); ++i)
            names.push_back(FBlocs->at(i)->Name().toStdString());
        const std::string varName = FVarBlocName.toStdString();

        for (;;) {
            const size_t at = text.find(dic, pos);
            if (at == std::string_view::npos)
                break;
            const bool opening = at > pos && text[at - 1] == '<';
            if (opening)
                addText(pos, at - 1);
            else // "</": the two characters before the prefix go
                addText(pos, at - pos >= 2 ? at - 2 : pos);
            // The prefix is passed over before the name is known. With no block FOO defined,
            // "<HLT_FOO>x" therefore leaves "FOO>x" in the text.
            pos = at + dic.size();

            const std::string_view rest = text.substr(pos);
            QString name;
            size_t consumed = 0;
            // A consumed of 0 marks "no match", which is unambiguous because a match takes at
            // least one character of name and the ">".
            for (size_t i = 0; i < names.size(); ++i) {
                if (startsWithMarkerName(rest, names[i])) {
                    name = FBlocs->at(int(i))->Name();
                    consumed = names[i].size() + 1;
                    break;
                }
            }
            if (consumed == 0 && startsWithMarkerName(rest, varName)) {
                name = FVarBlocName;
                consumed = varName.size() + 1;
            }
            if (consumed == 0)
                continue; // an unknown name stays in the text with its ">"
            pos += consumed;

            if (opening) {
                // Line breaks and indentation after an opening marker belong to the template's
                // layout: the content of "<HLT_ROW>", a line break and "<tr>" begins at "<tr>".
                while (pos < text.size() && isBlank(text[pos]))
                    ++pos;
                // Taken before the entry is added, so it is the entry's own position in the
                // parent; render uses it to find the way back. The node is held by pointer and
                // stays in place while Entries grows.
                const int index = int(current->Entries.size());
                current->Entries.push_back({{}, name, std::make_unique<TBlocList>(current, index)});
                current = current->Entries.back().Nested.get();
                ++depth;
                ++opened;
            } else {
                if (depth == 0)
                    return -1; // a closing marker with no open block
                current = current->GetOwner();
                --depth;
            }
        }
    }
    // A block still open at the end makes the tree unusable, and ParsTemplate then writes the
    // template text as it is.
    if (depth != 0)
        return -1;
    addText(pos, text.size());
    return opened;
}

// Reads one variable per line, the name up to the first space and the value to the line end:
// "%Color% dark blue" becomes "%Color%=dark blue". The results go into FVariableList and stay
// there after the parse. A line with an empty value defines nothing.
void TTemplateParser::defineVariables(std::string_view Text)
{
    for (;;) {
        Text = trimLeft(Text);
        const size_t blank = Text.find(' ');
        if (blank == std::string_view::npos)
            return;
        const std::string_view name = Text.substr(0, blank);
        const std::string_view rest = Text.substr(blank + 1);
        const size_t lineEnd = rest.find('\n');
        if (lineEnd == std::string_view::npos)
            return; // a last line without a line break ends the definitions
        std::string_view value = rest.substr(0, lineEnd);
        if (!value.empty() && value.back() == '\r')
            value.remove_suffix(1);
        Text = rest.substr(lineEnd + 1);
        if (name.empty() || value.empty())
            continue;

        const QString n = QString::fromUtf8(name.data(), qsizetype(name.size()));
        const QString v = QString::fromUtf8(value.data(), qsizetype(value.size()));
        bool replaced = false;
        for (QString &line : FVariableList) {
            const QStringView lineN = lineName(line);
            if (!lineN.isNull() && lineN.compare(n, Qt::CaseInsensitive) == 0) {
                // A line such as "A=" counts as not set. The new line then goes to the front of
                // the list, where compile takes it as the first value of that name, for the old
                // line's spelling too.
                if (line.size() > lineN.size() + 1) { // an existing, non-empty value
                    line = n + QLatin1Char('=') + v;
                    replaced = true;
                }
                break;
            }
        }
        if (!replaced)
            FVariableList.prepend(n + QLatin1Char('=') + v);
    }
}

// Walks the tree with a node and an index instead of recursion, so deep nesting costs no stack.
// Without a tree it writes nothing.
void TTemplateParser::render(std::string &Out)
{
    TBlocList *root = FRootNode.get();
    if (!root)
        return;
    // Compiled once for the whole walk: changes the handler or a variable block makes to
    // FVariableList do not reach this set.
    root->Vars = TBlocList::compile(FVariableList);
    TBlocList::VarSet saved = emptyVars();
    TBlocList *current = root;
    size_t index = 0;
    std::string work;
    std::string scratch;

    for (;;) {
        if (index < current->Entries.size()) {
            TBlocList::Entry &entry = current->Entries[index];
            if (!entry.Nested) {
                // Leading blanks of every text piece are dropped, also those after a closing
                // marker; trailing blanks stay.
                const std::string_view text = trimLeft(entry.Text);
                if (current->VarBloc) {
                    defineVariables(text);
                } else {
                    work.assign(text);
                    // saved is the set that was current when a block was last entered. In a
                    // block's text ahead of any nested block that is the parent's, so the parent's
                    // value wins over the block's own for the same name. Then come the sets from
                    // this node outward to the global variables, so an inner value may contain the
                    // name of an outer variable.
                    substitute(work, *saved, scratch);
                    for (const TBlocList *node = current; node; node = node->GetOwner())
                        substitute(work, *node->Vars, scratch);
                    Out.append(work);
                }
                ++index;
                continue;
            }

            TBlocList *node = entry.Nested.get();
            // The variable block is entered without asking the handler and without rows; its text
            // is read as definitions and not written.
            if (entry.BlocName.compare(FVarBlocName, Qt::CaseInsensitive) == 0) {
                node->VarBloc = true;
                current = node;
                index = 0;
                continue;
            }
            // The handler may change the blocks: look the block up again after it.
            TBloc *bloc = FBlocs->FindBloc(entry.BlocName);
            if (bloc && OnNeedData) {
                // Called before every row of a cycle, not once per cycle, because each row comes
                // back to this entry. It also runs before the selection is tested, so the handler
                // can still choose the alternative, and it is called for blocks that are then left
                // out.
                OnNeedData(this, bloc);
                bloc = FBlocs->FindBloc(entry.BlocName);
            }
            if (!bloc) { // removed by the handler: nothing to write
                ++index;
                continue;
            }
            const bool cycle = bloc->GetBlocType() == btCycle;
            if (cycle) {
                // Worked out anew for each row, so the handler may add rows while the cycle runs.
                node->LastIter = bloc->GetIterCount() - 1;
                bloc->IncIterNumb();
            }
            if (TAlterList *list = bloc->GetAlterList(); list && list->GetSelectedBloc() != bloc) {
                ++index;
                continue;
            }
            saved = current->Vars;
            // A cycle's local variables are bare names with their values in CycleVarValues; those
            // of other blocks are Name=Value lines. With no rows the set stays empty, and the body
            // still passes once, since the end of the cycle is tested after it.
            if (cycle) {
                auto pairs = std::make_shared<TBlocList::VarPairs>();
                const QStringList &names = bloc->GetLocalVariables();
                const QStringList &values = bloc->GetCycleVarValues();
                const int row = node->IterIndex;
                if (row >= 0 && row < bloc->GetIterCount()) {
                    pairs->reserve(size_t(names.size()));
                    // Values lie row after row: with two names, row 1 takes values 2 and 3. The
                    // position is computed in 64 bits so that a large explicit count cannot
                    // overflow it.
                    for (qsizetype k = 0; k < names.size(); ++k) {
                        // An explicit count may pass the rows given: missing values are empty.
                        const qint64 line = k + qint64(names.size()) * row;
                        pairs->emplace_back(names[k].toStdString(),
                                            line < values.size() ? values[line].toStdString() : std::string());
                    }
                }
                node->Vars = std::move(pairs);
            } else {
                node->Vars = TBlocList::compile(bloc->GetLocalVariables());
            }
            current = node;
            index = 0;
            continue;
        }

        if (current == root)
            break;
        // The end of a block's node: its next row, or on after the block.
        TBlocList *owner = current->GetOwner();
        const size_t at = size_t(current->GetOwnerIndex());
        // With three rows LastIter is 2, and IterIndex runs 0, 1, 2. Going back to the block's own
        // entry fetches the next row's values.
        if (current->IterIndex < current->LastIter) {
            ++current->IterIndex;
            index = at;
        } else {
            // Back to the first row, so that a cycle inside another cycle starts afresh in the
            // outer one's next row.
            current->IterIndex = 0;
            index = at + 1;
        }
        current = owner;
    }
    FRootNode.reset();
}

// Replaces Text with the rendered tree; what Text held before is not read. CreateParsTree has to
// come first, otherwise the result is empty.
void TTemplateParser::CheckForALists(QByteArray &Text)
{
    std::string out;
    render(out);
    Text = QByteArray(out.data(), qsizetype(out.size()));
}

// Answers the number of top-level entries, texts and blocks together, or -1 for unbalanced
// markers, when the report is still written. Missing file names and failures to read or write are
// thrown as exceptions.
int TTemplateParser::ParsTemplate()
{
    if (FVarBlocName.isEmpty())
        FVarBlocName = QStringLiteral("VARBLOC");
    int result = -1;
    if (FTemplFileName.isEmpty())
        throw std::runtime_error("Template file name not specifide !");
    if (FOutFileName.isEmpty())
        throw std::runtime_error("Report output file name not specifide !");

    QFile templateFile(FTemplFileName);
    QByteArray templateText;
    if (templateFile.open(QIODevice::ReadOnly))
        templateText = templateFile.readAll();
    // readAll has no way to report an error, so the file's state is checked here; a read that
    // breaks off midway is refused like a file that does not open.
    if (!templateFile.isOpen() || templateFile.error() != QFileDevice::NoError)
        throw ELoadTemplateException(
            QStringLiteral("Can't load the Template file '%1' !").arg(FTemplFileName).toStdString());
    templateFile.close();

    std::string out;
    FRootNode.reset();
    if (CreateParsTree(templateText) >= 0) {
        // Has to be counted before render, which drops the tree.
        result = int(FRootNode->Entries.size());
        out.reserve(size_t(templateText.size()) * 2);
        render(out);
        std::string scratch;
        // A second pass with the list as it is now: variables that a variable block or the handler
        // added during the walk reach the text here, including text written before their
        // definition.
        substitute(out, *TBlocList::compile(FVariableList), scratch);
    } else {
        out.assign(templateText.constData(), size_t(templateText.size()));
    }
    FRootNode.reset();

    // QSaveFile replaces the target only on commit, which is reached only after a complete write,
    // so a failure leaves an earlier report of that name untouched.
    QSaveFile report(FOutFileName);
    if (!report.open(QIODevice::WriteOnly)
        || report.write(out.data(), qint64(out.size())) != qint64(out.size()) || !report.commit()) {
        throw std::runtime_error(QStringLiteral("Cannot create file \"%1\". %2")
                                     .arg(FOutFileName, report.errorString())
                                     .toStdString());
    }
    return result;
}
