/*
 * Stores the layout of tool windows in the current user's registry and ties those windows to the
 * host's settings, profile and current site. SetupToolFrame walks a form's children and registers
 * save and restore callbacks with a TFormStorage, which then runs when the plug-in form asks for
 * its placement to be restored or saved. Registration has to come before Restore, because only
 * values registered by then receive stored text. After Restore an event filter keeps correcting
 * splitter panes, the normal geometry and the fit into the MDI area. TGeneralSettingsLink holds
 * the host configuration of one profile and reads it again when the provider or the configuration
 * box reports a change.
 */
#include "shared/zbcommon/forms/FormFrame.h"

#include "components/controls/SanControlSplitter.h"
#include "platform/registry/Registry.h"
#include "platform/text/StringList.h"
#include "platform/ui/ScreenPlacement.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/forms/OleControl.h"
#include "shared/zbcommon/forms/PlugForm.h"

#include <QtCore/QEvent>
#include <QtCore/QSet>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionHeader>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

#include <algorithm>

namespace zb::common {

namespace {

using zb::platform::RegRoot;

// Names of the placement values in the window's key. Flags is written together with a placement,
// and Restore takes its presence, not its content, as the sign that one was stored.
const QString kFlags = QStringLiteral("Flags");
const QString kShowCmd = QStringLiteral("ShowCmd");
const QString kNormPos = QStringLiteral("NormPos");
// The two states written to ShowCmd. On reading, whatever is not 3, unreadable text included,
// means the normal state.
constexpr int kShowNormal = 1;
constexpr int kShowMaximized = 3;
// Set on a splitter once it has been shown (its sizes are then the user's).
constexpr const char *kSplitterShown = "zbSplitterShown";


// The whole trimmed text must be a number: " 12 " gives 12, "12px" gives Default. Callers such as
// AddToolBar pass a Default outside the valid range, so damaged text changes nothing.
int toInt(const QString &Text, int Default)
{
    bool ok = false;
    const int v = Text.trimmed().toInt(&ok);
    return ok ? v : Default;
}

// The width a section needs to show its header text whole.
int headerTextWidth(QHeaderView *Header, int Section)
{
    QStyleOptionHeader opt;
    opt.initFrom(Header);
    opt.section = Section;
    opt.text = Header->model() ? Header->model()->headerData(Section, Header->orientation()).toString() : QString();
    opt.orientation = Header->orientation();
    const int margin = Header->style()->pixelMetric(QStyle::PM_HeaderMargin, &opt, Header);
    // Text, a margin on both sides and 8 pixels to spare: a 50 pixel text with margin 4 needs 66.
    // A shown sort mark adds its own size and one more margin.
    int width = Header->fontMetrics().horizontalAdvance(opt.text) + 2 * margin + 8;
    if (Header->isSortIndicatorShown())
        width += Header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, &opt, Header) + margin;
    return width;
}

QBoxLayout *dockLayoutOf(QToolBar *Bar)
{
    // Only the layout set on the bar's parent is looked at. For a bar in a nested row this is the
    // outer layout, whose indexOf gives -1 for it, which MoveToolBar treats as nothing to do.
    QWidget *dock = Bar ? Bar->parentWidget() : nullptr;
    return dock ? qobject_cast<QBoxLayout *>(dock->layout()) : nullptr;
}

// The tool bar (or the control itself) that stands in a row of tool bars.
QWidget *rowItemOf(QWidget *Control)
{
    // The search starts at Control itself, so a tool bar is its own row item and a control inside
    // a bar yields the nearest bar.
    for (QWidget *w = Control; w; w = w->parentWidget())
        if (qobject_cast<QToolBar *>(w))
            return w;
    return Control;
}

// The box layout that holds W itself (a row nested in its parent's
// layout is found inside it); none when W stands in no box layout.
QBoxLayout *boxHolding(QLayout *Layout, const QWidget *W)
{
    // Ends the recursion as well: the items of widgets and spacers have no layout of their own and
    // arrive here as null.
    if (!Layout)
        return nullptr;
    for (int i = 0; i < Layout->count(); ++i) {
        QLayoutItem *it = Layout->itemAt(i);
        // If the layout that holds W directly is not a box, the cast gives null and the callers
        // further up go on searching.
        if (it->widget() == W)
            return qobject_cast<QBoxLayout *>(Layout);
        if (QBoxLayout *inner = boxHolding(it->layout(), W))
            return inner;
    }
    return nullptr;
}

// How much wider Control may become before the tool bars of its row no
// longer fit beside each other: the row's width less what the row asks for
// with every bar, control and gap of it at its wanted width. In a row whose
// bars stand one under another the bar has the row to itself.
int roomInRow(QWidget *Control)
{
    QWidget *item = rowItemOf(Control);
    QWidget *row = item ? item->parentWidget() : nullptr;
    if (!row)
        return 0;
    if (QBoxLayout *box = boxHolding(row->layout(), item)) {
        // Before the first layout pass the box may have no valid geometry; the parent's rectangle
        // stands in for it then.
        const QRect rect = box->geometry().isValid() ? box->geometry() : row->rect();
        const bool across = box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft;
        const QMargins m = box->contentsMargins();
        // Across, an 800 wide row that asks for 650 leaves 150. With bars one under another, a bar
        // asking for 300 between margins of 2 leaves 496. A row that asks for more than it has
        // gives 0, so the limit built on this does not drop below the present width.
        const int wanted = across ? box->sizeHint().width() : item->sizeHint().width() + m.left() + m.right();
        return std::max(rect.width() - wanted, 0);
    }
    // A row without a box layout: the bars beside it, not those of other rows.
    int used = 0, bars = 0;
    const QRect band = item->geometry();
    for (QObject *o : row->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        // Hidden bars and floating ones, which are windows of their own, take no room in the row.
        if (!w || w->isHidden() || w->isWindow() || !(qobject_cast<QToolBar *>(w) || w == item))
            continue;
        // Bars that share no pixel line with the item belong to another row: with the item at 0 to
        // 27, a bar whose top is 28 is left out.
        if (w != item && (w->geometry().bottom() < band.top() || w->geometry().top() > band.bottom()))
            continue;
        used += w->sizeHint().width();
        ++bars;
    }
    // Six pixels for each gap between neighbours: three bars have two gaps and so lose 12.
    used += 6 * std::max(bars - 1, 0);
    return std::max(row->width() - used, 0);
}

} // namespace

// ---- splitters beside a control ----------------------------------------------------------

