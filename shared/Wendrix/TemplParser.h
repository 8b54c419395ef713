#pragma once
// The report template language. A template is text with block markers
// "<" + BlocDic + name + ">" ... "</" + BlocDic + name + ">" around defined
// blocks; TTemplateParser turns it into the report file:
// - a cycle block (btCycle) repeats once per row of its cycle values;
// - a block named in an alternative list is written only when it is that
//   list's selected block;
// - the block named VarBlocName ("VARBLOC") holds variable definitions, one
//   "name value" per line, that join the global variables;
// - variables (Name=Value lines; names are literal text such as "%X%") are
//   substituted in each text chunk, then the global ones over the whole
//   output.
// OnNeedData fires each time the walk reaches a block, before its repetition
// number advances, so a tool can fill the block's values row by row.
//
// The template is read as bytes and written back as bytes; names and values
// are inserted as UTF-8. Block names in markers compare without regard to
// ASCII letter case.

#include "platform/docfile/DocFiler.h"
#include "shared/Wendrix/ItemCollection.h"
#include "shared/Wendrix/DocStre.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class TTemplateParser;
class TBlocs;
class TAlterList;
class TAlterLists;

// The template file could not be read.
class ELoadTemplateException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum TBlocType { btUnknown = 0, btHelpText = 1, btCycle = 2 };

class TBloc : public zb::platform::DocPersistent
{
public:
    explicit TBloc(TBlocs *Collection);

    TBlocs *Collection() const { return FCollection; }
    int Index() const;

    // The type is kept by BlocRef(): every block of one name shares it.
    TBlocType GetBlocType() const;
    void SetBlocType(TBlocType Value);
    TBlocType BlType() const { return GetBlocType(); }
    void SetBlType(TBlocType Value) { SetBlocType(Value); }
    const QString &Name() const { return FName; }
    void SetName(const QString &Value) { FName = Value; }
    // Name=Value lines; for a cycle, one variable name per line.
    QStringList &GetLocalVariables() { return FLocalVariables; }
    void SetLocalVariables(const QStringList &Value) { FLocalVariables = Value; }
    QStringList &LocalVariables() { return FLocalVariables; }
    // A cycle's values row by row: variable k of row t is line
    // k + (number of variables) * t.
    QStringList &GetCycleVarValues() { return FCycleVarValues; }
    void SetCycleVarValues(const QStringList &Value) { FCycleVarValues = Value; }
    QStringList &CycleVarValues() { return FCycleVarValues; }
    int IterNum() const { return FIterNum; }

    // The explicit count when set (0 or more); else -1 without variables,
    // else the number of whole rows of values.
    int GetIterCount() const;
    // Not stored; -1 returns to counting rows.
    void SetIterCount(int Value) { FIterCount = Value; }
    // The first block of the collection with this name (without regard to
    // case), or this block when it has no collection or no name.
    TBloc *BlocRef() const;
    // IterNum + 1, back to 0 after the explicit count's last row.
    void IncIterNumb();
    // The first alternative list that names this block; nullptr when none.
    TAlterList *GetAlterList() const;
    void Assign(const TBloc &Source);

    QString docClassName() const override { return QStringLiteral("TBloc"); }
    void defineProperties(zb::platform::DocFiler &Filer) override;

private:
    TBlocs *FCollection;
    TBlocType FBlType = btUnknown;
    QString FName;
    QStringList FLocalVariables;
    QStringList FCycleVarValues;
    int FIterNum = 0;
    int FIterCount = -1;
    mutable TBloc *FBlocRef = nullptr;
    mutable quint64 FBlocRefGeneration = 0;
};

class TBlocs : public zb::wendrix::ItemCollection<TBlocs, TBloc>
{
public:
    explicit TBlocs(TTemplateParser *Owner) : FOwner(Owner) {}

