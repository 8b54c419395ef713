// The manual submission guide and the "Website Info" tab.
#include "tools/submission/ui/Submit.h"

#include "tools/submission/engine/UILess.h"
#include "tools/submission/engine/WebsiteInfo.h"
#include "tools/submission/engine/WindowText.h"
#include "tools/searchengine/ui/PageControlEx.h"
#include "tools/searchengine/ui/SwitchSpeedBtn.h"
#include "tools/searchengine/ui/imGauge.h"

#include "platform/text/DateTime.h"
#include "platform/text/StringList.h"
#include "platform/ui/Dialogs.h"
#include "shared/webview/WebPrint.h"
#include "shared/webview/WebProfile.h"
#include "shared/zbcommon/forms/OleControl.h"
#include "components/controls/Boxes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWebEngineCore/QWebEngineHistory>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

using zb::platform::MessageDlg;
using zb::platform::TMsgDlgType;

namespace {

const QString kInterruptQuestion =
    QStringLiteral("Are you sure you want to interrupt submission and go back to Info Page ?");
const QString kAutoPopulateNote = QStringLiteral(
    "With this option selected, Title, Description and Keywords will be populated from the meta tags of your Web "
    "pages during the submission  procedure.\r\n\r\nSome search engines alow you to enter a limited number of "
    "characters or words in their 'Title', 'Description' and 'Keywords' fields. If your Title, Description and "
    "Keywords exceed their limits, your submission may end in failure.");
// A field's label: its text and the red "*" of a required field, its
// limits on a line below (so that the labels leave the fields their room).
QWidget *fieldLabel(QWidget *Parent, const QString &Text, const QString &Limits = QString())
{
    auto *box = new QWidget(Parent);
    auto *lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(3);
    row->addWidget(new QLabel(Text, box));
    auto *star = new QLabel(QStringLiteral("*"), box);
    star->setObjectName(QStringLiteral("RequiredMark"));
    QPalette palette = star->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    star->setPalette(palette);
    row->addWidget(star);
    row->addStretch();
    lines->addLayout(row);
    if (!Limits.isEmpty())
        lines->addWidget(new QLabel(Limits, box));
    lines->addStretch();
    return box;
}

// The trees' light background.
const QColor kTreeBackground(255, 255, 247);

} // namespace

// ---- manual guide ------------------------------------------------------------------