zb::controls::TSanControlSplitter *AddControlSplitter(QWidget *Control, const QString &Name, int MinSize)
{
    QWidget *parent = Control ? Control->parentWidget() : nullptr;
    if (!parent)
        return nullptr;
    auto *bar = new zb::controls::TSanControlSplitter(parent);
    bar->setObjectName(Name);
    bar->SetControl(Control);
    bar->SetMinSize(MinSize);
    // Guarded, since the limit may be asked for after the control is gone. It is worked out anew
    // at each call and so follows bars that are shown, hidden or resized: a control 200 wide with
    // 50 to spare may grow to 250.
    QPointer<QWidget> control(Control);
    bar->MaxSize = [control] { return control ? control->width() + roomInRow(control) : 0; };
    // The link by which ControlSplitterOf finds the bar again; AddWidth uses it to restore the
    // width through the bar.
    Control->setProperty("zbControlSplitter", QVariant::fromValue<QObject *>(bar));
    // Right of the control: in its tool bar after its action, in a row
    // layout after it.
    if (auto *toolBar = qobject_cast<QToolBar *>(parent)) {
        // Stays null when the control's action is the last one, and insertWidget then appends the
        // bar.
        QAction *next = nullptr;
        const QList<QAction *> actions = toolBar->actions();
        for (qsizetype i = 0; i < actions.size(); ++i)
            if (toolBar->widgetForAction(actions[i]) == Control && i + 1 < actions.size())
                next = actions[i + 1];
        toolBar->insertWidget(next, bar);
    } else if (auto *box = qobject_cast<QBoxLayout *>(parent->layout())) {
        // The index is -1 when the control does not stand in this layout directly; the bar goes to
        // the end then.
        const int at = box->indexOf(Control);
        box->insertWidget(at < 0 ? box->count() : at + 1, bar);
    }
    // Its design width: the width it was fixed at, else the width it asks for.
    const int design = Control->minimumWidth() == Control->maximumWidth()
                           ? Control->minimumWidth()
                           : std::max(Control->sizeHint().width(), Control->minimumWidth());
    // Fixed, so that the layout does not stretch or squeeze the control by itself. An asked width
    // of 180 with a minimum of 200 and a MinSize of 120 gives 200; a control fixed at 90 is raised
    // to 120.
    Control->setFixedWidth(std::max(design, MinSize));
    return bar;
}

// Null when no splitter was added to the control, as the unset property holds no object.
zb::controls::TSanControlSplitter *ControlSplitterOf(const QWidget *Control)
{
    return Control ? qobject_cast<zb::controls::TSanControlSplitter *>(
                         Control->property("zbControlSplitter").value<QObject *>())
                   : nullptr;
}

// ---- help contexts -------------------------------------------------------------------

QStringList SetHelpContexts(QWidget *Form, std::initializer_list<HelpContextEntry> Table)
{
    return SetHelpContexts(Form, QList<HelpContextEntry>(Table));
}

QStringList SetHelpContexts(QWidget *Form, const QList<HelpContextEntry> &Table)
{
    QStringList missing;
    for (const HelpContextEntry &e : Table) {
        const QString name = QString::fromLatin1(e.Name);
        // An empty name stands for the form itself. Other names are looked up among the widgets
        // first, and among the actions only if no widget has the name.
        QObject *target = name.isEmpty() ? static_cast<QObject *>(Form) : Form->findChild<QWidget *>(name);
        if (!target)
            target = Form->findChild<QAction *>(name);
        if (!target) {
            // Entries that match nothing are handed back to the caller and do not stop the rest of
            // the table.
            missing << name;
            continue;
        }
        target->setProperty("HelpContext", e.Context);
    }
    return missing;
}

// ---- columns -------------------------------------------------------------------------

void FitHeaderColumns(QHeaderView *Header)
{
    if (!Header || !Header->model())
        return;
    for (int i = 0; i < Header->count(); ++i) {
        // Stretched, fixed and content-sized sections get their width from the header or from
        // code, so only those the user can drag are touched.
        if (Header->isSectionHidden(i) || Header->sectionResizeMode(i) != QHeaderView::Interactive)
            continue;
        // Sections are widened, never narrowed: one that needs 66 and has 100 keeps 100, one that
        // has 40 gets 66, wherever its width came from.
        const int wanted = headerTextWidth(Header, i);
        if (Header->sectionSize(i) < wanted)
            Header->resizeSection(i, wanted);
    }
}

// ---- TFormStorage ------------------------------------------------------------------------

TFormStorage::TFormStorage(QWidget *Form)
    : QObject(Form), m_form(Form), m_props(Form), m_savedWindowState(neighbourState())
{
}

TFormStorage::~TFormStorage() = default;

QWidget *TFormStorage::PlacementWindow() const
{
    // Worked out at each call, because the form may be put into an MDI sub window after its
    // storage was made. In a sub window it is that window which carries position and state, not
    // the form.
    if (!m_form)
        return nullptr;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(m_form->parentWidget()))
        return sub;
    return m_form;
}

// The bar's object name is the prefix of its stored values, so it has to be set before this call
// and stay the same between runs.
void TFormStorage::AddToolBar(QToolBar *Bar)
{
    const QString name = Bar->objectName();
    QPointer<QToolBar> bar(Bar);
    // The row is written as 0 and ignored on reading; only DockPos and DisplayMode act on the bar.
    AddValue(name + QStringLiteral(".DockRow"), [] { return QStringLiteral("0"); }, [](const QString &) {});
    AddValue(
        name + QStringLiteral(".DockPos"),
        [bar] {
            // A bar that stands directly in no box layout is saved as 0 or -1, and reading that
            // back moves nothing, because MoveToolBar finds neither a layout nor an index for it.
            QBoxLayout *dock = dockLayoutOf(bar);
            return QString::number(dock ? dock->indexOf(bar) : 0);
        },
        [bar](const QString &v) {
            if (bar)
                MoveToolBar(bar, toInt(v, -1));
        });
    AddValue(
        name + QStringLiteral(".DisplayMode"), [bar] { return QString::number(bar ? int(bar->toolButtonStyle()) : 0); },
        [bar](const QString &v) {
            const int mode = toInt(v, -1);
            // Numbers outside the four explicit styles are dropped and not cast to the enum.
            // ToolButtonFollowStyle lies above that range, so a bar saved with it keeps the style
            // it has.
            if (bar && mode >= Qt::ToolButtonIconOnly && mode <= Qt::ToolButtonTextUnderIcon)
                bar->setToolButtonStyle(Qt::ToolButtonStyle(mode));
        });
}

void TFormStorage::AddDocks(QMainWindow *Docks)
{
    // The state is binary and goes into a name=value line as base64. QMainWindow recognises its
    // bars and docks in it by their object names, so those must not change between runs.
    QPointer<QMainWindow> docks(Docks);
    AddValue(
        Docks->objectName() + QStringLiteral(".State"),
        [docks] { return docks ? QString::fromLatin1(docks->saveState().toBase64()) : QString(); },
        [docks](const QString &v) {
            // a damaged value leaves the bars where they are
            if (docks && !v.isEmpty())
                docks->restoreState(QByteArray::fromBase64(v.toLatin1()));
        });
}

