#include "testing/gtest/TestSupport.h"

#include "platform/com/Unknown.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QHash>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QWidget>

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

// The width of W that its parents leave in sight, up to Root or the
// viewport of a scroll area (what a scroll area hides can be scrolled to).
int widthInSight(const QWidget *W, const QWidget *Root)
{
    QRect r = W->rect();
    for (const QWidget *w = W; w != Root && !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        const QWidget *p = w->parentWidget();
        const auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget());
        if (area && area->viewport() == p)
            break;
        r = r.translated(w->pos()).intersected(p->rect());
    }
    return std::max(0, r.width());
}

// A shown sibling that overlaps W, above or below it (a control left out of
// its window's layout sits over the others, or they over it).
const QWidget *overlappingSibling(const QWidget *W)
{
    const QWidget *parent = W->parentWidget();
    if (!parent || W->isWindow())
        return nullptr;
    for (const QObject *o : parent->children()) {
        const auto *sibling = qobject_cast<const QWidget *>(o);
        if (sibling && sibling != W && !sibling->isWindow() && sibling->isVisible()
            && sibling->geometry().intersects(W->geometry()))
            return sibling;
    }
    return nullptr;
}

int textWidth(const QFontMetrics &Metrics, const QString &Text)
{
    return Metrics.size(Qt::TextShowMnemonic, Text).width();
}

struct Room
{
    int Needs = 0;
    int Has = 0;
};