QWidget *TSubmit::buildManualPage()
{
    auto *box = new TControlScrollBox;
    QWidget *page = box->Content();
    auto *layout = new QHBoxLayout(page);
    auto *split = new QSplitter(page);
    split->setChildrenCollapsible(false);
    layout->addWidget(split);
    auto *left = new QWidget(split);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->addWidget(new QLabel(QStringLiteral("Manual submissions"), left));
    ManualElTree = new QTreeWidget(left);
    ManualElTree->setObjectName(QStringLiteral("ManualElTree"));
    ManualElTree->setHeaderLabels({QStringLiteral("Engine"), QStringLiteral("Last Submitted")});
    // The names whole; a guide's description (or the date of a record)
    // beside them on as many lines as it needs.
    fitColumns(ManualElTree, {QHeaderView::ResizeToContents, QHeaderView::Stretch});
    QPalette palette = ManualElTree->palette();
    palette.setColor(QPalette::Base, kTreeBackground);
    ManualElTree->setPalette(palette);
    leftLayout->addWidget(ManualElTree, 1);
    leftLayout->addWidget(new QLabel(QStringLiteral("Put down comments on a selected search engine here "), left));
    memManualComments = new QPlainTextEdit(left);
    memManualComments->setObjectName(QStringLiteral("memManualComments"));
    memManualComments->setMaximumHeight(100);
    leftLayout->addWidget(memManualComments);
    auto *buttons = new QHBoxLayout;
    btnManualSubmitNow = switchButton(left, "btnManualSubmitNow", QStringLiteral("Go to Submission"), QStringLiteral("Go to Infopage"), &TSubmit::acManualSubmitNowExecute);
    btnMakeRecord = new QToolButton(left);
    btnMakeRecord->setObjectName(QStringLiteral("btnMakeRecord"));
    btnMakeRecord->setText(QStringLiteral("Make Record"));
    btnResetRecord = new QToolButton(left);
    btnResetRecord->setObjectName(QStringLiteral("btnResetRecord"));
    btnResetRecord->setText(QStringLiteral("Reset Record"));
    buttons->addWidget(btnManualSubmitNow);
    buttons->addWidget(btnMakeRecord);
    buttons->addWidget(btnResetRecord);
    leftLayout->addLayout(buttons);
    auto *right = new QWidget(split);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto *holder = new QWidget(right);
    holder->setObjectName(QStringLiteral("WBMHolder"));
    holder->setMinimumWidth(240);
    new QVBoxLayout(holder);
    holder->layout()->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(holder, 1);
    // The browser's tool bar: history, stop, refresh, preview and print.
    Toolbar972 = new QToolBar(right);
    Toolbar972->setObjectName(QStringLiteral("Toolbar972"));
    Toolbar972->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const auto tool = [this](const char *Name, const QString &Text, QStyle::StandardPixmap Icon) {
        QAction *a = Toolbar972->addAction(style()->standardIcon(Icon), Text);
        a->setObjectName(QLatin1String(Name));
        return a;
    };
    tbbBack = tool("tbbBack", QStringLiteral("Back"), QStyle::SP_ArrowBack);
    tbbForward = tool("tbbForward", QStringLiteral("Forward"), QStyle::SP_ArrowForward);
    tbbStop = tool("tbbStop", QStringLiteral("Stop"), QStyle::SP_BrowserStop);
    tbbRefresh = tool("tbbRefresh", QStringLiteral("Refresh"), QStyle::SP_BrowserReload);
    Toolbar972->addSeparator();
    acPrintPreview = tool("tbbPreview1", QStringLiteral("Print preview"), QStyle::SP_FileDialogContentsView);
    acPrint = tool("tbbPrint2", QStringLiteral("Print"), QStyle::SP_DialogSaveButton);
    // The bar shows every button: its pane is never narrower than the bar.
    Toolbar972->setMinimumWidth(Toolbar972->sizeHint().width());
    rightLayout->addWidget(Toolbar972);
    connect(tbbBack, &QAction::triggered, this, [this] { manualBrowser()->back(); });
    connect(tbbForward, &QAction::triggered, this, [this] { manualBrowser()->forward(); });
    connect(tbbStop, &QAction::triggered, this, [this] { manualBrowser()->stop(); });
    connect(tbbRefresh, &QAction::triggered, this, [this] { manualBrowser()->reload(); });
    connect(acPrintPreview, &QAction::triggered, this, [this] { printGuide(true); });
    connect(acPrint, &QAction::triggered, this, [this] { printGuide(false); });
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({300, 600});
    // The tree's pop-up menu: the three actions of the buttons below it.
    acManualSubmitNow = new QAction(QStringLiteral("Go to Submission"), this);
    acManualSubmitNow->setObjectName(QStringLiteral("acManualSubmitNow"));
    acManualMakeRecord = new QAction(QStringLiteral("Make Record"), this);
    acManualMakeRecord->setObjectName(QStringLiteral("acManualMakeRecord"));
    acManualResetRecord = new QAction(QStringLiteral("Reset Record"), this);
    acManualResetRecord->setObjectName(QStringLiteral("acManualResetRecord"));
    for (QAction *a : {acManualSubmitNow, acManualMakeRecord, acManualResetRecord})
        ManualElTree->addAction(a);
    ManualElTree->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The menu item is the button's click: it switches the button's face.
    connect(acManualSubmitNow, &QAction::triggered, this, [this] { btnManualSubmitNow->click(); });
    connect(acManualMakeRecord, &QAction::triggered, this, [this] { acManualMakeRecordExecute(); });
    connect(acManualResetRecord, &QAction::triggered, this, [this] { acManualResetRecordExecute(); });
    connect(ManualElTree, &QTreeWidget::currentItemChanged, this, [this] { ManualElTreeItemFocused(); });
    connect(btnMakeRecord, &QToolButton::clicked, this, [this] { acManualMakeRecordExecute(); });
    connect(btnResetRecord, &QToolButton::clicked, this, [this] { acManualResetRecordExecute(); });
    connect(memManualComments, &QPlainTextEdit::textChanged, this, [this] { memManualCommentsChange(); });
    return box;
}