void TFormStorage::MoveToolBar(QToolBar *Bar, int Pos)
{
    QBoxLayout *dock = dockLayoutOf(Bar);
    if (!dock || Pos < 0)
        return;
    const int from = dock->indexOf(Bar);
    // The bar has the parent but does not stand in the parent's own layout.
    if (from < 0)
        return;
    // Stretch and alignment belong to the layout item, which removeWidget throws away, so they are
    // read before it.
    const int stretch = dock->stretch(from);
    const Qt::Alignment align = dock->itemAt(from)->alignment();
    dock->removeWidget(Bar);
    // The position counts in the list without the bar, so Pos is its final index: moving A to 2 in
    // A B C D gives B C A D. A Pos past the end, such as 9, is cut to the last place.
    dock->insertWidget(std::min(Pos, int(dock->count())), Bar, stretch, align);
}

void TFormStorage::AddSplitter(QSplitter *Splitter, int MinSize)
{
    // With a MinSize the panes can no longer be dragged shut, and each gets at least that minimum
    // along the splitter. A pane with a larger minimum of its own keeps it.
    const bool horizontal = Splitter->orientation() == Qt::Horizontal;
    if (MinSize > 0)
        Splitter->setChildrenCollapsible(false);
    for (int i = 0; MinSize > 0 && i < Splitter->count(); ++i) {
        QWidget *w = Splitter->widget(i);
        if (horizontal)
            w->setMinimumWidth(std::max(w->minimumWidth(), MinSize));
        else
            w->setMinimumHeight(std::max(w->minimumHeight(), MinSize));
    }
    QPointer<QSplitter> splitter(Splitter);
    // A splitter never shown (on a tab not opened) has the sizes of a widget
    // never laid out: those are not written over the stored ones.
    Splitter->installEventFilter(this);
    // A splitter that is on screen already gets no Show event for the filter to see, so it is
    // marked here.
    if (Splitter->isVisible())
        Splitter->setProperty(kSplitterShown, true);
    AddValue(
        Splitter->objectName() + QStringLiteral(".Sizes"),
        [splitter] {
            // For a splitter never shown this stays empty. Save does not write lines with nothing
            // after the equals sign, so the sizes stored earlier survive.
            QStringList out;
            if (splitter && splitter->property(kSplitterShown).toBool())
                for (int s : splitter->sizes())
                    out << QString::number(s);
            return out.join(QLatin1Char(','));
        },
        [this, splitter, MinSize](const QString &v) {
            if (!splitter)
                return;
            QList<int> sizes;
            // Unreadable parts count as 0 and are then raised to MinSize: "300,x,20" with a
            // MinSize of 50 gives 300, 50, 50.
            for (const QString &part : v.split(QLatin1Char(','), Qt::SkipEmptyParts))
                sizes << std::max(toInt(part, 0), MinSize);
            // A list stored for another number of panes cannot be matched to the present ones and
            // is ignored as a whole.
            if (sizes.size() == splitter->count())
                rememberPanes(splitter, -1, sizes);
        });
}

// A negative Index replaces the wanted sizes of all panes by Sizes; otherwise the first entry of
// Sizes is the wanted size of that one pane and the others keep theirs.
void TFormStorage::rememberPanes(QSplitter *Splitter, int Index, const QList<int> &Sizes)
{
    // In Wanted, -1 marks a pane with no stored size; such panes share what the others leave over.
    if (!m_panes.contains(Splitter))
        m_panes.insert(Splitter, PaneMemory{QList<int>(Splitter->count(), -1), {}});
    // Watched once, however often its sizes are restored again.
    if (!m_panesWatched.contains(Splitter)) {
        // Kept apart from m_panes, whose entry goes as soon as the user drags a bar. Without this
        // set the next restore would connect the signals a second time.
        m_panesWatched.insert(Splitter);
        Splitter->installEventFilter(this);
        // The user's own move is his: the stored sizes are history then.
        connect(Splitter, &QSplitter::splitterMoved, this, [this, Splitter] { m_panes.remove(Splitter); });
        // Here the pointer serves as a map key only. The entries must go, or a new splitter made
        // at the same address would inherit the sizes of the old one.
        connect(Splitter, &QObject::destroyed, this, [this, Splitter] {
            m_panes.remove(Splitter);
            m_panesWatched.remove(Splitter);
        });
    }
    PaneMemory &m = m_panes[Splitter];
    // Panes were added or removed since the sizes were noted, so the old indexes no longer fit.
    if (m.Wanted.size() != Splitter->count())
        m.Wanted = QList<int>(Splitter->count(), -1);
    if (Index < 0)
        m.Wanted = Sizes;
    else if (Index < m.Wanted.size())
        m.Wanted[Index] = Sizes.value(0);
    applyPanes(Splitter);
}

// Spreads the splitter's present room over its shown panes. Take 1000 pixels, bars of 5 and three
// panes wanting 300, -1, -1: the room is 990 and 690 remain. If the last two now measure 200 and
// 400, they get 230 and 460.
void TFormStorage::applyPanes(QSplitter *Splitter)
{
    const auto it = m_panes.find(Splitter);
    if (it == m_panes.end() || it->Wanted.size() != Splitter->count())
        return;
    const bool across = Splitter->orientation() == Qt::Horizontal;
    const int n = int(Splitter->count());
    // The room the shown panes share: the splitter less its shown bars.
    int room = across ? Splitter->contentsRect().width() : Splitter->contentsRect().height();
    QList<int> now = Splitter->sizes(), sizes(n, 0);
    int shown = 0, known = 0, unknownNow = 0, unknown = 0, largest = -1;
    for (int i = 0; i < n; ++i) {
        if (Splitter->widget(i)->isHidden())
            continue;
        // A bar stands only between two shown panes, so the first shown pane costs none: three
        // panes lose two bars.
        if (shown++ > 0)
            room -= Splitter->handleWidth();
        const int w = it->Wanted.value(i);
        if (w >= 0) {
            known += w;
            if (largest < 0 || w > it->Wanted.value(largest))
                largest = i;
        } else {
            unknownNow += std::max(now.value(i), 0);
            ++unknown;
        }
    }
    if (room <= 0 || shown == 0)
        return;
    // The stored sizes as they are; what the splitter has more or less than
    // when they were stored goes to the panes without one (as they share it
    // now), else to the largest pane.
    const int rest = room - known;
    int given = 0, last = -1;
    for (int i = 0; i < n; ++i) {
        if (Splitter->widget(i)->isHidden())
            continue;
        const int w = it->Wanted.value(i);
        if (w >= 0) {
            sizes[i] = w;
        } else {
            // The product of two pixel sizes is formed in 64 bits so that it cannot overflow. If
            // the panes without a stored size have no width yet, there is no proportion to keep
            // and they share evenly.
            sizes[i] = unknownNow > 0 ? int(qint64(std::max(rest, 0)) * std::max(now.value(i), 0) / unknownNow)
                                      : std::max(rest, 0) / unknown;
            given += sizes[i];
            last = i;
        }
    }
    // Whole-number division loses pixels: 100 shared by three gives 33 each, and the missing 1
    // goes to the last of them. With all sizes stored, wishes of 600 and 300 in a room of 800
    // become 500 and 300.
    if (unknown > 0 && last >= 0)
        sizes[last] += std::max(rest, 0) - given;
    else if (largest >= 0)
        sizes[largest] = std::max(sizes[largest] + rest, 0);
    Splitter->setSizes(sizes);
    // The splitter may change the sizes it is given to respect the panes' minimums. What it really
    // took is noted, because eventFilter compares with this to learn whether somebody changed the
    // panes since.
    it->Applied = Splitter->sizes();
}

