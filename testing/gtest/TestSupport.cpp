#include "testing/gtest/TestSupport.h"

#include "platform/com/Unknown.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QHash>
#include <QtCore/QMetaObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtGui/QTextDocument>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QWidget>

#include <climits>
#include <limits>

#include <dlfcn.h>

namespace zb::testing {

QString binDir()
{
    QString dir = qEnvironmentVariable("ZB_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

QString builtFile(const QString &name)
{
    return binDir() + QLatin1Char('/') + name;
}

bool processEventsUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

bool prepareBrowserEngine()
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}

::testing::AssertionResult registerInProcess(const QString &name, void **Module)
{
    void *module = dlopen(builtFile(name).toLocal8Bit().constData(), RTLD_NOW);
    if (!module)
        return ::testing::AssertionFailure() << dlerror();
    if (Module)
        *Module = module;
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    if (!reg)
        return ::testing::AssertionFailure() << name.toStdString() << " has no DllRegisterServer";
    const HRESULT hr = reg();
    if (hr != S_OK)
        return ::testing::AssertionFailure() << name.toStdString() << ": DllRegisterServer answered " << hr;
    return ::testing::AssertionSuccess();
}

namespace {

bool readAsMarkup(const QString &Shown, const QString &Text, Qt::TextFormat Format)
{
    if (!Shown.contains(Text))
        return false;
    return Format == Qt::RichText || (Format == Qt::AutoText && Qt::mightBeRichText(Shown));
}

QString named(const char *Kind, const QObject *Object)
{
    return QLatin1String(Kind) + u' ' + QLatin1String(Object->metaObject()->className()) + u' ' + Object->objectName();
}

// Every cell's tip of the model (bounded: the first thousand rows of each level).
void itemTips(const QAbstractItemModel *Model, const QModelIndex &Parent, const QString &Text, const QObject *View,
              QStringList &Found)
{
    const int rows = std::min(Model->rowCount(Parent), 1000);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < Model->columnCount(Parent); ++c) {
            const QModelIndex index = Model->index(r, c, Parent);
            if (readAsMarkup(index.data(Qt::ToolTipRole).toString(), Text, Qt::AutoText))
                Found << named("cell tip", View) + QStringLiteral(" (%1,%2)").arg(r).arg(c);
            if (c == 0 && Model->hasChildren(index))
                itemTips(Model, index, Text, View, Found);
        }
    }
}

} // namespace

QStringList markupShownAsMarkup(const QWidget *Root, const QString &Text)
{
    QStringList found;
    QList<QWidget *> widgets = Root->findChildren<QWidget *>();
    widgets.prepend(const_cast<QWidget *>(Root));
    for (const QWidget *w : std::as_const(widgets)) {
        if (const auto *label = qobject_cast<const QLabel *>(w);
            label && readAsMarkup(label->text(), Text, label->textFormat()))
            found << named("label", w);
        if (readAsMarkup(w->toolTip(), Text, Qt::AutoText))
            found << named("tip", w);
        if (const auto *view = qobject_cast<const QAbstractItemView *>(w); view && view->model())
            itemTips(view->model(), view->rootIndex(), Text, w, found);
    }
    for (const QAction *a : Root->findChildren<QAction *>())
        if (readAsMarkup(a->toolTip(), Text, Qt::AutoText))
            found << named("action tip", a);
    return found;
}

