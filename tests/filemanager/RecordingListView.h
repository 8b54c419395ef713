/*
 * Keeps in memory what nodes write to a list view, so that a test can read it back without a real
 * widget. Nodes fill it through the overridden calls, while tests set the selection by caption and
 * then let the node code ask for the selected rows. Rows are addressed by their position in one
 * vector, so deleting a row shifts the numbers of those after it.
 */
#pragma once
// A list view for node tests: it records rows, detail texts, columns and the
// selection.

#include "filemanager/nodes/NodeListView.h"

#include <QtCore/QStringList>

#include <map>
#include <vector>

namespace zb::filemanager::test {

class RecordingListView : public TSTNodeListView
{
public:
    struct Row
    {
        QString caption;
        int image;
        TSTBaseVNode *data;
        // Texts by column number, from 1 up; column 0 is the caption.
        std::map<int, QString> sub;
        bool selected = false;
    };
    std::vector<Row> rows;
    QStringList columns;
    QList<int> widths;

    void ClearColumns() override
    {
        columns.clear();
        widths.clear();
    }
    void AddColumn(const QString &c, int width, bool) override
    {
        columns << c;
        widths << width;
    }
    void Clear() override { rows.clear(); }
    int AddRow(const QString &c, int image, TSTBaseVNode *d) override
    {
        rows.push_back({c, image, d, {}});
        return int(rows.size()) - 1;
    }
    void DeleteRow(int r) override { rows.erase(rows.begin() + r); }
    void SetRowText(int r, int col, const QString &t) override
    {
        if (col == 0)
            rows[size_t(r)].caption = t;
        else
            rows[size_t(r)].sub[col] = t;
    }
    int RowCount() const override { return int(rows.size()); }
    // An invalid row number throws here, through at(), instead of reading past the end.
    TSTBaseVNode *RowData(int r) const override { return rows.at(size_t(r)).data; }
    QList<int> SelectedRows() const override
    {
        QList<int> s;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].selected)
                s << int(i);
        return s;
    }
    void SelectRow(int r, bool on) override { rows.at(size_t(r)).selected = on; }
    void FocusRow(int) override {}

    QStringList captions() const
    {
        QStringList c;
        for (const Row &r : rows)
            c << r.caption;
        return c;
    }
    // Adds to the selection, and marks every row that shares the caption.
    void select(const QString &caption)
    {
        for (Row &r : rows)
            if (r.caption == caption)
                r.selected = true;
    }
    // Replaces the selection: rows not named are deselected, so an empty list clears it.
    void selectOnly(const QStringList &names)
    {
        for (Row &r : rows)
            r.selected = names.contains(r.caption);
    }
};

} // namespace zb::filemanager::test
