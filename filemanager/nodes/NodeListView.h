#pragma once
// What the node model asks of a bound list view: rows that hold a node as
// their data, detail columns and the selection. The model alone adds and
// removes rows, and a node that is freed takes its rows with it, so a row
// never names a freed node. The package's list control implements it; tests
// use a recording one.

#include <QtCore/QList>
#include <QtCore/QString>

class TSTBaseVNode;
class TSTVirtualNodes;
class TdfsSystemImageList;

// Which image list of a view: the small (normal) images, the large ones of
// the icon view, the state images.
enum class TSTViewImages { Small, Large, State };

class TSTNodeListView
{
public:
    TSTNodeListView() = default;
    // A view that goes before its model unbinds itself, so the model's
    // nodes never reach it when they are freed later.
    virtual ~TSTNodeListView();
    TSTNodeListView(const TSTNodeListView &) = delete;
    TSTNodeListView &operator=(const TSTNodeListView &) = delete;
    virtual void ClearColumns() = 0;
    virtual void AddColumn(const QString &Caption, int Width, bool RightAligned) = 0;
    virtual void Clear() = 0;
    // Appends a row; its index, -1 when none was made.
    virtual int AddRow(const QString &Caption, int Image, TSTBaseVNode *Data) = 0;
    virtual void DeleteRow(int Row) = 0;
    virtual void SetRowText(int Row, int Column, const QString &Text) = 0;
    virtual int RowCount() const = 0;
    virtual TSTBaseVNode *RowData(int Row) const = 0;
    virtual QList<int> SelectedRows() const = 0;
    virtual void SelectRow(int Row, bool Selected) = 0;
    virtual void FocusRow(int Row) = 0;
    // A row's overlay image (−1: none) and state image (0: none).
    virtual void SetRowOverlayState(int Row, int Overlay, int State) {}
    // nil clears the list.
    virtual void SetImageList(TSTViewImages Kind, const TdfsSystemImageList *List) {}
    virtual void BeginUpdate() {}
    virtual void EndUpdate() {}
    // The model this view is now bound to (SetListView); nil when the model
    // goes or binds another view.
    virtual void SetNodes(TSTVirtualNodes *) {}

private:
    friend class TSTVirtualNodes;
    TSTVirtualNodes *m_model = nullptr;
};