QWebEngineView *TSubmit::manualBrowser()
{
    auto *holder = Notebook->widget(1)->findChild<QWidget *>(QStringLiteral("WBMHolder"));
    auto *view = holder->findChild<QWebEngineView *>(QStringLiteral("WBM"));
    if (view)
        return view;
    view = new QWebEngineView(holder);
    view->setObjectName(QStringLiteral("WBM"));
    view->setPage(new QWebEnginePage(zb::webview::OwnOriginProfile(), view));
    holder->layout()->addWidget(view);
    // The gauge runs while the browser loads; Back and Forward follow its
    // history.
    connect(view, &QWebEngineView::loadStarted, this, [this] {
        FManualLoading = true;
        if (!FBusy)
            startGauge();
        updateGuideBar();
    });
    // A page that did not load leaves the browser's own error page: that is
    // a document to print too.
    connect(view, &QWebEngineView::loadFinished, this, [this] {
        FManualLoading = false;
        FManualLoaded = true;
        if (!FBusy)
            stopGauge();
        updateGuideBar();
    });
    connect(view, &QWebEngineView::urlChanged, this, [this] { updateGuideBar(); });
    return view;
}

void TSubmit::updateGuideBar()
{
    auto *view = Notebook->widget(1)->findChild<QWebEngineView *>(QStringLiteral("WBM"));
    tbbBack->setEnabled(view && view->history()->canGoBack());
    tbbForward->setEnabled(view && view->history()->canGoForward());
    tbbStop->setEnabled(view && FManualLoading);
    tbbRefresh->setEnabled(view != nullptr);
    // Printing needs a document.
    acPrintPreview->setEnabled(view && FManualLoaded);
    acPrint->setEnabled(view && FManualLoaded);
}

void TSubmit::printGuide(bool Preview)
{
    auto *view = Notebook->widget(1)->findChild<QWebEngineView *>(QStringLiteral("WBM"));
    if (!view)
        return;
    const zb::webview::PrintOutcome outcome =
        PrintHook ? PrintHook(view, Preview) : zb::webview::PrintWithDialog(view, Preview, this);
    if (outcome != zb::webview::PrintOutcome::Failed)
        return;
    QApplication::beep();
    MessageDlg((Preview ? QStringLiteral("Error preview. ") : QStringLiteral("Error printing. "))
                   + QStringLiteral("The browser could not render the document for the printer") + QStringLiteral("."),
               TMsgDlgType::mtError, zb::platform::mbOK, this);
}

QString TSubmit::focusedManualEngine(bool *Child) const
{
    QTreeWidgetItem *item = ManualElTree->currentItem();
    if (Child)
        *Child = item && item->parent();
    return item ? item->text(0) : QString();
}

void TSubmit::showGuide()
{
    const QString engine = focusedManualEngine();
    const int index = FEngines.IndexOf(engine);
    if (index < 0)
        return;
    FManualHtml = ReplaceBaseUrl(FEngines.EngineField(index, kSubRegSkript).toString(), CorePath);
    FManualUrl.clear();
    if (Notebook->widget(1)->isVisible())
        manualBrowser()->setHtml(FManualHtml, QUrl::fromLocalFile(CorePath));
}

void TSubmit::ManualElTreeItemFocused()
{
    const QString engine = focusedManualEngine();
    if (engine.isEmpty())
        return;
    showGuide();
    FFilling = true;
    memManualComments->setPlainText(FHistory.Read(engine, SiteUrl).Comment);
    FFilling = false;
}

void TSubmit::acManualSubmitNowExecute()
{
    const QString engine = focusedManualEngine();
    const int index = FEngines.IndexOf(engine);
    if (btnManualSubmitNow->Swithced()) {
        if (index < 0) {
            btnManualSubmitNow->SwitchBack();
            return;
        }
        if (!FBusy)
            startGauge();
        ManualElTree->setEnabled(false);
        QPalette palette = ManualElTree->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Inactive, QPalette::Window));
        ManualElTree->setPalette(palette);
        FManualHtml.clear();
        FManualUrl = FEngines.EngineField(index, kSubRegURL).toString();
        if (Notebook->widget(1)->isVisible())
            manualBrowser()->setUrl(QUrl(FManualUrl));
        if (!FBusy)
            stopGauge();
        return;
    }
    if (MessageDlg(kInterruptQuestion, TMsgDlgType::mtConfirmation, zb::platform::mbYes | zb::platform::mbNo, this)
        != zb::platform::mrYes) {
        btnManualSubmitNow->SwitchForward();
        return;
    }
    if (QWebEngineView *view = Notebook->widget(1)->findChild<QWebEngineView *>(QStringLiteral("WBM")))
        view->stop();
    ManualElTree->setEnabled(true);
    QPalette palette = ManualElTree->palette();
    palette.setColor(QPalette::Base, kTreeBackground);
    ManualElTree->setPalette(palette);
    showGuide();
}

