#pragma once
// "Change attributes": the Unix permissions of FTP items as nine check boxes.
// The permission text is the listing's nine characters (owner, group,
// everyone; read, write, execute). The execute position also carries the
// special bits: "s" (owner, group) and "t" (everyone) are set with execute,
// "S"/"T" without. A box that stays as it was keeps its special bit, so a
// change of other boxes never drops setuid, setgid or sticky.

#include <QtWidgets/QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class TdfsSystemImageList;

class Tfrm_FTPAttr : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_FTPAttr(QWidget *AOwner = nullptr);

    void SetFileName(const QString &v);
    QString GetFileName() const;
    void SetFilePath(const QString &v);
    QString GetFilePath() const;
    void SetFileDate(const QString &v);
    QString GetFileDate() const;
    void SetFileTime(const QString &v);
    QString GetFileTime() const;
    void SetFileSize(const QString &v);
    QString GetFileSize() const;
    void SetFileAttr(const QString &) {}
    void SetImages(const TdfsSystemImageList *List);
    void SetImageIndex(int Index);

    bool Execute(QString &Attr, bool Group, bool &InThread, bool &SubFolders);

    // The boxes from a permission text; with Group every box grayed.
    void AttrToForm(const QString &Attr, bool Group);
    // Nine characters from the boxes: r/w/x (or the kept special bit), "-"
    // for a clear box, "?" for a grayed one (leave unchanged).
    QString FormToAttr() const;
    // Switches between one file's data and group mode.
    void SetVisibleButtons(bool Group);

    QCheckBox *Box(int Group, int Bit) const { return m_boxes[Group][Bit]; }
    QCheckBox *SubFoldersBox() const { return m_subFolders; }
    QCheckBox *InBackgroundBox() const { return m_inBackground; }

private:
    void showIcon();
    QLabel *m_name, *m_path, *m_date, *m_time, *m_size, *m_icon;
    QCheckBox *m_boxes[3][3];
    QCheckBox *m_subFolders, *m_inBackground;
    bool m_remember = true;
    bool m_group = false, m_groupArg = false;
    QString m_attr;
    QString m_rName, m_rPath, m_rDate, m_rTime, m_rSize;
    const TdfsSystemImageList *m_images = nullptr;
    int m_imageIndex = -1;
};

extern Tfrm_FTPAttr *frm_FTPAttr;