void TFormStorage::AddColumns(QHeaderView *Header, const QStringList &Names)
{
    QPointer<QHeaderView> header(Header);
    m_fitHeaders << header;
    for (int i = 0; i < Names.size(); ++i) {
        // The place in Names is the logical section, so a column keeps its own width even when the
        // user has moved it. An empty name leaves that column out of the store.
        if (Names[i].isEmpty())
            continue;
        AddValue(
            Names[i], [header, i] { return header && i < header->count() ? QString::number(header->sectionSize(i)) : QString(); },
            [header, i](const QString &v) {
                // A hidden section reports a width of 0, which is passed over here like unreadable
                // text, so the column keeps its design width.
                const int width = toInt(v, 0);
                if (header && width > 0 && i < header->count())
                    header->resizeSection(i, width);
            });
    }
}

void TFormStorage::AddWidth(QWidget *Control)
{
    QPointer<QWidget> control(Control);
    AddValue(
        Control->objectName() + QStringLiteral(".Width"), [control] { return QString::number(control ? control->width() : 0); },
        [this, control](const QString &v) {
            const int width = toInt(v, 0);
            if (!control || width <= 0)
                return;
            // The width is given back in one of three ways: as a pane of a splitter, through the
            // control's own splitter bar, or as a fixed width.
            if (auto *splitter = qobject_cast<QSplitter *>(control->parentWidget())) {
                // A pane: through its splitter, which keeps giving it that
                // width while it settles, the other panes sharing the rest.
                const int i = splitter->indexOf(control);
                // In a vertical splitter the panes share heights, and with a single pane there is
                // nothing to share, so a stored width has no use there.
                if (i < 0 || splitter->orientation() != Qt::Horizontal || splitter->count() < 2)
                    return;
                // Held within the pane's own limits: a stored 900 in a pane allowed 100 to 400 is
                // remembered as 400.
                rememberPanes(splitter, i,
                              {std::clamp(width, control->minimumWidth(), std::max(control->maximumWidth(), 1))});
                return;
            }
            if (auto *bar = ControlSplitterOf(control)) {
                // The bar was given the smallest and largest width in AddControlSplitter, so the
                // resizing is left to it.
                bar->ResizeControlTo(width);
                return;
            }
            const int w = std::max(width, control->minimumWidth());
            // a control in a tool bar or a row keeps the width it is given
            control->setFixedWidth(w);
        });
}

void TFormStorage::AddButton(QToolButton *Button)
{
    const QString name = Button->objectName();
    QPointer<QToolButton> button(Button);
    // The mode first: the width depends on it.
    AddValue(
        name + QStringLiteral(".DisplayMode"),
        [button] { return QString::number(button ? int(button->toolButtonStyle()) : 0); },
        [button](const QString &v) {
            const int mode = toInt(v, -1);
            if (button && mode >= Qt::ToolButtonIconOnly && mode <= Qt::ToolButtonTextUnderIcon)
                button->setToolButtonStyle(Qt::ToolButtonStyle(mode));
        });
    AddValue(
        name + QStringLiteral(".Width"), [button] { return QString::number(button ? button->width() : 0); },
        [button](const QString &v) {
            const int width = toInt(v, 0);
            if (!button || width <= 0)
                return;
            // An icon button takes exactly the stored width. With a caption the width is only a
            // lower limit: stored 80 and needing 110, the button may still grow to 110.
            if (button->toolButtonStyle() == Qt::ToolButtonIconOnly) {
                button->setFixedWidth(width);
            } else {
                // a caption is never cut short by a width kept from before
                button->setMinimumWidth(width);
                button->setMaximumWidth(QWIDGETSIZE_MAX);
            }
        });
    AddValue(
        name + QStringLiteral(".Tag"), [button] { return QString::number(button ? button->property("Tag").toInt() : 0); },
        [button](const QString &v) {
            // Parsed here and not by toInt, because any whole number, 0 and negatives included, is
            // a valid tag and no default could mark a damaged one.
            bool ok = false;
            const int tag = v.trimmed().toInt(&ok);
            if (button && ok)
                button->setProperty("Tag", tag);
        });
}

void TFormStorage::AddProjectsDropDown(TMyrtaneX *Tree)
{
    const QString name = Tree->objectName();
    QPointer<TMyrtaneX> tree(Tree);
    // The control may be gone or never made (no projects tree in this
    // process): nothing is written then, nothing read.
    const auto get = [tree](std::int32_t (TMyrtaneX::*Read)()) -> QString {
        // Reading the control can throw. The empty text returned then is not written by Save, so
        // the stored size stays as it was.
        try {
            return tree && tree->ControlCreated() ? QString::number((tree->*Read)()) : QString();
        } catch (const std::exception &) {
            return QString();
        }
    };
    const auto set = [tree](void (TMyrtaneX::*Write)(std::int32_t), const QString &v) {
        // Sizes that are missing, damaged or not positive become 0 and are not passed on to the
        // control.
        const int size = toInt(v, 0);
        try {
            if (tree && size > 0)
                (tree->*Write)(size);
        } catch (const std::exception &) {
        }
    };
    AddValue(
        name + QStringLiteral(".DropDownWidth"), [get] { return get(&TMyrtaneX::DropDownWidth); },
        [set](const QString &v) { set(&TMyrtaneX::SetDropDownWidth, v); });
    AddValue(
        name + QStringLiteral(".DropDownHeight"), [get] { return get(&TMyrtaneX::DropDownHeight); },
        [set](const QString &v) { set(&TMyrtaneX::SetDropDownHeight, v); });
}

void TFormStorage::AddProperty(QObject *Component, const char *Property)
{
    // The list can only be set as a whole, so it is read, extended and set again. The entry has
    // the form "Component.Property", and the component must therefore have its object name by now.
    QStringList props = m_props.StoredProps();
    props << Component->objectName() + QLatin1Char('.') + QString::fromLatin1(Property);
    m_props.setStoredProps(props);
}

void TFormStorage::AddValue(const QString &Name, std::function<QString()> Save,
                            std::function<void(const QString &)> Restore)
{
    TStoredValue v;
    v.Name = Name;
    // Both callbacks are called without a test for being set, which is why a value with nothing to
    // restore still passes an empty function.
    v.OnSave = [Save](TStoredValue &, QString &Value) { Value = Save(); };
    v.OnRestore = [Restore](TStoredValue &Self, QString &Value) {
        // a value that was never stored keeps the design
        if (!Value.isNull() && Value != Self.Value)
            Restore(Value);
    };
    // A sentinel that no stored text equals: missing values are not applied.
    v.Value = QStringLiteral("\x01");
    m_props.StoredValues().append(v);
}