void TSubmit::acManualMakeRecordExecute()
{
    bool child = false;
    const QString engine = focusedManualEngine(&child);
    if (!child)
        return;
    const TDateTime now = zb::platform::now();
    FHistory.Write(engine, 1, memManualComments->toPlainText(), true, SiteUrl, now);
    ManualElTree->currentItem()->setText(1, zb::platform::formatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), now));
}

void TSubmit::acManualResetRecordExecute()
{
    bool child = false;
    const QString engine = focusedManualEngine(&child);
    if (!child || ManualElTree->currentItem()->text(1).isEmpty())
        return;
    if (MessageDlg(QStringLiteral("Are you sure you want to reset record ?"), TMsgDlgType::mtConfirmation,
                   zb::platform::mbYes | zb::platform::mbNo, this)
        != zb::platform::mrYes)
        return;
    FHistory.Write(engine, 1, memManualComments->toPlainText(), false, SiteUrl, zb::platform::now());
    ManualElTree->currentItem()->setText(1, QString());
}

void TSubmit::memManualCommentsChange()
{
    const QString engine = focusedManualEngine();
    if (FFilling || engine.isEmpty())
        return;
    FHistory.Write(engine, 0, memManualComments->toPlainText(), false, SiteUrl, zb::platform::now());
}

// ---- website info --------------------------------------------------------------------

