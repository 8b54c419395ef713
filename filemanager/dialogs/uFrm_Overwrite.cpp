/*
 * Asks what to do with a file that exists at the target and turns the clicked button into a
 * TSTOverwriteSet value. The caller sets the name, the path and both files' data before Execute,
 * because Execute compares the two stored sizes to decide whether Resume is enabled. Each button
 * ends the dialog with its own modal result, which Execute maps to the answer. A group of radio
 * buttons that stay hidden holds the preset for-all choice; the answer comes from the clicked
 * button, not from them.
 */
#include "filemanager/dialogs/uFrm_Overwrite.h"

#include "platform/ui/PlainText.h"
#include <QtCore/QLocale>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

Tfrm_FTPOverwrite *frm_FTPOverwrite = nullptr;

Tfrm_FTPOverwrite::Tfrm_FTPOverwrite(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("frm_FTPOverwrite"));
    setWindowTitle(QStringLiteral("Overwrite file(s) ?"));
    resize(362, 137);
    auto *v = new QVBoxLayout(this);
    auto *line = new QHBoxLayout;
    line->addWidget(new QLabel(QStringLiteral("   The file already exists") + QStringLiteral(" :          "), this));
    m_name = zb::platform::PlainLabel(this);
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    line->addWidget(m_name, 1);
    v->addLayout(line);
    m_path = zb::platform::PlainLabel(this);
    m_path->setAlignment(Qt::AlignHCenter);
    v->addWidget(m_path);
    auto *grid = new QGridLayout;
    // The label pointers are taken by reference, so a call creates the three labels and stores
    // them straight in the members passed to it.
    auto makeRow = [&](int row, const QString &caption, QLabel *&size, QLabel *&date, QLabel *&time) {
        grid->addWidget(new QLabel(caption, this), row, 0);
        size = new QLabel(this);
        date = new QLabel(this);
        time = new QLabel(this);
        for (QLabel *l : {size, date, time})
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(size, row, 1);
        grid->addWidget(date, row, 2);
        grid->addWidget(time, row, 3);
    };
    makeRow(0, QStringLiteral("  New"), m_newSize, m_newDate, m_newTime);
    makeRow(1, QStringLiteral("  Existing"), m_oldSize, m_oldDate, m_oldTime);
    v->addLayout(grid);
    auto *buttons = new QHBoxLayout;
    auto button = [&](const QString &caption, int result, const char *name) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        // The result is captured by value because the click comes long after this helper has
        // returned.
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        buttons->addWidget(b);
        return b;
    };
    m_overwrite = button(QStringLiteral("&Overwrite"), mrYes, "btOverwrite");
    // Enter therefore means Overwrite, unless another button has the focus.
    m_overwrite->setDefault(true);
    m_skip = button(QStringLiteral("&Skip"), mrNo, "btSkip");
    m_resume = button(QStringLiteral("&Resume"), mrRetry, "btResume");
    m_changed = button(QStringLiteral("If c&hanged"), mrChanged, "btChanged");
    m_changed->setToolTip(QStringLiteral("Overwrite only when the new file has another size or is newer"));
    // Cancel has a result of its own, distinct from Escape, which ends in reject() and counts as
    // Skip.
    m_cancel = button(QStringLiteral("&Cancel"), mrCancel, "btCancel");
    v->addLayout(buttons);
    m_forAll = new QCheckBox(QStringLiteral("For all files"), this);
    v->addWidget(m_forAll);
    // The for-all choice lives in four hidden radio buttons.
    m_rbOverwrite = new QRadioButton(QStringLiteral("Overwrite"), this);
    m_rbResume = new QRadioButton(QStringLiteral("Resume"), this);
    m_rbSkip = new QRadioButton(QStringLiteral("Skip"), this);
    m_rbAsk = new QRadioButton(QStringLiteral("Ask"), this);
    m_rbChanged = new QRadioButton(QStringLiteral("If changed"), this);
    m_interrupted = new QLabel(QStringLiteral("Interrupted files"), this);
    auto *group = new QButtonGroup(this);
    for (QWidget *w : {static_cast<QWidget *>(m_rbOverwrite), static_cast<QWidget *>(m_rbResume),
                       static_cast<QWidget *>(m_rbSkip), static_cast<QWidget *>(m_rbAsk),
                       static_cast<QWidget *>(m_rbChanged), static_cast<QWidget *>(m_interrupted)})
        w->hide();
    // SetforAllFiles reaches this group through m_rbAsk->group() to lift the one-checked rule, so
    // m_rbAsk has to stay a member of it.
    for (QRadioButton *r : {m_rbOverwrite, m_rbResume, m_rbSkip, m_rbAsk, m_rbChanged})
        group->addButton(r);
    m_rbAsk->setChecked(true);
    connect(m_forAll, &QCheckBox::toggled, this, [this] { forAllChanged(); });
    // The toggled signal comes only on a change, so the first state is applied by hand.
    forAllChanged();
}