QString TFormStorage::ReadString(const QString &Name, const QString &Default) const
{
    try {
        // A missing key, a missing value and a failed read all end in Default.
        const auto key = zb::platform::openRegKey(RegRoot::CurrentUser, m_key, false);
        if (key.isValid() && key.valueExists(Name))
            return key.readString(Name, Default);
    } catch (const std::exception &) {
    }
    return Default;
}

void TFormStorage::WriteString(const QString &Name, const QString &Value) const
{
    try {
        // A failed write is dropped silently; callers are not told about it.
        zb::platform::openRegKey(RegRoot::CurrentUser, m_key, true).writeString(Name, Value);
    } catch (const std::exception &) {
    }
}

std::optional<Qt::WindowStates> TFormStorage::neighbourState()
{
    // The host's client area: the MDI area of the active main window, else
    // of the first shown window that has one.
    QMdiArea *area = nullptr;
    QList<QWidget *> tops = QApplication::topLevelWidgets();
    // Put in front so that the active window is tried first. It then stands in the list twice,
    // which costs at most a second look.
    if (QWidget *active = QApplication::activeWindow())
        tops.prepend(active);
    for (QWidget *top : std::as_const(tops)) {
        if (!top->isVisible())
            continue;
        if (auto *a = qobject_cast<QMdiArea *>(top))
            area = a;
        else
            area = top->findChild<QMdiArea *>();
        if (area)
            break;
    }
    if (!area)
        return std::nullopt;
    // The child the user worked in last: the newest in the activation history.
    const QList<QMdiSubWindow *> children = area->subWindowList(QMdiArea::ActivationHistoryOrder);
    // The activation history lists the latest child last, so it is walked from the end.
    for (qsizetype i = children.size(); i-- > 0;) {
        if (children[i]->isVisible())
            return children[i]->windowState() & Qt::WindowMaximized;
    }
    // No result differs from an empty state: the first says there is no neighbour to follow, the
    // second that the neighbour is not maximized.
    return std::nullopt;
}

void TFormStorage::applyState(Qt::WindowStates State)
{
    QWidget *w = PlacementWindow();
    if (!w)
        return;
    // Acts only when the window differs from the wanted state. A window that is minimized and
    // should not be maximized stays as it is.
    if (State & Qt::WindowMaximized) {
        if (!w->isMaximized())
            w->showMaximized();
    } else if (w->isMaximized()) {
        w->showNormal();
    }
}

void TFormStorage::ApplyNeighbourState()
{
    // The neighbour's state was taken in the constructor and matters only for a window that itself
    // sits in an MDI area.
    if (m_savedWindowState && qobject_cast<QMdiSubWindow *>(PlacementWindow()))
        applyState(*m_savedWindowState);
}

bool TFormStorage::placed() const
{
    // A tool window is placed in the host's client area only; one shown on
    // its own (a test's, a headless driver's) keeps the size it was given.
    QWidget *w = PlacementWindow();
    // w differs from m_form exactly when the form sits in an MDI sub window. Forms that are no
    // plug-in forms are placed as windows of their own too.
    return m_placement && w && (w != m_form || !qobject_cast<TPluginForm *>(m_form));
}

bool TFormStorage::Restore()
{
    QWidget *w = PlacementWindow();
    if (!w)
        return false;
    const bool place = placed();
    watchPlacementWindow();
    // A starting value for the normal geometry, so that Save has one even if the window is
    // maximized from here on and no position was stored.
    if (!w->isMaximized() && !w->isMinimized())
        m_normal = w->geometry();
    QStringList lines;
    bool stored = false;
    QString showCmd, normPos;
    try {
        const auto key = zb::platform::openRegKey(RegRoot::CurrentUser, m_key, false);
        if (key.isValid()) {
            // Without a placement Save writes no Flags value, so the mere existence of the key has
            // to count as stored then.
            stored = key.valueExists(kFlags) || (!place && key.exists());
            for (const QString &name : key.valueNames()) {
                QString value;
                try {
                    value = key.readString(name);
                } catch (const std::exception &) {
                    continue; // a value of another type is not one of ours
                }
                if (name == kShowCmd)
                    showCmd = value;
                else if (name == kNormPos)
                    normPos = value;
                else if (name != kFlags)
                    lines << name + QLatin1Char('=') + value;
            }
        }
    } catch (const std::exception &) {
        // Reading broke off halfway: the lines gathered so far are not applied and the window
        // keeps its design.
        stored = false;
    }
    if (stored && place) {
        if (const auto r = PlacementRect(normPos)) {
            // The stored size is raised to the window's present minimum, which may have grown
            // since: 300x200 with a minimum of 400x150 becomes 400x200.
            const QRect wanted(r->topLeft(), r->size().expandedTo(w->minimumSize()));
            const bool maximized = w->isMaximized();
            // Geometry set on a maximized window would not become its normal one. The window is
            // therefore made normal, placed and maximized again.
            if (maximized)
                w->showNormal();
            w->setGeometry(wanted);
            m_normal = wanted;
            if (maximized)
                w->showMaximized();
        }
    }
    // The window's state: that of the other tool windows the user works in,
    // else the stored one, else the window's first state.
    if (place) {
        if (m_savedWindowState && qobject_cast<QMdiSubWindow *>(PlacementWindow()))
            applyState(*m_savedWindowState);
        else if (stored && !showCmd.isEmpty())
            applyState(toInt(showCmd, kShowNormal) == kShowMaximized ? Qt::WindowMaximized : Qt::WindowNoState);
        else
            applyState(m_initialState);
    }

    if (stored) {
        // Back to the sentinel, so that a text applied by an earlier Restore is not taken for
        // unchanged and skipped by the comparison in AddValue.
        for (TStoredValue &v : m_props.StoredValues())
            v.Value = QStringLiteral("\x01");
        // Applied after the window has its size and state, since splitter panes are fitted to the
        // room there is at this moment.
        m_props.SetText(lines.join(QStringLiteral("\r\n")));
    }
    // Columns whose width is not stored show their header text whole.
    for (const QPointer<QHeaderView> &h : std::as_const(m_fitHeaders))
        FitHeaderColumns(h);
    m_restored = stored;
    m_applied = true;
    if (place)
        keepInArea();
    if (OnRestorePlacement)
        OnRestorePlacement();
    return stored;
}