QWidget *TSubmit::buildWebsiteInfoTab()
{
    auto *box = new TControlScrollBox;
    QWidget *tab = box->Content();
    auto *layout = new QHBoxLayout(tab);
    // The group's caption wraps on its first line: as a group title it held
    // the group as wide as itself.
    auto *site = new QGroupBox(tab);
    site->setObjectName(QStringLiteral("WebsiteInfoBox"));
    auto *siteForm = new QFormLayout(site);
    auto *caption = new QLabel(
        QStringLiteral("Please use letters and numbers only; do not use the double quote (\"), \"!!!\" or \"#\""), site);
    caption->setObjectName(QStringLiteral("WebsiteInfoCaption"));
    caption->setTextFormat(Qt::PlainText);
    caption->setWordWrap(true);
    siteForm->addRow(caption);
    edTitle = new QPlainTextEdit(site);
    edDescription = new QPlainTextEdit(site);
    edKeywords = new QPlainTextEdit(site);
    edCategory = new QComboBox(site);
    edSubCategory = new QComboBox(site);
    // The box's long caption wraps in a label beside it (a click on it ticks
    // the box): unwrapped it held the group as wide as itself and squeezed
    // the owner's fields to a few letters.
    const QString autoPopulateText =
        QStringLiteral("When submitting, populate form fields with current Title, Description and Keywords tags for each page");
    edAutoPopulate = new QCheckBox(site);
    edAutoPopulate->setAccessibleName(autoPopulateText);
    edAutoPopulate->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    lbAutoPopulate = new QLabel(autoPopulateText, site);
    lbAutoPopulate->setObjectName(QStringLiteral("lbAutoPopulate"));
    lbAutoPopulate->setWordWrap(true);
    lbAutoPopulate->setTextFormat(Qt::PlainText);
    lbAutoPopulate->setBuddy(edAutoPopulate);
    lbAutoPopulate->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbAutoPopulate->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    lbAutoPopulate->installEventFilter(this);
    btnPopulateInfo = switchButton(site, "btnPopulateInfo", QStringLiteral("Populate"), QStringLiteral("Stop"), &TSubmit::btnPopulateInfoClick);
    // "Populate" beside the automatic filling's box: both fill the fields
    // from the pages' meta tags.
    auto *autoPopulateRow = new QHBoxLayout;
    autoPopulateRow->setSpacing(6);
    autoPopulateRow->addWidget(edAutoPopulate, 0, Qt::AlignTop);
    autoPopulateRow->addWidget(lbAutoPopulate, 1, Qt::AlignTop);
    autoPopulateRow->addWidget(btnPopulateInfo, 0, Qt::AlignBottom);
    siteForm->addRow(fieldLabel(site, QStringLiteral("Title (Site name):"), QStringLiteral("/max 20 words/")), edTitle);
    siteForm->addRow(fieldLabel(site, QStringLiteral("Short Description of website:"), QStringLiteral("/max 150 chars/")),
                     edDescription);
    siteForm->addRow(fieldLabel(site, QStringLiteral("Keywords related to your website:"), QStringLiteral("/max 100 chars/")),
                     edKeywords);
    siteForm->addRow(fieldLabel(site, QStringLiteral("Category:")), edCategory);
    siteForm->addRow(fieldLabel(site, QStringLiteral("Subcategory:")), edSubCategory);
    siteForm->addRow(autoPopulateRow);
    siteForm->setVerticalSpacing(4);

    auto *owner = new QGroupBox(QStringLiteral(" Owner info "), tab);
    owner->setObjectName(QStringLiteral("OwnerInfoBox"));
    auto *ownerForm = new QFormLayout(owner);
    edEmail = new QLineEdit(owner);
    edContact = new QLineEdit(owner);
    edPhone = new QLineEdit(owner);
    edOrganization = new QLineEdit(owner);
    edCountry = new QComboBox(owner);
    edCity = new QLineEdit(owner);
    // Each field shows an address of about thirty characters whole.
    for (QWidget *field : std::initializer_list<QWidget *>{edEmail, edContact, edPhone, edOrganization, edCountry, edCity})
        field->setMinimumWidth(field->fontMetrics().horizontalAdvance(QString(30, QLatin1Char('n'))) + 12);
    ownerForm->addRow(fieldLabel(owner, QStringLiteral("Email:")), edEmail);
    ownerForm->addRow(fieldLabel(owner, QStringLiteral("First and Last Name:")), edContact);
    ownerForm->addRow(fieldLabel(owner, QStringLiteral("Phone:")), edPhone);
    ownerForm->addRow(fieldLabel(owner, QStringLiteral("Organization:")), edOrganization);
    ownerForm->addRow(fieldLabel(owner, QStringLiteral("Country:")), edCountry);
    ownerForm->addRow(fieldLabel(owner, QStringLiteral("City:")), edCity);
    auto *note = new QLabel(QStringLiteral("Some search engines are known to send unsolicited emails. Please use a "
                                           "secondary email address to avoid this problem."),
                            owner);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ownerForm->addRow(note);
    btnAcceptProperties = new QToolButton(owner);
    btnAcceptProperties->setObjectName(QStringLiteral("btnAcceptProperties"));
    btnAcceptProperties->setText(QStringLiteral("Save"));
    ownerForm->addRow(btnAcceptProperties);
    layout->addWidget(site, 1);
    layout->addWidget(owner, 1);

    const QList<std::pair<QWidget *, const char *>> names{
        {edTitle, "edTitle"},         {edDescription, "edDescription"}, {edKeywords, "edKeywords"},
        {edCategory, "edCategory"},   {edSubCategory, "edSubCategory"}, {edAutoPopulate, "edAutoPopulate"},
        {edEmail, "edEmail"},         {edContact, "edContact"},         {edPhone, "edPhone"},
        {edOrganization, "edOrganization"}, {edCountry, "edCountry"}, {edCity, "edCity"}};
    for (const auto &[w, name] : names)
        w->setObjectName(QLatin1String(name));
    // Pick-only: the values are the category tables' names.
    edCategory->installEventFilter(this);
    edSubCategory->installEventFilter(this);
    // A title and keywords show two lines, a description three; a longer
    // text scrolls in its field, so that the tab fits the host's first size.
    const QList<std::pair<QPlainTextEdit *, int>> memoLines{{edTitle, 2}, {edDescription, 3}, {edKeywords, 2}};
    for (const auto &[memo, lines] : memoLines) {
        memo->setMaximumHeight(memo->fontMetrics().lineSpacing() * lines + 2 * memo->frameWidth() + 8);
        memo->setTabChangesFocus(true);
        memo->installEventFilter(this);
        connect(memo, &QPlainTextEdit::textChanged, this, [this, memo] { FieldChanged(memo); });
    }
    for (QLineEdit *edit : {edEmail, edContact, edPhone, edOrganization, edCity})
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { FieldChanged(edit); });
    connect(edCountry, &QComboBox::currentTextChanged, this, [this] { FieldChanged(edCountry); });
    connect(edCategory, &QComboBox::currentTextChanged, this, [this] { CategoryChanged(); });
    connect(edSubCategory, &QComboBox::currentTextChanged, this, [this] { FieldChanged(edSubCategory); });
    connect(edAutoPopulate, &QCheckBox::clicked, this, [this](bool On) {
        if (!FLoading && On)
            MessageDlg(kAutoPopulateNote, TMsgDlgType::mtInformation, zb::platform::mbOK, this);
        FieldChanged(edAutoPopulate);
    });
    connect(btnAcceptProperties, &QToolButton::clicked, this, [this] { acAcceptPropertiesExecute(); });
    return box;
}