    TBloc *Add() { return append(); }
    // First block named Name without regard to case; nullptr when none.
    TBloc *FindBloc(const QString &Name) const;
    // The BlocRef() of the item at Index.
    TBloc *GetItem(int Index) const { return at(Index)->BlocRef(); }
    void SetItem(int Index, const TBloc &Value) { GetItem(Index)->Assign(Value); }
    // Copies each source block into the block of the same name here; adds none.
    void AssignValues(const TBlocs &Source);
    TTemplateParser *GetOwner() const { return FOwner; }

private:
    TTemplateParser *FOwner;
};

class TAlterList : public zb::platform::DocPersistent
{
public:
    explicit TAlterList(TAlterLists *Collection);

    TAlterLists *Collection() const { return FCollection; }
    int Index() const;

    const QString &Name() const { return FName; }
    void SetName(const QString &Value) { FName = Value; }
    // One block name per line.
    QStringList &GetAlterListText() { return FAlterListText; }
    QStringList &AlterListText() { return FAlterListText; }
    const QStringList &AlterListText() const { return FAlterListText; }
    // Copies the lines; a first line naming a block of the list becomes the
    // selection.
    void SetAlterListText(const QStringList &Value);
    const QString &SelectedBloc() const { return FSelectedBloc; }
    void SetSelectedBlocName(const QString &Value) { FSelectedBloc = Value; }

    // Appends the block's name unless present; its index (-1 for nullptr).
    int AddBloc(TBloc *Bloc);
    // Inserts the block's name at Index unless present.
    void InsertBloc(int Index, TBloc *Bloc);
    void DeleteBloc(TBloc *Bloc);
    // The last line equal to the block's name (with case); -1 when none.
    int SearchForBloc(TBloc *Bloc) const;
    // The parser's block of that name when a line of the list is the name
    // (with case); nullptr otherwise.
    TBloc *BlocByName(const QString &Name) const;
    TBloc *GetSelectedBloc() const { return BlocByName(FSelectedBloc); }
    // A block of the list becomes the selection; any other block is put at
    // the top of the list and the selection stays.
    void SetSelectedBloc(TBloc *Bloc);
    TAlterList *AlterListRef() const;

    QString docClassName() const override { return QStringLiteral("TAlterList"); }
    void defineProperties(zb::platform::DocFiler &Filer) override;

private:
    TAlterLists *FCollection;
    QString FName;
    QStringList FAlterListText;
    QString FSelectedBloc;
    mutable TAlterList *FRef = nullptr;
    mutable quint64 FRefGeneration = 0;
};

class TAlterLists : public zb::wendrix::ItemCollection<TAlterLists, TAlterList>
{
public:
    explicit TAlterLists(TTemplateParser *Owner) : FOwner(Owner) {}

    TAlterList *Add() { return append(); }
    TAlterList *FindAlterList(const QString &Name) const;
    TAlterList *GetItem(int Index) const { return at(Index)->AlterListRef(); }
    void SetItem(int Index, const TAlterList &Value);
    void AssignValues(const TAlterLists &Source);
    TTemplateParser *GetOwner() const { return FOwner; }

private:
    TTemplateParser *FOwner;
};

// A node of the parse tree: text chunks and blocks in template order, with
// the variables and the repetition state of the block it belongs to.
class TBlocList
{
public:
    // Compiled Name=Value lines: UTF-8 name and the value of the first line
    // of that name (compared without case), in line order.
    using VarPairs = std::vector<std::pair<std::string, std::string>>;
    using VarSet = std::shared_ptr<const VarPairs>;

    struct Entry
    {
        std::string Text;                 // a text chunk, when Nested is null
        QString BlocName;                 // a block entry's name
        std::unique_ptr<TBlocList> Nested;
    };

    explicit TBlocList(TBlocList *Owner = nullptr, int OwnerIndex = -1);
    ~TBlocList(); // frees deep trees without recursion
    TBlocList(const TBlocList &) = delete;
    TBlocList &operator=(const TBlocList &) = delete;

