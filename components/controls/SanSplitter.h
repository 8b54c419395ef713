#pragma once
// TSanSplitter: the suite's splitter bar, one control for every window that
// splits panes (the file-manager package, the audit window): the dotted face
// with its centred grip (SanSplitterFace.h), hover highlighting (HotTrack)
// and a ContinueSplitter that moves along with it. Qt's splitter does the
// dragging and resizing; each bar is a handle of it.
//
// The grip is copied over the dots while HotTrack is on, the mouse is not
// over the bar and the bar does not lead its continue splitter; otherwise
// it is ANDed with them (the dots show through).
//
// Continue splitter: a press on a bar of a splitter that has one (and is not
// itself driven) leads it: the continue splitter's bar of the same index
// gets the same press, moves and release, shifted by the distance between
// the two bars, so both move by the same amount. A driven splitter passes
// nothing on, so two splitters may name each other.

#include <QtCore/QPointer>
#include <QtWidgets/QSplitter>

#include <functional>

class QPainter;

namespace zb::controls {

class TSanSplitterHandle;

class TSanSplitter : public QSplitter
{
    Q_OBJECT
public:
    explicit TSanSplitter(Qt::Orientation Orientation, QWidget *Parent = nullptr);

    bool HotTrack() const { return m_hotTrack; }
    void SetHotTrack(bool Value);
    // Forgotten when that splitter goes.
    TSanSplitter *ContinueSplitter() const { return m_continue; }
    void SetContinue(TSanSplitter *Splitter) { m_continue = Splitter; }

    // Moved by the splitter it continues.
    bool Driven() const { return m_driven; }
    // Drives its continue splitter.
    bool Leading() const { return m_leading; }
    // The mouse is over one of its bars.
    bool Hover() const { return m_hover; }
    // The grip is ANDed with the dots now.
    bool GripCombined() const { return !m_hotTrack || m_hover || m_leading; }
    // A raised outer edge around each bar and a raised inner edge inside it.
    bool Beveled() const { return m_beveled; }
    void SetBeveled(bool Value);
    // Called last when a bar is painted, with the bar's painter and rectangle.
    std::function<void(TSanSplitter *Sender, QPainter &Canvas, const QRect &Bar)> OnPaint;

protected:
    QSplitterHandle *createHandle() override;

private:
    friend class TSanSplitterHandle;
    bool m_hotTrack = true;
    bool m_beveled = false;
    QPointer<TSanSplitter> m_continue;
    bool m_driven = false, m_leading = false, m_hover = false;
};

} // namespace zb::controls