void TFormStorage::Save()
{
    QWidget *w = PlacementWindow();
    if (!w || m_key.isEmpty())
        return;
    // Called before the values are collected, so what the handler changes is still saved.
    if (OnSavePlacement)
        OnSavePlacement();
    // For a maximized or minimized window the last normal geometry is stored, not the one on
    // screen; otherwise going back to normal after the next start would have no sensible size to
    // return to.
    const QRect normal = (w->isMaximized() || w->isMinimized() || !m_normal.isValid()) ? m_normal : w->geometry();
    try {
        const auto key = zb::platform::openRegKey(RegRoot::CurrentUser, m_key, true);
        const bool place = placed();
        if (place) {
            key.writeString(kFlags, QStringLiteral("0"));
            // A minimized window comes back normal: minimized, it would be hidden.
            key.writeString(kShowCmd, QString::number(w->isMaximized() ? kShowMaximized : kShowNormal));
        }
        // Right and bottom are the edges just past the window, as PlacementRect expects them: a
        // window at 100,50 of 400x300 is written as "100,50,500,350". QRect::right() would be one
        // less.
        if (place && normal.isValid())
            key.writeString(kNormPos, QStringLiteral("%1,%2,%3,%4")
                                          .arg(normal.left())
                                          .arg(normal.top())
                                          .arg(normal.left() + normal.width())
                                          .arg(normal.top() + normal.height()));
        const QString text = m_props.GetText();
        for (const QString &line : text.split(m_props.PropertiesDelimiter(), Qt::SkipEmptyParts)) {
            // Split at the first equals sign only, since the base64 text of the docks may end in
            // equals signs that belong to the value.
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // Lines without a name or without a text are not written, so what the key holds for
            // them stays.
            if (eq > 0 && eq + 1 < line.size())
                key.writeString(line.left(eq), line.mid(eq + 1));
        }
    } catch (const std::exception &) {
        // The placement is a convenience: a store that cannot be written
        // does not keep the window open.
    }
}

void TFormStorage::watchPlacementWindow()
{
    QWidget *w = PlacementWindow();
    // The window can change between calls, for instance when the form moves into a sub window. The
    // filter is then taken off the old one, so that its events no longer count.
    if (w == m_watched)
        return;
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_watched = w;
    if (w)
        w->installEventFilter(this);
    auto *sub = qobject_cast<QMdiSubWindow *>(w);
    // The viewport is what the children move in; its size also changes when the area's scroll bars
    // come and go.
    QWidget *area = sub && sub->mdiArea() ? sub->mdiArea()->viewport() : nullptr;
    if (area != m_watchedArea) {
        if (m_watchedArea)
            m_watchedArea->removeEventFilter(this);
        m_watchedArea = area;
        if (area)
            area->installEventFilter(this);
    }
}