namespace {

// The object's kind, class and name; a widget without a name is told by its
// nearest named parent.
QString describe(const char *Kind, const QWidget *W)
{
    QString name = W->objectName();
    if (name.isEmpty()) {
        for (const QWidget *p = W->parentWidget(); p && name.isEmpty(); p = p->parentWidget())
            name = p->objectName().isEmpty() ? QString() : QStringLiteral("in ") + p->objectName();
    }
    return QLatin1String(Kind) + u' ' + QLatin1String(W->metaObject()->className()) + u' ' + name;
}

// ---- what of a widget the user sees

bool scrolls(const QScrollBar *Bar, Qt::ScrollBarPolicy Policy)
{
    return Bar && Policy != Qt::ScrollBarAlwaysOff && Bar->maximum() > Bar->minimum();
}

// The scroll area whose viewport P is; none for the host's client area (an
// MDI area): its scroll bars do not bring a tool window's parts in, the
// window itself must.
const QAbstractScrollArea *scrollAreaOfViewport(const QWidget *P)
{
    const auto *area = qobject_cast<const QAbstractScrollArea *>(P ? P->parentWidget() : nullptr);
    if (!area || area->viewport() != P || qobject_cast<const QMdiArea *>(area))
        return nullptr;
    return area;
}

// How much of a widget lies out of sight on each side, in its own pixels:
// outside its parents (each clips its children), its window, or the
// visible part of the host's client area, as far as no scroll bar of its
// own window brings that part in. Wholly out of sight: Side tells where.
struct Sight
{
    int Left = 0, Right = 0, Top = 0, Bottom = 0;
    bool Whole = false;
    const char *Side = "";
    int across() const { return Left + Right; }
    int down() const { return Top + Bottom; }
};

Sight sightOf(const QWidget *W)
{
    Sight s;
    QRect r = W->rect();
    // Once a scroll area can scroll in a direction, the user brings the
    // widget into its viewport that way: only whether the viewport shows at
    // all still counts there.
    bool freeAcross = false, freeDown = false;
    for (const QWidget *w = W; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QWidget *p = w->isWindow() ? nullptr : w->parentWidget();
        QRect room = w->rect();
        if (p) {
            r.translate(w->pos());
            room = p->rect();
            if (const QAbstractScrollArea *area = scrollAreaOfViewport(p)) {
                if (!freeAcross && scrolls(area->horizontalScrollBar(), area->horizontalScrollBarPolicy())) {
                    freeAcross = true;
                    r.setLeft(room.left());
                    r.setRight(room.right());
                }
                if (!freeDown && scrolls(area->verticalScrollBar(), area->verticalScrollBarPolicy())) {
                    freeDown = true;
                    r.setTop(room.top());
                    r.setBottom(room.bottom());
                }
            }
        }
        const QRect in = r.intersected(room);
        if (in.isEmpty()) {
            s.Whole = true;
            s.Side = r.top() > room.bottom() ? "below" : r.left() > room.right() ? "right of" : r.bottom() < room.top() ? "above" : "left of";
            return s;
        }
        if (!freeAcross) {
            s.Left += in.left() - r.left();
            s.Right += r.right() - in.right();
        }
        if (!freeDown) {
            s.Top += in.top() - r.top();
            s.Bottom += r.bottom() - in.bottom();
        }
        r = in;
        if (!p)
            break;
    }
    return s;
}

// A widget whose business is a text (a panel is not).
bool isTextWidget(const QWidget *W)
{
    return qobject_cast<const QLabel *>(W) || qobject_cast<const QAbstractButton *>(W)
        || qobject_cast<const QLineEdit *>(W) || qobject_cast<const QComboBox *>(W);
}

// A shown sibling that overlaps W, above or below it (a control left out of
// its window's layout sits over the others, or they over it). A text laid
// over a panel, wholly inside it and above it (a status shown over a list
// while it fills), is meant to be there.
const QWidget *overlappingSibling(const QWidget *W)
{
    const QWidget *parent = W->parentWidget();
    if (!parent || W->isWindow())
        return nullptr;
    const QObjectList &siblings = parent->children();
    const qsizetype at = siblings.indexOf(const_cast<QWidget *>(W));
    for (qsizetype i = 0; i < siblings.size(); ++i) {
        const auto *sibling = qobject_cast<const QWidget *>(siblings[i]);
        if (!sibling || sibling == W || sibling->isWindow() || !sibling->isVisible()
            || !sibling->geometry().intersects(W->geometry()))
            continue;
        // (children later in the list are drawn above the earlier ones)
        const bool overlay = i < at && sibling->geometry().contains(W->geometry()) && !isTextWidget(sibling);
        if (!overlay)
            return sibling;
    }
    return nullptr;
}

int textWidth(const QFontMetrics &Metrics, const QString &Text)
{
    return Metrics.size(Qt::TextShowMnemonic, Text).width();
}

// The room W's text needs and has, across and (where a text may run onto
// lines of its own) down; Needs 0 when W shows no text of its own. Shown: a
// widget that shortens its text itself says what it shows.
struct Room
{
    QString Text;
    int Needs = 0;
    int Has = 0;
    // Lines of their own: the room they need and have down, and how much
    // less will do (a last line's descent).
    int NeedsDown = 0;
    int HasDown = 0;
    QString Shown;
    int SlackDown = 0;
};

// The rows of W that the letters of a line of Text cover: the line centred
// down W as buttons and edits draw it, a label's as its alignment puts it, a
// group box's title at its top.
std::pair<int, int> inkRows(const QWidget *W, const QString &Text)
{
    const QFontMetrics metrics = W->fontMetrics();
    QString shown = Text;
    shown.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    const QRect ink = metrics.tightBoundingRect(shown);
    QRect line((W->width() - metrics.height()) / 2, (W->height() - metrics.height()) / 2, 1, metrics.height());
    if (const auto *label = qobject_cast<const QLabel *>(W)) {
        const QRect contents = label->contentsRect().marginsRemoved(QMargins(0, label->margin(), 0, label->margin()));
        if (label->alignment() & Qt::AlignTop)
            line.moveTop(contents.top());
        else if (label->alignment() & Qt::AlignBottom)
            line.moveBottom(contents.bottom());
    } else if (const auto *box = qobject_cast<const QGroupBox *>(W)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(box);
        opt.text = box->title();
        opt.subControls = QStyle::SC_GroupBoxLabel;
        line = box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
        line.setTop(line.top() + (line.height() - metrics.height()) / 2);
    }
    const int baseline = line.top() + metrics.ascent();
    return {baseline + ink.top(), baseline + ink.bottom()};
}

// The room the text of a line edit has: its contents less the text margins,
// the edit's own margin of 2 pixels a side and the buttons inside it.
int lineEditRoom(const QLineEdit *Edit)
{
    QStyleOptionFrame opt;
    opt.initFrom(Edit);
    opt.rect = Edit->rect();
    opt.lineWidth = Edit->hasFrame() ? Edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, Edit) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    QRect contents = Edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, Edit);
    contents = contents.marginsRemoved(Edit->textMargins());
    int room = contents.width() - 2 * 2;
    for (const QToolButton *b : Edit->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly))
        if (b->isVisible())
            room -= b->width();
    return room;
}