bool TSubmit::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == lbSEname && Event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton) {
        lbSEnameClick();
        return true;
    }
    if (Watched == lbAutoPopulate && Event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton && edAutoPopulate->isEnabled()) {
        edAutoPopulate->click();
        return true;
    }
    if (Watched == Panel6 && Event->type() == QEvent::Resize)
        scaleLabel6();
    // Enter in the text fields and the category lists moves on to the next
    // field: a line break is no part of these values.
    if (Event->type() == QEvent::KeyPress
        && (Watched == edTitle || Watched == edDescription || Watched == edKeywords || Watched == edCategory
            || Watched == edSubCategory)) {
        const int key = static_cast<QKeyEvent *>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            auto *field = static_cast<QWidget *>(Watched);
            QWidget *next = field->nextInFocusChain();
            while (next != field && !(next->isEnabled() && next->isVisible() && (next->focusPolicy() & Qt::TabFocus)))
                next = next->nextInFocusChain();
            next->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    auto *memo = qobject_cast<QPlainTextEdit *>(Watched);
    if (memo && (memo == edTitle || memo == edDescription || memo == edKeywords)) {
        if (Event->type() == QEvent::FocusIn)
            setStatus(1, CounterText(memo->toPlainText()));
        else if (Event->type() == QEvent::FocusOut)
            setStatus(1, QString());
    }
    return TPluginForm::eventFilter(Watched, Event);
}

void TSubmit::FieldChanged(QWidget *Sender)
{
    if (FFilling)
        return;
    FUnsaved = true;
    if (FLoading || FMode != 1 || pgcAutoSubmission->currentWidget() != tsWebsiteInfo)
        return;
    if (auto *memo = qobject_cast<QPlainTextEdit *>(Sender); memo && memo->hasFocus())
        setStatus(1, CounterText(memo->toPlainText()));
}

void TSubmit::CategoryChanged()
{
    if (FFilling)
        return;
    FUnsaved = true;
    // The subcategories are those of the chosen category; a new category
    // empties the choice.
    const QString category = edCategory->currentText();
    FFilling = true;
    edSubCategory->clear();
    edSubCategory->addItem(QString());
    if (FHaveCategories
        && FCategories.Category.Locate(QStringLiteral("Name"), category, zb::dataset::loCaseInsensitive)) {
        const int id = FCategories.Category.FieldByName(QStringLiteral("ID"))->AsInteger();
        for (FCategories.SubCategory.First(); !FCategories.SubCategory.Eof(); FCategories.SubCategory.Next())
            if (FCategories.SubCategory.FieldByName(QStringLiteral("CID"))->AsInteger() == id)
                edSubCategory->addItem(FCategories.SubCategory.FieldByName(QStringLiteral("Name"))->AsString());
    }
    edSubCategory->setCurrentIndex(0);
    FFilling = false;
}

void TSubmit::LoadFields()
{
    FFilling = true;
    edTitle->setPlainText(storedValue(QStringLiteral("Title")));
    edDescription->setPlainText(storedValue(QStringLiteral("Description")));
    edKeywords->setPlainText(storedValue(QStringLiteral("Keywords")));
    FFilling = false;
    edCategory->setCurrentIndex(qMax(0, edCategory->findText(storedValue(QStringLiteral("Category")))));
    CategoryChanged();
    FFilling = true;
    edSubCategory->setCurrentIndex(qMax(0, edSubCategory->findText(storedValue(QStringLiteral("SubCategory")))));
    edAutoPopulate->setChecked(storedValue(QStringLiteral("AutoPopulate")) == QLatin1String("True"));
    edEmail->setText(storedValue(QStringLiteral("Email")));
    edContact->setText(storedValue(QStringLiteral("Contact")));
    edPhone->setText(storedValue(QStringLiteral("Phone")));
    edOrganization->setText(storedValue(QStringLiteral("Organization")));
    edCountry->setCurrentIndex(qMax(0, edCountry->findText(storedValue(QStringLiteral("Country")))));
    edCity->setText(storedValue(QStringLiteral("City")));
    FFilling = false;
    FUnsaved = false;
}