void TFormStorage::keepInArea()
{
    auto *sub = qobject_cast<QMdiSubWindow *>(PlacementWindow());
    QMdiArea *area = sub ? sub->mdiArea() : nullptr;
    // Maximized and minimized windows get their place from the MDI area and are not moved here.
    if (!area || !sub->isVisible() || (sub->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
        return;
    zb::platform::FitIntoClientArea(sub);
}

void TFormStorage::fitMaximized()
{
    // A maximized window fills the host's client area even when that is
    // smaller than the window's own minimum; back to normal, the minimum
    // holds again.
    auto *sub = qobject_cast<QMdiSubWindow *>(PlacementWindow());
    QMdiArea *area = sub ? sub->mdiArea() : nullptr;
    if (!area || !m_form)
        return;
    if (sub->isMaximized()) {
        // Noted once for each maximized spell. Later calls find the reduced minimum on the form
        // and must not take it for the real one.
        if (!m_formMinimum)
            m_formMinimum = m_form->minimumSize();
        // The viewport less the frame of the sub window: 800x500 with a frame of 8x30 leaves
        // 792x470. A form minimum of 900x400 is then lowered to 792x400, while one that fits
        // stays.
        const QSize room = area->viewport()->size() - (sub->size() - sub->contentsRect().size());
        const QSize fitted = m_formMinimum->boundedTo(room.expandedTo(QSize(0, 0)));
        // Nothing is touched when the minimum fits already, so repeated calls do not lay the
        // window out again.
        if (m_form->minimumSize() != fitted) {
            m_form->setMinimumSize(fitted);
            sub->setMinimumSize(QSize(0, 0));
            sub->setGeometry(area->viewport()->rect());
        }
    } else if (m_formMinimum) {
        // Back to normal: the noted minimum is given back and forgotten, so the next maximizing
        // notes it afresh.
        m_form->setMinimumSize(*m_formMinimum);
        m_formMinimum.reset();
    }
}

bool TFormStorage::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() == QEvent::Show && qobject_cast<QSplitter *>(Watched))
        Watched->setProperty(kSplitterShown, true);
    // A settling splitter resized (the window placed, maximized, its client
    // area's scroll bars come and gone): its panes get their stored sizes
    // again, unless they were changed meanwhile.
    if (Event->type() == QEvent::Resize) {
        // The filter runs before the splitter lays out its panes for the new size, so sizes()
        // still gives the old ones. If they equal Applied, nobody has changed them and the stored
        // sizes are fitted to the new room; otherwise they are dropped for good.
        if (auto *splitter = qobject_cast<QSplitter *>(Watched); splitter && m_panes.contains(splitter)) {
            if (splitter->sizes() == m_panes[splitter].Applied)
                applyPanes(splitter);
            else
                m_panes.remove(splitter);
        }
    }
    // Queued, so that the change of state is finished before the window is resized or moved. With
    // this object as context the call is dropped if the storage is deleted first.
    if (Watched == m_watched && Event->type() == QEvent::WindowStateChange)
        QMetaObject::invokeMethod(
            this,
            [this] {
                fitMaximized();
                keepInArea();
            },
            Qt::QueuedConnection);
    if (Watched == m_watchedArea && Event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, [this] { keepInArea(); }, Qt::QueuedConnection);
    if (Watched == m_watched && (Event->type() == QEvent::Move || Event->type() == QEvent::Resize)) {
        auto *w = static_cast<QWidget *>(Watched);
        // Follows the normal geometry while the user moves and sizes the window. The geometry of a
        // maximized window must not get in here, because Save relies on this value.
        if (w->isVisible() && !(w->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
            m_normal = w->geometry();
    }
    return QObject::eventFilter(Watched, Event);
}

std::optional<QRect> PlacementRect(const QString &Text)
{
    // Reads left, top, right and bottom, the last two exclusive: "100,50,500,350" is a 400x300
    // window at 100,50. Negative positions are allowed. Another count, a part that is no number,
    // or a width or height not above 0 gives no result.
    const QStringList parts = Text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (v[2] <= v[0] || v[3] <= v[1])
        return std::nullopt;
    return QRect(QPoint(v[0], v[1]), QSize(v[2] - v[0], v[3] - v[1]));
}

QString ProductRegistryKey()
{
    try {
        // The root comes from the host's provider; if it cannot be made, throws or names none, the
        // fixed key below is used.
        TTavrinProvider provider;
        const QString root = provider.Get_RegVistrelRoot();
        if (!root.isEmpty())
            return root;
    } catch (const std::exception &) {
    }
    return QStringLiteral("Software\\Zembra");
}

namespace {

// Names the unnamed children of a kind by their order ("<Kind>1", ...),
// passing over the names that children of that kind have already.
template<typename W>
QList<W *> namedChildren(QWidget *Form, const QString &Kind)
{
    // Children that have a name are returned as well; only the others are renamed. The names
    // become names of registry values, so they rest on the order of the children staying the same.
    QList<W *> out = Form->findChildren<W *>();
    QSet<QString> taken;
    for (W *w : out)
        taken.insert(w->objectName());
    int n = 0;
    for (W *w : out) {
        ++n;
        if (!w->objectName().isEmpty())
            continue;
        // The number counts named children too. With "", "ToolBar1", "" the first finds ToolBar1
        // taken and becomes ToolBar2, and the third becomes ToolBar3.
        QString name = Kind + QString::number(n);
        for (int k = n; taken.contains(name); ++k)
            name = Kind + QString::number(k + 1);
        w->setObjectName(name);
        taken.insert(name);
    }
    return out;
}

} // namespace

TFormStorage *SetupToolFrame(QWidget *Form, const ToolFrame &Frame, const QString &RootKey)
{
    // The form is the parent and deletes the storage with itself.
    auto *store = new TFormStorage(Form);
    store->setObjectName(QStringLiteral("FormStorage"));
    store->SetKey((RootKey.isEmpty() ? ProductRegistryKey() : RootKey) + QStringLiteral("\\") + Frame.Tool);
    store->SetInitialState(Frame.InitialState);
    store->SetPlacement(Frame.Placement);
    const auto skipped = [&Frame](QObject *o) { return Frame.Skip.contains(o->objectName()); };
    // A copy, because controls that get a splitter bar below are added to it, so that their width
    // is stored without being listed.
    QStringList widths = Frame.Widths;
    for (const ToolFrame::ControlSplitter &c : Frame.ControlSplitters) {
        QWidget *control = Form->findChild<QWidget *>(c.Control);
        if (!control)
            continue;
        if (auto *bar = AddControlSplitter(control, c.Name, c.MinSize)) {
            // in a tool bar, the bar's action says whether it shows
            QAction *item = nullptr;
            if (auto *toolBar = qobject_cast<QToolBar *>(bar->parentWidget()))
                for (QAction *a : toolBar->actions())
                    if (toolBar->widgetForAction(a) == bar)
                        item = a;
            // A widget in a tool bar is shown and hidden through its action; setting the widget's
            // own visibility would not last there.
            if (item)
                item->setVisible(!c.Hidden);
            else
                bar->setVisible(!c.Hidden);
            if (!widths.contains(c.Control))
                widths << c.Control;
        }
    }
    for (QToolBar *bar : namedChildren<QToolBar>(Form, QStringLiteral("ToolBar")))
        if (!skipped(bar))
            store->AddToolBar(bar);
    for (QMainWindow *docks : namedChildren<QMainWindow>(Form, QStringLiteral("Docks")))
        if (!skipped(docks))
            store->AddDocks(docks);
    for (QSplitter *splitter : namedChildren<QSplitter>(Form, QStringLiteral("Splitter"))) {
        if (skipped(splitter))
            continue;
        // Splitters not listed get 0, which leaves their panes' minimums alone. Names are compared
        // after the naming above, so an entry may also refer to a given name such as "Splitter1".
        int min = 0;
        for (const auto &s : Frame.Splitters)
            if (s.first == splitter->objectName())
                min = s.second;
        store->AddSplitter(splitter, min);
    }
    // Headers registered here are left out below, or one column would be stored under two names.
    QList<QHeaderView *> listed;
    for (const auto &c : Frame.Columns) {
        QWidget *w = Form->findChild<QWidget *>(c.first);
        auto *header = qobject_cast<QHeaderView *>(w);
        if (!header) {
            if (auto *tree = qobject_cast<QTreeView *>(w))
                header = tree->header();
            else if (auto *table = qobject_cast<QTableView *>(w))
                header = table->horizontalHeader();
        }
        if (header) {
            store->AddColumns(header, c.second);
            listed << header;
        }
    }
    // The other lists: their columns under the list's name.
    const auto columnsOf = [&](QAbstractItemView *view, QHeaderView *header) {
        if (!header || listed.contains(header) || header->orientation() != Qt::Horizontal || skipped(view))
            return;
        QStringList names;
        // Sixteen names whatever the number of columns now, since the number is checked again on
        // saving and restoring. Columns from the seventeenth on are not stored.
        for (int i = 0; i < 16; ++i)
            names << view->objectName() + QStringLiteral(".Col%1").arg(i);
        store->AddColumns(header, names);
        listed << header;
    };
    for (QTreeView *tree : namedChildren<QTreeView>(Form, QStringLiteral("List")))
        columnsOf(tree, tree->header());
    for (QTableView *table : namedChildren<QTableView>(Form, QStringLiteral("Grid")))
        columnsOf(table, table->horizontalHeader());
    for (const QString &name : std::as_const(widths)) {
        if (QWidget *w = Form->findChild<QWidget *>(name)) {
            // Keeps the control from being shrunk below 64 pixels. With a splitter bar the bar's
            // own smallest width does that.
            if (name == QLatin1String("MyrtaneX") && !ControlSplitterOf(w))
                w->setMinimumWidth(std::max(w->minimumWidth(), 64));
            store->AddWidth(w);
        }
    }
    for (const QString &name : Frame.Buttons)
        if (auto *b = Form->findChild<QToolButton *>(name))
            store->AddButton(b);
    // (the client component has no meta-object of its own: found by its type)
    for (QWidget *w : Form->findChildren<QWidget *>())
        if (auto *tree = dynamic_cast<TMyrtaneX *>(w); tree && !skipped(tree) && !tree->objectName().isEmpty())
            store->AddProjectsDropDown(tree);
    for (const QString &prop : Frame.Properties) {
        // Cut at the first dot, the part before it being the object's name. Entries without a dot,
        // with an empty name or with an unknown object are passed over.
        const qsizetype dot = prop.indexOf(QLatin1Char('.'));
        if (QObject *o = dot > 0 ? Form->findChild<QObject *>(prop.left(dot)) : nullptr)
            store->AddProperty(o, prop.mid(dot + 1).toLatin1().constData());
    }
    SetHelpContexts(Form, Frame.Help);
    // Only a plug-in form calls the storage by itself. For other forms the caller has to call
    // Restore and Save on the returned storage.
    if (auto *plugin = qobject_cast<TPluginForm *>(Form)) {
        // The host configuration box (connected when first used): the
        // host's profile changes reach the window through it.
        GeneralSettingsOf(Form)->ConfigBox();
        SetPluginFormStorage(plugin, store);
    }
    return store;
}

void SetPluginFormStorage(TPluginForm *Form, TFormStorage *Storage)
{
    // The callbacks live in the form and may outlast the storage; with the guarded pointer they do
    // nothing then.
    QPointer<TFormStorage> storage(Storage);
    Form->setProperty("zbFormStorage", QVariant::fromValue<QObject *>(Storage));
    Form->OnPlacementRestore = [storage] {
        if (storage)
            storage->Restore();
    };
    Form->OnPlacementSave = [storage] {
        if (storage)
            storage->Save();
    };
}

// Null for a form that SetPluginFormStorage has not been called for.
TFormStorage *PluginFormStorage(const QWidget *Form)
{
    return Form ? qobject_cast<TFormStorage *>(Form->property("zbFormStorage").value<QObject *>()) : nullptr;
}

// ---- TGeneralSettingsLink --------------------------------------------------------------

TGeneralSettingsLink::TGeneralSettingsLink(QObject *Owner, TTavrinProvider *Provider) : QObject(Owner)
{
    m_provider = Provider;
    // A provider of its own is made only when none was handed in. It may not be available in this
    // process, and the link then works without one.
    if (!m_provider) {
        try {
            m_provider = new TTavrinProvider(this);
        } catch (const std::exception &) {
            m_provider = nullptr;
        }
    }
    if (m_provider) {
        // A handler set earlier is kept and called after the reload, so links that share a
        // provider all hear of the change.
        auto chained = m_provider->OnGeneralChange;
        m_provider->OnGeneralChange = [this, chained](QObject *Sender) {
            Reload();
            if (chained)
                chained(Sender);
        };
    }
    // First reading of the settings. OnChange cannot have been set by the owner yet, so the owner
    // has to fetch these values itself.
    Reload();
}

TGeneralSettingsLink::~TGeneralSettingsLink() = default;

QString TGeneralSettingsLink::CssFile() const
{
    try {
        return m_provider ? m_provider->Get_CSSFilename() : QString();
    } catch (const std::exception &) {
        return QString();
    }
}

void TGeneralSettingsLink::Reload(const QString &Profile)
{
    // The profile is sought in order: the argument, the window's own, the host's last one and
    // finally "default".
    if (!Profile.isEmpty())
        m_profile = Profile;
    else if (CurrentProfile && !CurrentProfile().isEmpty())
        m_profile = CurrentProfile();
    try {
        if (!m_provider)
            return;
        // Without a profile of the window's own: the host's current one.
        if (Profile.isEmpty() && !(CurrentProfile && !CurrentProfile().isEmpty()))
            m_profile = m_provider->Get_LastProfile();
        if (m_profile.isEmpty())
            m_profile = QStringLiteral("default");
        // Read into a local first: if the provider throws halfway, m_settings still holds the
        // earlier settings whole, and neither the read count nor OnChange moves.
        THostConfiguration settings;
        m_provider->ReadVistrelProfile(m_profile, settings);
        m_settings = settings;
        ++m_reads;
    } catch (const std::exception &) {
        // No provider in this process: the settings keep what they hold.
        return;
    }
    if (OnChange)
        OnChange(m_settings);
}

// The string stays the caller's and is read and written through the pointer at later calls, so it
// has to live as long as these two callbacks do.
void TGeneralSettingsLink::KeepOwnProfile(QString *Profile, std::function<void()> Reread)
{
    CurrentProfile = [Profile] { return *Profile; };
    OnProfileChange = [Profile, Reread](const QString &Name) {
        *Profile = Name;
        if (Reread)
            Reread();
    };
}

void TGeneralSettingsLink::ProfileChange(const QString &Name)
{
    // The window takes over the name before the reload, so OnChange handlers find the window's own
    // profile up to date.
    if (OnProfileChange)
        OnProfileChange(Name);
    Reload(Name);
}

THostConfigBox *TGeneralSettingsLink::ConfigBox()
{
    // Tried once only: after a failure later calls get null at once and do not attempt it again.
    if (!m_boxTried) {
        m_boxTried = true;
        try {
            m_box = new THostConfigBox(this);
            m_box->OnProfileChange = [this](QObject *, QString &Name, QString &) { ProfileChange(Name); };
        } catch (const std::exception &) {
            m_box = nullptr;
        }
    }
    return m_box;
}

QWidget *TGeneralSettingsLink::PlaceFrame(QWidget *Owner, const QString &Profile)
{
    THostConfigBox *box = ConfigBox();
    if (!box)
        return nullptr;
    try {
        QWidget *frame = nullptr;
        box->FrameFactory(Owner, frame);
        // An empty Profile means the one the link works with. m_frame and m_frameProfile are set
        // only after loading succeeded, so SaveFrame cannot write back a frame whose loading
        // failed.
        const QString profile = Profile.isEmpty() ? m_profile : Profile;
        box->Load(profile);
        m_frame = frame;
        m_frameProfile = profile.isEmpty() ? QStringLiteral("default") : profile;
        return frame;
    } catch (const std::exception &) {
        return nullptr;
    }
}

void TGeneralSettingsLink::SaveFrame()
{
    // Only a frame that shows the default profile is written back; for other profiles this call
    // does nothing.
    if (!m_box || !m_frame || m_frameProfile.compare(QLatin1String("default"), Qt::CaseInsensitive) != 0)
        return;
    try {
        m_box->Save();
    } catch (const std::exception &) {
    }
}

TGeneralSettingsLink *GeneralSettingsOf(QObject *Form, TTavrinProvider *Provider)
{
    // One link for each form: later callers share the first, and a Provider they pass is not used.
    if (auto *link = Form->findChild<TGeneralSettingsLink *>(QString(), Qt::FindDirectChildrenOnly))
        return link;
    return new TGeneralSettingsLink(Form, Provider);
}

// ---- the host's current site ------------------------------------------------------------

void FollowHostSite(QWidget *Form, const QStringList &SiteParameters)
{
    const QString id = zb::platform::valueOf(SiteParameters, QStringLiteral("ID"));
    if (!Form || id.isEmpty())
        return;
    // The control with the usual name is preferred; failing that, one of the same type is taken.
    TMyrtaneX *tree = Form->findChild<TMyrtaneX *>(QStringLiteral("MyrtaneX"));
    if (!tree)
        tree = Form->findChild<TMyrtaneX *>();
    if (!tree)
        return;
    try {
        // Set only when it differs, so the tree is not made to select the site it already shows.
        if (tree->CurrentSiteID() != id)
            tree->SetCurrentSiteID(id);
    } catch (const std::exception &) {
        // The drop-down keeps its site.
    }
}

void FollowSiteRefresh(TMyrtaneX *Tree, const QUuid &PluginClass, std::function<QString()> CurrentSite,
                       std::function<void(const QString &Desc, const QString &Url)> Renamed)
{
    // Taken before OnRefresh is replaced. If there was a handler, refreshing the tree is left to
    // it; only without one does the new handler load the data itself.
    auto chained = Tree->OnRefresh;
    QPointer<TMyrtaneX> tree(Tree);
    Tree->OnRefresh = [tree, PluginClass, CurrentSite, Renamed, chained](QObject *Sender, TUpdateFlag Flag) {
        if (chained) {
            chained(Sender, Flag);
        } else if (tree) {
            try {
                tree->LoadData(PluginClass);
            } catch (const std::exception &) {
            }
        }
        if (int(Flag) != 0 && int(Flag) != 2)
            return;
        try {
            TProjects projects;
            // The site is asked for at each refresh, so the caption follows a site changed since
            // this call. CurrentSite and Renamed are called without a test and must both be set.
            const QStringList info = projects.GetProjectInfo(CurrentSite());
            if (!info.isEmpty())
                Renamed(zb::platform::valueOf(info, QStringLiteral("DESC")), zb::platform::valueOf(info, QStringLiteral("URL")));
        } catch (const std::exception &) {
            // The caption keeps what it showed.
        }
    };
}

} // namespace zb::common