Room roomOf(const QWidget *W)
{
    const QStyle *style = W->style();
    if (const auto *label = qobject_cast<const QLabel *>(W)) {
        if (label->text().isEmpty())
            return {};
        // A wrapped label runs onto as many lines as its width needs, a
        // text of several lines needs them all; the letters of one line
        // are looked at themselves.
        const int descent = label->fontMetrics().descent();
        if (label->wordWrap())
            return {label->text(), 0, 0, label->heightForWidth(label->width()), label->height(), {}, descent};
        const QSize least = label->minimumSizeHint();
        const bool lines = label->text().contains(QLatin1Char('\n')) || label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        return {label->text(), least.width(), label->width(), lines ? least.height() : 0, label->height(), {}, descent};
    }
    if (const auto *edit = qobject_cast<const QLineEdit *>(W)) {
        if (edit->echoMode() != QLineEdit::Normal || qobject_cast<const QComboBox *>(W->parentWidget())
            || qobject_cast<const QAbstractSpinBox *>(W->parentWidget()))
            return {};
        // what the edit shows: its text, else its placeholder
        const QString text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
        if (text.isEmpty())
            return {};
        return {text, edit->fontMetrics().horizontalAdvance(text), lineEditRoom(edit), 0, 0, {}};
    }
    if (qobject_cast<const QCheckBox *>(W) || qobject_cast<const QRadioButton *>(W)) {
        const auto *button = static_cast<const QAbstractButton *>(W);
        return button->text().isEmpty() ? Room{} : Room{button->text(), button->sizeHint().width(), button->width(), 0, 0, {}};
    }
    if (const auto *button = qobject_cast<const QPushButton *>(W)) {
        if (button->text().isEmpty())
            return {};
        // The style's own measure without its 80-pixel floor for captions.
        QStyleOptionButton opt;
        opt.initFrom(button);
        int needs = textWidth(button->fontMetrics(), button->text())
            + style->pixelMetric(QStyle::PM_ButtonMargin, &opt, button)
            + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, button);
        if (!button->icon().isNull())
            needs += button->iconSize().width() + 4;
        if (button->menu())
            needs += style->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, button);
        return {button->text(), needs, button->width(), 0, 0, {}};
    }
    if (const auto *button = qobject_cast<const QToolButton *>(W)) {
        // A button that draws its caption itself says what it shows: the
        // caption whole, shortened to its room ("..."), or none (a
        // picture-only button). Shortened, the user reads only a part.
        QString shown;
        if (W->metaObject()->indexOfMethod("ShownText()") >= 0
            && QMetaObject::invokeMethod(const_cast<QWidget *>(W), "ShownText", Q_RETURN_ARG(QString, shown))) {
            if (shown.isEmpty() || shown == button->text())
                return {};
            return {button->text(), textWidth(button->fontMetrics(), button->text()),
                    textWidth(button->fontMetrics(), shown), 0, 0, shown};
        }
        if (button->text().isEmpty()
            || (button->toolButtonStyle() == Qt::ToolButtonIconOnly && !button->icon().isNull()))
            return {};
        return {button->text(), button->sizeHint().width(), button->width(), 0, 0, {}};
    }
    if (const auto *combo = qobject_cast<const QComboBox *>(W)) {
        if (combo->currentText().isEmpty())
            return {};
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        opt.frame = combo->hasFrame();
        opt.subControls = QStyle::SC_All;
        const QRect field = style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
        int needs = combo->fontMetrics().horizontalAdvance(combo->currentText());
        if (!combo->itemIcon(combo->currentIndex()).isNull())
            needs += combo->iconSize().width() + 4;
        return {combo->currentText(), needs, field.width(), 0, 0, {}};
    }
    if (const auto *box = qobject_cast<const QGroupBox *>(W)) {
        if (box->title().isEmpty())
            return {};
        QStyleOptionGroupBox opt;
        opt.initFrom(box);
        opt.text = box->title();
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        if (box->isCheckable())
            opt.subControls |= QStyle::SC_GroupBoxCheckBox;
        opt.features = box->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
        opt.textAlignment = box->alignment();
        const QRect label = style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
        return {box->title(), label.right() + 1, box->width(), 0, 0, {}};
    }
    return {};
}