    QStringList GetVarList() const;
    void SetVarList(const QStringList &Value);
    TBlocList *GetOwner() const { return FOwner; }
    // Index of the enclosing node's entry that holds this node; -1 for the root.
    int GetOwnerIndex() const { return FOwnerIndex; }
    void Clear() { FreeObj(); }
    void FreeObj();
    // Copies the iteration fields and the variables.
    void Assign(const TBlocList &Source);

    static VarSet compile(const QStringList &Lines);

    std::vector<Entry> Entries;
    VarSet Vars;
    int IterIndex = 0;
    int LastIter = 0;
    bool VarBloc = false; // the variable-definition block's node

private:
    TBlocList *FOwner;
    int FOwnerIndex;
};

using TOnNeedDataEvent = std::function<void(TTemplateParser *Sender, TBloc *ABloc)>;

class TTemplateParser : public TDocStre
{
public:
    TTemplateParser();
    ~TTemplateParser() override;

    const QString &TemplFileName() const { return FTemplFileName; }
    void SetTemplFileName(const QString &Value) { FTemplFileName = Value; }
    const QString &OutFileName() const { return FOutFileName; }
    void SetOutFileName(const QString &Value) { FOutFileName = Value; }
    // The prefix that marks block names ("HLT_"); empty: no blocks.
    const QString &BlocDic() const { return FBlocDic; }
    void SetBlocDic(const QString &Value) { FBlocDic = Value; }
    const QString &VarBlocName() const { return FVarBlocName; }
    void SetVarBlocName(const QString &Value) { FVarBlocName = Value; }
    TOnNeedDataEvent OnNeedData;

    QStringList &GetVariableList() { return FVariableList; }
    void SetVariableList(const QStringList &Value) { FVariableList = Value; }
    TBlocs *GetBlocsList() const { return FBlocs.get(); }
    void SetBlocsList(const TBlocs &Value) { FBlocs->AssignValues(Value); }
    TAlterLists *GetAlterLists() const { return FAlterLists.get(); }
    void SetAlterLists(const TAlterLists &Value) { FAlterLists->AssignValues(Value); }
    // The parse tree while a template is being rendered; nullptr between runs.
    TBlocList *RootNode() const { return FRootNode.get(); }

    // Renders TemplFileName into OutFileName. Answers the number of
    // top-level chunks, or -1 when the markers do not balance (the template
    // is then copied unchanged). Throws std::runtime_error for a missing
    // file name or a report file that cannot be written, and
    // ELoadTemplateException for an unreadable template.
    int ParsTemplate();
    // Builds the parse tree; the number of blocks opened, or -1.
    int CreateParsTree(const QByteArray &Text);
    // Renders the parse tree into Text and empties the tree.
    void CheckForALists(QByteArray &Text);
    // Loads a report definition (stream "Parser").
    bool LoadFromFile(const QString &FileName);

    // The defined block whose name and ">" start Text; nullptr when none.
    TBloc *DefineBloc(QByteArrayView Text) const;
    bool DefineVarBloc(QByteArrayView Text) const;
    QStringList *GetBlocLocVarList(const QString &BlocName) const;
    QStringList *GetBlocCyVarList(const QString &BlocName) const;
    bool SetSelected(const QString &AlterListName, const QString &BlocName);

    QString docClassName() const override { return QStringLiteral("TTemplateParser"); }
    void defineProperties(zb::platform::DocFiler &Filer) override;

private:
    void render(std::string &Out);
    void defineVariables(std::string_view Text);

    QString FTemplFileName;
    QString FOutFileName;
    QString FBlocDic;
    QStringList FVariableList;
    std::unique_ptr<TBlocs> FBlocs;
    std::unique_ptr<TAlterLists> FAlterLists;
    QString FVarBlocName;
    std::unique_ptr<TBlocList> FRootNode;
};