// Escape answers "&Skip", the cancel button of this dialog.
void Tfrm_FTPOverwrite::reject() { done(mrNo); }

void Tfrm_FTPOverwrite::forAllChanged()
{
    const bool on = m_forAll->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(m_rbOverwrite), static_cast<QWidget *>(m_rbResume),
                       static_cast<QWidget *>(m_rbSkip), static_cast<QWidget *>(m_rbAsk),
                       static_cast<QWidget *>(m_rbChanged), static_cast<QWidget *>(m_interrupted)})
        w->setEnabled(on);
}

void Tfrm_FTPOverwrite::SetFileName(const QString &v)
{
    m_fileName = v;
    // Just the label is shortened, to 200 pixels; m_fileName keeps the whole name for GetFileName.
    // The metrics fit the text because the constructor has already made the label bold.
    m_name->setText(m_name->fontMetrics().elidedText(v, Qt::ElideRight, 200));
}

void Tfrm_FTPOverwrite::SetFilePath(const QString &v)
{
    m_filePath = v;
    m_path->setText(v);
}

// Takes the day from Date and the clock time from Time; the other half of either value is ignored.
static void showFile(qint64 Size, const QDateTime &Date, const QDateTime &Time, QLabel *size, QLabel *date, QLabel *time)
{
    QLocale l;
    size->setText(l.toString(Size));
    date->setText(l.toString(Date.date(), QLocale::ShortFormat));
    time->setText(l.toString(Time.time(), QLocale::LongFormat));
}

void Tfrm_FTPOverwrite::SetExistFile(qint64 Size, const QDateTime &Date, const QDateTime &Time)
{
    m_existSize = Size;
    showFile(Size, Date, Time, m_oldSize, m_oldDate, m_oldTime);
}

void Tfrm_FTPOverwrite::SetNewFile(qint64 Size, const QDateTime &Date, const QDateTime &Time)
{
    m_newSizeValue = Size;
    showFile(Size, Date, Time, m_newSize, m_newDate, m_newTime);
}

QString Tfrm_FTPOverwrite::ExistSizeText() const { return m_oldSize->text(); }
QString Tfrm_FTPOverwrite::NewSizeText() const { return m_newSize->text(); }

TSTOverwriteSet Tfrm_FTPOverwrite::GetforAllFiles() const
{
    if (m_rbOverwrite->isChecked())
        return so_Overwrite;
    if (m_rbResume->isChecked())
        return so_Resume;
    if (m_rbSkip->isChecked())
        return so_Skip;
    if (m_rbChanged->isChecked())
        return so_Changed;
    // Also the answer when no button is checked, as after SetforAllFiles(so_Cancel).
    return so_Ask;
}

void Tfrm_FTPOverwrite::SetforAllFiles(TSTOverwriteSet Value)
{
    QRadioButton *r = Value == so_Overwrite ? m_rbOverwrite : Value == so_Resume ? m_rbResume
                      : Value == so_Skip    ? m_rbSkip      : Value == so_Ask    ? m_rbAsk
                      : Value == so_Changed ? m_rbChanged   : nullptr;
    if (r) {
        r->setChecked(true);
        return;
    }
    // so_Cancel: no choice at all.
    auto *g = m_rbAsk->group();
    // An exclusive group does not let its checked button be unchecked, so the rule is lifted while
    // they are cleared and then put back.
    g->setExclusive(false);
    for (QRadioButton *b : {m_rbOverwrite, m_rbResume, m_rbSkip, m_rbAsk, m_rbChanged})
        b->setChecked(false);
    g->setExclusive(true);
}

QPushButton *Tfrm_FTPOverwrite::Button(TSTOverwriteSet Which) const
{
    switch (Which) {
    case so_Overwrite: return m_overwrite;
    case so_Skip: return m_skip;
    case so_Resume: return m_resume;
    case so_Changed: return m_changed;
    case so_Cancel: return m_cancel;
    // so_Ask has no button, so callers must expect null.
    default: return nullptr;
    }
}

TSTOverwriteSet Tfrm_FTPOverwrite::Execute(bool &ForAll, TSTOverwriteSet &ForAllSet)
{
    SetforAllFiles(ForAllSet);
    forAllChanged();
    // Sizes are compared whole: a file above 4 GiB is not taken for a short one.
    m_resume->setEnabled(m_existSize < m_newSizeValue);
    TSTOverwriteSet result;
    switch (exec()) {
    case mrYes: result = so_Overwrite; break;
    case mrNo: result = so_Skip; break;
    case mrRetry: result = so_Resume; break;
    case mrChanged: result = so_Changed; break;
    case mrCancel: result = so_Cancel; break;
    default: result = so_Ask; break;
    }
    // The box is not reset between calls, so a tick from the last run is still there at the next
    // one.
    ForAll = m_forAll->isChecked();
    // Written even when ForAll is false, so the caller has to look at ForAll before it keeps this
    // as a standing answer.
    ForAllSet = result;
    return result;
}