QString quoted(const QString &Text)
{
    return QStringLiteral(" \"") + Text + QStringLiteral("\"");
}

QString needsHas(int Needs, int Has)
{
    return QStringLiteral(": needs %1 px, has %2").arg(Needs).arg(Has);
}

// The span [From, To) of a widget that the user sees across (in its own
// pixels), after what its sight hides.
struct Span
{
    int From = 0, To = 0;
    int clip(int Left, int Width) const { return std::max(0, std::min(Left + Width, To) - std::max(Left, From)); }
};

Span spanAcross(const QWidget *W, const Sight &S)
{
    return {S.Left, W->width() - S.Right};
}

void cutTabs(const QTabBar *Bar, const Sight &S, QStringList &Found)
{
    QStyleOptionTab opt;
    opt.initFrom(Bar);
    const int space = Bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &opt, Bar);
    const Span seen = spanAcross(Bar, S);
    for (int i = 0; i < Bar->count(); ++i) {
        if (!Bar->isTabVisible(i) || Bar->tabText(i).isEmpty())
            continue;
        const QRect tab = Bar->tabRect(i);
        int needs = textWidth(Bar->fontMetrics(), Bar->tabText(i)) + space;
        if (!Bar->tabIcon(i).isNull())
            needs += Bar->iconSize().width() + 4;
        const int has = seen.clip(tab.left(), tab.width());
        if (has < needs)
            Found << describe("tab", Bar) + quoted(Bar->tabText(i)) + needsHas(needs, has);
    }
}