void TSubmit::SaveFields()
{
    setStoredValue(QStringLiteral("Email"), edEmail->text());
    setStoredValue(QStringLiteral("Contact"), edContact->text());
    setStoredValue(QStringLiteral("Phone"), edPhone->text());
    setStoredValue(QStringLiteral("Organization"), edOrganization->text());
    setStoredValue(QStringLiteral("Country"), edCountry->currentText());
    setStoredValue(QStringLiteral("City"), edCity->text());
    setStoredValue(QStringLiteral("Title"), edTitle->toPlainText());
    setStoredValue(QStringLiteral("Description"), edDescription->toPlainText());
    setStoredValue(QStringLiteral("Keywords"), edKeywords->toPlainText());
    setStoredValue(QStringLiteral("Category"), edCategory->currentText());
    setStoredValue(QStringLiteral("SubCategory"), edSubCategory->currentText());
    setStoredValue(QStringLiteral("AutoPopulate"),
                   edAutoPopulate->isChecked() ? QStringLiteral("True") : QStringLiteral("False"));
    saveStoredValues();
    for (const QString &name : kWebsiteInfoNames)
        zb::platform::setValue(FWebsiteInfo, name, storedValue(name));
}

void TSubmit::acAcceptPropertiesExecute()
{
    if (!FUnsaved)
        return;
    const TWebsiteInfoCheck check = CheckWebsiteInfo(edTitle->toPlainText(), edDescription->toPlainText(),
                                                     edKeywords->toPlainText(), edEmail->text(), edContact->text());
    if (!check.Ok()
        && MessageDlg(kAcceptInfoQuestion.arg(check.Reasons), TMsgDlgType::mtConfirmation,
                      zb::platform::mbYes | zb::platform::mbNo, this)
            != zb::platform::mrYes) {
        QWidget *fault[] = {edTitle, edDescription, edKeywords, edEmail, edContact};
        if (check.FirstField != TInfoField::None)
            fault[int(check.FirstField)]->setFocus();
        return;
    }
    FUnsaved = false;
    // The save shows: the gauge runs for a tick of the Save timer at least,
    // and the status bar tells when it is done.
    if (!FBusy) {
        startGauge();
        FSaveTimer.start(500);
    }
    SaveFields();
    setStatus(1, kWebsiteInfoSaved);
    UpdateActions();
}

void TSubmit::btnPopulateInfoClick()
{
    if (!btnPopulateInfo->Swithced()) {
        // Stop pressed while the page is read.
        if (FUILess)
            FUILess->Abort();
        return;
    }
    if (!FSubmitter || FPopulating)
        return;
    FPopulating = true;
    startGauge();
    MyrtaneX->setEnabled(false);
    loadConnectionSettings();
    FUILess = std::make_unique<TUILess>(*FSubmitter);
    FUILess->Load(SiteUrl + QLatin1Char('/'));
    // The read has the tool's time-out and Stop; the bound here only keeps a
    // lost reader from holding the window.
    QElapsedTimer waited;
    waited.start();
    const qint64 bound = qint64(FSubmitter->Settings.TimeoutMs) * 3 + 10000;
    while (!FUILess->Complete() && waited.elapsed() < bound) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!FUILess->Complete())
            QThread::msleep(2);
    }
    if (!FUILess->Complete())
        FUILess->Abort();
    const QStringList meta = FUILess->Complete() ? FUILess->Meta() : QStringList();
    const bool failed = !FUILess->Complete() || FUILess->Failed();
    FUILess.reset();
    const QString title = zb::platform::valueOf(meta, QStringLiteral("title"));
    const QString description = zb::platform::valueOf(meta, QStringLiteral("description"));
    const QString keywords = zb::platform::valueOf(meta, QStringLiteral("keywords"));
    if (!title.isEmpty())
        edTitle->setPlainText(title);
    if (!description.isEmpty())
        edDescription->setPlainText(description);
    if (!keywords.isEmpty())
        edKeywords->setPlainText(keywords);
    if (failed)
        setStatus(1, QStringLiteral("Cannot read the page ") + SiteUrl + QLatin1Char('/'));
    MyrtaneX->setEnabled(true);
    stopGauge();
    btnPopulateInfo->SwitchBack();
    FPopulating = false;
    if (FCloseAfterPopulate)
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}