// The room W's text needs and has across; Needs 0 when W shows no text of
// its own.
Room roomOf(const QWidget *W)
{
    const QStyle *style = W->style();
    if (const auto *label = qobject_cast<const QLabel *>(W)) {
        if (label->text().isEmpty() || label->wordWrap())
            return {};
        return {label->minimumSizeHint().width(), label->width()};
    }
    if (qobject_cast<const QCheckBox *>(W) || qobject_cast<const QRadioButton *>(W)) {
        const auto *button = static_cast<const QAbstractButton *>(W);
        return button->text().isEmpty() ? Room{} : Room{button->sizeHint().width(), button->width()};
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
        return {needs, button->width()};
    }
    if (const auto *button = qobject_cast<const QToolButton *>(W)) {
        // A button that draws its caption itself says what it shows: the
        // caption whole, shortened to its room and ending in "...", or none
        // (a picture-only button).
        QString shown;
        if (W->metaObject()->indexOfMethod("ShownText()") >= 0
            && QMetaObject::invokeMethod(const_cast<QWidget *>(W), "ShownText", Q_RETURN_ARG(QString, shown))) {
            const bool marked = shown.isEmpty() || shown == button->text() || shown.endsWith(QChar(0x2026))
                || shown.endsWith(QLatin1String("..."));
            return marked ? Room{} : Room{textWidth(button->fontMetrics(), button->text()), button->width()};
        }
        if (button->text().isEmpty()
            || (button->toolButtonStyle() == Qt::ToolButtonIconOnly && !button->icon().isNull()))
            return {};
        return {button->sizeHint().width(), button->width()};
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
        return {needs, field.width()};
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
        return {label.right() + 1, box->width()};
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

void cutTabs(const QTabBar *Bar, QStringList &Found)
{
    QStyleOptionTab opt;
    opt.initFrom(Bar);
    const int space = Bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &opt, Bar);
    for (int i = 0; i < Bar->count(); ++i) {
        if (!Bar->isTabVisible(i) || Bar->tabText(i).isEmpty())
            continue;
        const QRect tab = Bar->tabRect(i);
        int needs = textWidth(Bar->fontMetrics(), Bar->tabText(i)) + space;
        if (!Bar->tabIcon(i).isNull())
            needs += Bar->iconSize().width() + 4;
        const int has = std::min(tab.width(), std::max(0, tab.intersected(Bar->rect()).width()));
        if (has < needs)
            Found << describe("tab", Bar) + quoted(Bar->tabText(i)) + needsHas(needs, has);
    }
}

void cutSections(const QHeaderView *Header, QStringList &Found)
{
    if (Header->orientation() != Qt::Horizontal || !Header->model())
        return;
    QStyleOptionHeader opt;
    opt.initFrom(Header);
    const int margin = Header->style()->pixelMetric(QStyle::PM_HeaderMargin, &opt, Header);
    for (int i = 0; i < Header->count(); ++i) {
        if (Header->isSectionHidden(i))
            continue;
        const QString text = Header->model()->headerData(i, Qt::Horizontal).toString();
        if (text.isEmpty())
            continue;
        const QVariant font = Header->model()->headerData(i, Qt::Horizontal, Qt::FontRole);
        const QFontMetrics metrics(font.canConvert<QFont>() ? font.value<QFont>() : Header->font());
        const int needs = metrics.horizontalAdvance(text) + 2 * margin;
        if (Header->sectionSize(i) < needs)
            Found << describe("column", Header->parentWidget() ? Header->parentWidget() : Header) + quoted(text)
                    + needsHas(needs, Header->sectionSize(i));
    }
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

} // namespace

QStringList textsCutShort(const QWidget *Root)
{
    QStringList found;
    QList<QWidget *> widgets = Root->findChildren<QWidget *>();
    widgets.prepend(const_cast<QWidget *>(Root));
    for (const QWidget *w : std::as_const(widgets)) {
        if (!w->isVisible() || w->width() <= 0)
            continue;
        if (const auto *bar = qobject_cast<const QTabBar *>(w)) {
            cutTabs(bar, found);
            continue;
        }
        if (const auto *header = qobject_cast<const QHeaderView *>(w)) {
            cutSections(header, found);
            continue;
        }
        Room room = roomOf(w);
        if (room.Needs <= 0)
            continue;
        QString text;
        if (const auto *label = qobject_cast<const QLabel *>(w))
            text = label->text();
        else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            text = button->text();
        else if (const auto *combo = qobject_cast<const QComboBox *>(w))
            text = combo->currentText();
        else if (const auto *box = qobject_cast<const QGroupBox *>(w))
            text = box->title();
        // A sibling over or under it hides part of one of them,
        if (const QWidget *over = overlappingSibling(w)) {
            found << describe("text", w) + quoted(text) + QStringLiteral(": overlaps ")
                    + QLatin1String(over->metaObject()->className()) + u' ' + over->objectName();
            continue;
        }
        // and the parents may cut what the widget itself has room for.
        room.Has -= w->width() - widthInSight(w, Root);
        if (room.Has >= room.Needs)
            continue;
        found << describe("text", w) + quoted(text) + needsHas(room.Needs, room.Has);
    }
    return found;
}

QStringList cellsCutShort(const QAbstractItemView *View)
{
    QStringList found;
    const QAbstractItemModel *model = View ? View->model() : nullptr;
    if (!model)
        return found;
    const QStyle *style = View->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, View) + 1;
    const int check = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, View) + 2 * margin;
    const auto *tree = qobject_cast<const QTreeView *>(View);
    std::function<void(const QModelIndex &)> rows = [&](const QModelIndex &Parent) {
        for (int r = 0; r < model->rowCount(Parent); ++r) {
            for (int c = 0; c < model->columnCount(Parent); ++c) {
                const QModelIndex index = model->index(r, c, Parent);
                const QString text = index.data(Qt::DisplayRole).toString();
                const QRect rect = View->visualRect(index);
                if (text.isEmpty() || !rect.isValid())
                    continue;
                const QVariant font = index.data(Qt::FontRole);
                const QFontMetrics metrics(font.canConvert<QFont>() ? font.value<QFont>() : View->font());
                int needs = metrics.horizontalAdvance(text) + 2 * margin;
                if (index.data(Qt::CheckStateRole).isValid())
                    needs += check;
                if (!index.data(Qt::DecorationRole).isNull())
                    needs += View->iconSize().isValid() ? View->iconSize().width() + 2 * margin
                                                        : style->pixelMetric(QStyle::PM_SmallIconSize) + 2 * margin;
                if (rect.width() < needs)
                    found << describe("cell", View) + quoted(text) + needsHas(needs, rect.width());
            }
            const QModelIndex first = model->index(r, 0, Parent);
            if (tree && model->hasChildren(first) && tree->isExpanded(first))
                rows(first);
        }
    };
    rows(QModelIndex());
    return found;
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