// The view a header or a viewport belongs to.
const QAbstractItemView *viewOf(const QWidget *W)
{
    return qobject_cast<const QAbstractItemView *>(W ? W->parentWidget() : nullptr);
}

bool scrollsAcross(const QAbstractScrollArea *Area)
{
    return Area && scrolls(Area->horizontalScrollBar(), Area->horizontalScrollBarPolicy());
}

bool scrollsDown(const QAbstractScrollArea *Area)
{
    return Area && scrolls(Area->verticalScrollBar(), Area->verticalScrollBarPolicy());
}

void cutSections(const QHeaderView *Header, const Sight &S, QStringList &Found)
{
    if (Header->orientation() != Qt::Horizontal || !Header->model())
        return;
    QStyleOptionHeader opt;
    opt.initFrom(Header);
    const int margin = Header->style()->pixelMetric(QStyle::PM_HeaderMargin, &opt, Header);
    // A section past the right edge of a view that cannot scroll there is
    // cut by the edge (or by what hides the header).
    const bool free = scrollsAcross(viewOf(Header));
    const Span seen = free ? Span{0, std::numeric_limits<int>::max()} : spanAcross(Header, S);
    for (int i = 0; i < Header->count(); ++i) {
        if (Header->isSectionHidden(i))
            continue;
        const QString text = Header->model()->headerData(i, Qt::Horizontal).toString();
        if (text.isEmpty())
            continue;
        const QVariant font = Header->model()->headerData(i, Qt::Horizontal, Qt::FontRole);
        const QFontMetrics metrics(font.canConvert<QFont>() ? font.value<QFont>() : Header->font());
        const int needs = metrics.horizontalAdvance(text) + 2 * margin;
        const int has = seen.clip(Header->sectionViewportPosition(i), Header->sectionSize(i));
        if (has < needs)
            Found << describe("column", Header->parentWidget() ? Header->parentWidget() : Header) + quoted(text)
                    + needsHas(needs, has);
    }
}

