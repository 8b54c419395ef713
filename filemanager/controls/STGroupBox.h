#pragma once
// TSTGroupBox: a group box with caption alignment (left, right, centre) and
// an optional transparent background. The whole box, frame and caption
// included, takes mouse input: a click or double click anywhere on it raises
// OnClick or OnDblClick.

#include <QtWidgets/QGroupBox>

#include <functional>

class TSTCustomGroupBox : public QGroupBox
{
public:
    enum TAlignment { taLeftJustify, taRightJustify, taCenter };

    explicit TSTCustomGroupBox(QWidget *AOwner = nullptr);

    TAlignment GetAlignment() const { return m_alignment; }
    void SetAlignment(TAlignment Value);
    // Transparent: the parent shows through; otherwise the box fills its
    // background with Color.
    bool GetTransparent() const { return m_transparent; }
    void SetTransparent(bool Value);
    QColor GetColor() const;
    void SetColor(const QColor &Value);
    QString GetCaption() const { return title(); }
    void SetCaption(const QString &Value) { setTitle(Value); }
    // Where the caption is drawn (for layout and tests).
    QRect CaptionRect() const;

    std::function<void(QObject *Sender)> OnClick, OnDblClick;

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    TAlignment m_alignment = taLeftJustify;
    bool m_transparent = false;
    bool m_pressed = false;
};

class TSTGroupBox : public TSTCustomGroupBox
{
public:
    using TSTCustomGroupBox::TSTCustomGroupBox;
};