// The cells of a view as the user sees them: a text wider (or, on lines
// of its own, higher) than its cell is shortened by the view ("Failed.
// Click t..."), and a cell past the viewport's edge where the view cannot
// scroll is cut by it. A cell whose hint shows the whole text is read
// there. Rows of the shown levels, the first thousand of each.
void cutCells(const QAbstractItemView *View, bool Strict, QStringList &Found)
{
    const QAbstractItemModel *model = View->model();
    if (!model)
        return;
    if (const auto *list = qobject_cast<const QListView *>(View); list && list->viewMode() == QListView::IconMode)
        return;
    const QStyle *style = View->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, View) + 1;
    const int check = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, View) + 2 * margin;
    const int icon = View->iconSize().isValid() ? View->iconSize().width() + 2 * margin
                                                : style->pixelMetric(QStyle::PM_SmallIconSize) + 2 * margin;
    const auto *tree = qobject_cast<const QTreeView *>(View);
    // (a view that wraps its texts runs them onto more lines)
    bool wraps = false;
    if (Strict) {
        if (tree)
            wraps = tree->wordWrap();
        else if (const auto *table = qobject_cast<const QTableView *>(View))
            wraps = table->wordWrap();
        else if (const auto *list = qobject_cast<const QListView *>(View))
            wraps = list->wordWrap();
    }
    // What of the viewport the user sees, where the view cannot scroll.
    const QWidget *viewport = View->viewport();
    const Sight sight = Strict ? sightOf(viewport) : Sight{};
    if (sight.Whole)
        return;
    const bool freeAcross = !Strict || scrollsAcross(View), freeDown = !Strict || scrollsDown(View);
    const QRect seen(QPoint(freeAcross ? INT_MIN / 2 : sight.Left, freeDown ? INT_MIN / 2 : sight.Top),
                     QPoint(freeAcross ? INT_MAX / 2 : viewport->width() - sight.Right - 1,
                            freeDown ? INT_MAX / 2 : viewport->height() - sight.Bottom - 1));
    std::function<void(const QModelIndex &)> rows = [&](const QModelIndex &Parent) {
        const int count = std::min(model->rowCount(Parent), Strict ? 1000 : INT_MAX);
        for (int r = 0; r < count; ++r) {
            for (int c = 0; c < model->columnCount(Parent); ++c) {
                const QModelIndex index = model->index(r, c, Parent);
                const QString text = index.data(Qt::DisplayRole).toString();
                QRect rect = View->visualRect(index);
                if (text.isEmpty() || !rect.isValid())
                    continue;
                if (Strict && index.data(Qt::ToolTipRole).toString().contains(text))
                    continue;
                if (Strict) {
                    rect = rect.intersected(seen);
                    if (rect.isEmpty()) {
                        Found << describe("cell", View) + quoted(text) + QStringLiteral(": out of sight past the edge of the list");
                        continue;
                    }
                }
                const QVariant font = index.data(Qt::FontRole);
                const QFontMetrics metrics(font.canConvert<QFont>() ? font.value<QFont>() : View->font());
                int extra = 2 * margin;
                if (index.data(Qt::CheckStateRole).isValid())
                    extra += check;
                if (!index.data(Qt::DecorationRole).isNull())
                    extra += icon;
                if (!wraps) {
                    // a text of several lines shows them one under another
                    int widest = 0;
                    for (const QString &line : text.split(QLatin1Char('\n')))
                        widest = std::max(widest, metrics.horizontalAdvance(line));
                    if (rect.width() < widest + extra) {
                        Found << describe("cell", View) + quoted(text) + needsHas(widest + extra, rect.width());
                        continue;
                    }
                }
                if (!Strict)
                    continue;
                const int flags = wraps ? int(Qt::TextWordWrap) : 0;
                const int down = metrics.boundingRect(QRect(0, 0, std::max(rect.width() - extra, 1), INT_MAX / 2), flags, text).height();
                if (down > rect.height() + 1)
                    Found << describe("cell", View) + quoted(text)
                            + QStringLiteral(": needs %1 px down, has %2").arg(down).arg(rect.height());
            }
            const QModelIndex first = model->index(r, 0, Parent);
            if (tree && model->hasChildren(first) && tree->isExpanded(first))
                rows(first);
        }
    };
    rows(View->rootIndex());
}

// A tool bar too narrow for its controls hides the ones that do not fit
// and offers them behind its extension button ("»"): each is listed.
void behindExtension(const QToolBar *Bar, QStringList &Found)
{
    for (QAction *a : Bar->actions()) {
        QWidget *w = Bar->widgetForAction(a);
        if (!a->isVisible() || a->isSeparator() || !w || w->isVisible())
            continue;
        QString text = a->text();
        if (const auto *combo = qobject_cast<const QComboBox *>(w))
            text = combo->currentText();
        else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            text = button->text();
        Found << describe("control", w) + quoted(text) + QStringLiteral(": behind the extension button of ")
                + Bar->objectName();
    }
}

// Shown widgets under Root, Root first.
QList<QWidget *> shownUnder(const QWidget *Root)
{
    QList<QWidget *> out;
    QList<QWidget *> all = Root->findChildren<QWidget *>();
    all.prepend(const_cast<QWidget *>(Root));
    for (QWidget *w : std::as_const(all))
        if (w->isVisible())
            out << w;
    return out;
}

// Parts of Qt's own controls (a drop-down's edit, a spin box's edit, a tab
// bar's scroll buttons, scroll bars, a tool bar's extension button): their
// control answers for them.
bool partOfAControl(const QWidget *W)
{
    if (W->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<const QScrollBar *>(W))
        return true;
    const QWidget *p = W->parentWidget();
    return p && (qobject_cast<const QComboBox *>(p) || qobject_cast<const QAbstractSpinBox *>(p)
                 || qobject_cast<const QTabBar *>(p) || qobject_cast<const QScrollBar *>(p));
}

// A widget the user works with (a text of its own aside).
bool isControl(const QWidget *W)
{
    return qobject_cast<const QAbstractButton *>(W) || qobject_cast<const QComboBox *>(W)
        || qobject_cast<const QLineEdit *>(W) || qobject_cast<const QAbstractSpinBox *>(W)
        || qobject_cast<const QAbstractItemView *>(W) || qobject_cast<const QTextEdit *>(W)
        || qobject_cast<const QPlainTextEdit *>(W) || qobject_cast<const QTabBar *>(W)
        || (qobject_cast<const QAbstractSlider *>(W) && !qobject_cast<const QScrollBar *>(W));
}

} // namespace

QStringList textsCutShort(const QWidget *Root)
{
    QStringList found;
    for (const QWidget *w : shownUnder(Root)) {
        if (w->width() <= 0 || w->height() <= 0 || partOfAControl(w))
            continue;
        const Sight sight = sightOf(w);
        // a widget wholly out of sight is out of reach, not cut
        if (sight.Whole)
            continue;
        if (const auto *bar = qobject_cast<const QTabBar *>(w)) {
            cutTabs(bar, sight, found);
            continue;
        }
        if (const auto *header = qobject_cast<const QHeaderView *>(w)) {
            cutSections(header, sight, found);
            continue;
        }
        if (const auto *view = qobject_cast<const QAbstractItemView *>(w)) {
            cutCells(view, true, found);
            continue;
        }
        Room room = roomOf(w);
        if (room.Needs <= 0 && room.NeedsDown <= 0)
            continue;
        // A sibling over or under it hides part of one of them,
        if (const QWidget *over = overlappingSibling(w)) {
            found << describe("text", w) + quoted(room.Text) + QStringLiteral(": overlaps ")
                    + QLatin1String(over->metaObject()->className()) + u' ' + over->objectName();
            continue;
        }
        if (!room.Shown.isEmpty()) {
            found << describe("text", w) + quoted(room.Text) + QStringLiteral(": shown as") + quoted(room.Shown);
            continue;
        }
        // the widget itself may be too small for it, and what hides part
        // of the widget (its parents, the edge of its window or of the
        // client area) cuts what the widget has room for.
        room.Has -= sight.across();
        if (room.Needs > 0 && room.Has < room.Needs) {
            found << describe("text", w) + quoted(room.Text) + needsHas(room.Needs, room.Has);
            continue;
        }
        if (room.NeedsDown > 0) {
            const int has = room.HasDown - sight.down();
            if (has < room.NeedsDown - room.SlackDown)
                found << describe("text", w) + quoted(room.Text)
                        + QStringLiteral(": needs %1 px down, has %2").arg(room.NeedsDown).arg(has);
            continue;
        }
        // One line: its letters, with a part cut off by the widget's own
        // height or out of sight above or below (a pixel of a descender
        // alone the eye does not miss).
        const auto [top, bottom] = inkRows(w, room.Text);
        const int lost = std::max(sight.Top - top, 0) + std::max(bottom - (w->height() - 1 - sight.Bottom), 0);
        if (lost > 1)
            found << describe("text", w) + quoted(room.Text)
                    + QStringLiteral(": %1 of its %2 px of letters cut off").arg(std::min(lost, bottom - top + 1)).arg(bottom - top + 1);
    }
    return found;
}

QStringList controlsOutOfReach(const QWidget *Root)
{
    QStringList found;
    for (const QWidget *w : shownUnder(Root)) {
        if (partOfAControl(w) || qobject_cast<const QHeaderView *>(w))
            continue;
        const Room room = roomOf(w);
        const bool text = room.Needs > 0 || room.NeedsDown > 0;
        if (!text && !isControl(w))
            continue;
        const QString what = describe("control", w) + (text ? quoted(room.Text) : QString());
        if (w->width() <= 0 || w->height() <= 0) {
            found << what + QStringLiteral(": out of reach, given no room (%1 x %2)").arg(w->width()).arg(w->height());
            continue;
        }
        const Sight sight = sightOf(w);
        if (sight.Whole) {
            found << what + QStringLiteral(": out of reach, wholly %1 the visible area").arg(QLatin1String(sight.Side));
            continue;
        }
        // Partly out of sight: a text says so itself; a list, an edit or a
        // slider with part of it hidden (and its scroll bars with it) is out
        // of reach there. A few pixels of a frame are no loss.
        constexpr int kSlack = 4;
        if (text)
            continue;
        if (sight.down() > kSlack)
            found << what + QStringLiteral(": out of reach, %1 px of its %2 %3 the visible area")
                                .arg(sight.down())
                                .arg(w->height())
                                .arg(QLatin1String(sight.Bottom >= sight.Top ? "below" : "above"));
        else if (sight.across() > kSlack)
            found << what + QStringLiteral(": out of reach, %1 px of its %2 %3 the visible area")
                                .arg(sight.across())
                                .arg(w->width())
                                .arg(QLatin1String(sight.Right >= sight.Left ? "right of" : "left of"));
    }
    return found;
}

QStringList cellsCutShort(const QAbstractItemView *View)
{
    QStringList found;
    if (View)
        cutCells(View, false, found);
    return found;
}

void dragAsAHand(QWidget *Bar, int D)
{
    QWindow *window = Bar->window()->windowHandle();
    const QPoint start = Bar->mapTo(Bar->window(), QPoint(Bar->width() / 2, Bar->height() / 2));
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    const int step = D < 0 ? -8 : 8;
    for (int done = 0; done != D;) {
        done = std::abs(D - done) < 8 ? D : done + step;
        QTest::mouseMove(window, start + QPoint(done, 0));
        QCoreApplication::processEvents();
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(D, 0));
    QCoreApplication::processEvents();
}

bool styleAnimationRuns(QWidget *W)
{
    // The style's animations of a widget are its children.
    W->repaint();
    for (const QAbstractAnimation *a : W->findChildren<QAbstractAnimation *>())
        if (a->state() == QAbstractAnimation::Running)
            return true;
    return false;
}

bool drawnLegibly(QWidget *W, const QRect &Area)
{
    const auto lightness = [](QRgb Colour) {
        return (0.299 * qRed(Colour) + 0.587 * qGreen(Colour) + 0.114 * qBlue(Colour)) / 255.0;
    };
    const QImage image = W->grab(Area).toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb ground = 0;
    int most = -1;
    for (auto i = counts.cbegin(); i != counts.cend(); ++i)
        if (i.value() > most) {
            most = i.value();
            ground = i.key();
        }
    int ink = 0;
    for (auto i = counts.cbegin(); i != counts.cend(); ++i)
        if (std::abs(lightness(i.key()) - lightness(ground)) > 0.4)
            ink += i.value();
    return ink >= 8;
}

QStringList controlsBehindExtension(const QWidget *Root)
{
    QStringList found;
    QList<QToolBar *> bars = Root->findChildren<QToolBar *>();
    if (auto *bar = qobject_cast<QToolBar *>(const_cast<QWidget *>(Root)))
        bars.prepend(bar);
    for (const QToolBar *bar : std::as_const(bars))
        if (bar->isVisible())
            behindExtension(bar, found);
    return found;
}

void saveScreenshot(QWidget *Widget, const QString &Name)
{
    const QString folder = qEnvironmentVariable("ZB_SCREENSHOTS");
    if (folder.isEmpty() || !Widget)
        return;
    Widget->grab().save(folder + u'/' + Name + QStringLiteral(".png"));
}

} // namespace zb::testing
