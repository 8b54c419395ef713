#pragma once
// TDorielForm: the meta tag editor's window. One page at a time: the visual
// view (TVisualEditor, a browser page in design mode), five grids of the
// page's meta tags, headings, images, comments and links, the HTML source
// (QScintilla), find and replace in the source, and the formatting tool
// bars. Not bound to a site: every launch opens a new window.
//
//   auto *f = new TDorielForm;                // shows a new page
//   f->LoadFromFile(path);                    // async: DocumentReady() once loaded
//   f->SaveToFile(f->FileName());             // in the page's own charset
//
// A page is read from its bytes in the charset of its last content-type
// meta ("iso-8859-1" without one) and saved in the charset its metas name
// then; a loaded page loses its GENERATOR meta and a new one gets
// "Zembra". Whether the document changed is the CRC-32 of its HTML
// element's serialisation against the one taken at load or save.
//
// Grid rows are bound to their elements by node id and tag; a write to an
// element that has gone (or is now another element) is refused with a
// message and the grids are filled again.
//
// The window's placement (state, normal position, the focused control, the
// tab set's page and height) is written to the registry when the window
// closes and read at its first show, under HKEY_CURRENT_USER\<the
// provider's general root>\Doriel\UI (the placement itself in its subkey
// TDorielForm); the addresses opened from the address box are kept there
// too, the kAddressHistory newest first.
//
// Failures reach the user as message boxes ("can't open file %s", "can't
// open URL %s", "can't save file %s", "Text not found"); the window stays
// usable. Main thread only; no call blocks on the network (an address is
// fetched asynchronously).

#include "shared/zbcommon/forms/PlugForm.h"
#include "tools/metaeditor/engine/PageDocument.h"
#include "tools/metaeditor/engine/PageGrids.h"

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class QAction;
class QComboBox;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
class QToolBar;
class QToolButton;
class QsciScintilla;
class TVisualEditor;
class TTextSearchDialog;

class TTavrinProvider;
namespace zb::controls {
class TSanSplitter;
}

class TDorielForm : public TPluginForm
{
    Q_OBJECT
public:
    // Addresses kept in the address box's history (its drop-down rows).
    static constexpr int kAddressHistory = 20;

    explicit TDorielForm(QWidget *Parent = nullptr);
    ~TDorielForm() override;

    // Document commands.
    void NewDocument();
    // False (and the message) when the file cannot be read; the current
    // document, its name and caption stay then.
    bool LoadFromFile(const QString &Path);
    // An address (a file path without "://" opens as a file). Async for
    // http and https; false when it cannot start.
    bool LoadFromURL(const QString &Address);
    bool SaveToFile(const QString &Path);
    bool QuerySave();
    std::uint32_t DocumentChecksum();
    QString DocumentCharset();
    void SetMetaValue(const QString &Name, const QString &Value);

    void btnNewClick();
    void btnOpenClick();
    void btnSaveClick();
    void btnSaveAsClick();
    // The chosen address, "http://" put in front of one that names no file
    // and has no protocol.
    void IEAddress1UrlSelected(const QString &Address);
    // The address box completes file-system paths while its text is one.
    static bool AddressIsPath(const QString &Text);
    static QString AddressWithProtocol(const QString &Text);
    // The file an opened address was read from ("file://" or a path), the
    // one Save writes back to; "newpage.htm" for any other address.
    static QString LocalFileOfAddress(const QString &Address);

    // The registry key of the window's stored state (under
    // HKEY_CURRENT_USER); the placement lies in its subkey "TDorielForm".
    QString StorageKey() const { return m_storageKey; }
    void FormStorageSavePlacement();
    // StatePart: the stored window state is taken too (not when the host
    // shows other tool windows, whose state this one follows). False when
    // no placement was stored.
    bool FormStorageRestorePlacement(bool StatePart);

    // Grids, source, formatting.
    void FillGrids();
    void UpdateSource();
    void RefreshToolbar();
    void DOM2SynSync();
    void SetCommandValue(const QString &Name, const QVariant &Value);
    void ExecDocCommand(const QUuid &Group, int Number, bool Prompt, const QVariant &Input = QVariant());
    void ShowSearchDialog(bool Replace);
    void DoSearchReplace(bool Replace, bool Backward);

    bool Ready() const { return FReady; }
    // The last save wrote the page as the browser serialises it (an edit
    // outside the grids), not the page as read with the grids' elements
    // patched.
    bool LastSaveWhole() const { return m_lastSaveWhole; }
    // Why the last save could not patch the page as read (empty when it did,
    // or when an edit outside the grids asked for the whole page).
    QString LastPatchFailure() const { return m_patchFailure; }
    bool IsNewDocument() const { return FNewDocument; }
    std::uint32_t SavedChecksum() const { return FSavedChecksum; }
    QString FileName() const { return FFileName; }
    TVisualEditor *Editor() const { return DHTML; }
    QsciScintilla *Source() const { return SynEdit1; }
    QTableWidget *Grid(zb::metaeditor::TGridKind Kind) const;
    QTabWidget *Tabs() const { return PageControl1; }
    QAction *Action(const QString &Name) const;
    QComboBox *AddressBox() const { return IEAddress1; }

    // The file dialogs, replaceable for tests and headless use: the chosen
    // file, or empty when cancelled.
    std::function<QString()> ChooseOpenFile;
    std::function<QString(const QString &Proposed)> ChooseSaveFile;
    // The search dialogs' modal run, replaceable likewise: true for OK.
    std::function<bool(TTextSearchDialog *Dialog)> RunSearchDialog;

Q_SIGNALS:
    // A document finished loading and the grids and source are filled.
    void DocumentReady();

protected:
    void showEvent(QShowEvent *Event) override;

private:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    // The first show: the host's other tool windows' state, then the
    // stored placement (queued, after the host has sized the sub-window).
    void PluginFormShow();
    // The widget whose placement is kept: the MDI sub-window that holds the
    // form, or the form when it is a window of its own.
    QWidget *placementWindow();
    void keepAddress(const QString &Address);
    void buildLayout();
    void buildToolbars(class QBoxLayout *Into);
    void arrangeToolbarRows();
    QTableWidget *makeGrid(const QString &Name, const QStringList &Headers);
    // The grids of a loaded document, filled while the page is still
    // serialised; DHTMLDocumentComplete fills them when no elements came
    // ahead.
    void DHTMLDocumentListed(const QString &Elements);
    void DHTMLDocumentComplete(bool Ok, const QVariantMap &Page);
    // Elements: the page bridge's "elements" answer (ElementsFromJson), of
    // the document of load number Serial (m_loadSerial when it was asked
    // for). Kept for later while gridsBusy().
    void fillGrids(const QString &Elements, quint64 Serial);
    // A grid write is under way, or the user is in a cell editor.
    bool gridsBusy() const;
    // The listing kept by fillGrids, once the grids are no longer busy.
    void fillPendingGrids();
    void applyToolbarState(const QVariantMap &State);
    // The page took the focus: the tool bar and the grids follow it without
    // waiting for the page.
    void refreshWhenEntered();
    QString sourceOf(const QString &OuterHtml) const;
    // False (and the message Failure with the reason) when the bytes cannot
    // be read faithfully.
    bool applyLoadedBytes(const QByteArray &Bytes, const QUrl &Base, const QString &CaptionPath, const QString &Failure);
    QList<std::pair<QString, QString>> metaPairs();
    void gauge(bool On);
    void setCaptionPath(const QString &Path);
    void setSourceText(const QString &Text);
    void SynEdit1Change();
    void SynEdit1Exit();
    // The source view gets the document's text when it is behind it, with
    // its caret and scroll position kept.
    void bringSourceUpToDate();
    void Timer1Timer();
    void gridChanged(zb::metaeditor::TGridKind Kind, QTableWidgetItem *Item);
    void updateSearchActions();
    bool writeFile(const QString &Path, const QByteArray &Bytes);
    // The save dialog (ChooseSaveFile), offering the document's file name;
    // ".htm" added to a name without an extension. Empty when cancelled.
    QString askSaveFile();
    // A document under way (an open, a new page, the source view's reload)
    // may already be shown and edited: the save question and a save wait
    // for it, at most kCallTimeoutMs, and a source edit waiting for its
    // reload goes in first. False when it did not complete.
    bool waitForDocument();
    void cantOpen(const QString &Format, const QString &What);

    // Document state.
    bool FReady = false;
    bool FNewDocument = false;
    std::uint32_t FSavedChecksum = 0;
    QString FBaseCaption;
    QString FFileName;
    QStringList FBlockFormats;
    bool FSearchFromCaret = false;
    zb::metaeditor::TPageFrame m_frame;
    // The page's text as read or last saved, while the document stems from
    // it (not after a reload from the source view), its charset and mark.
    QString m_asRead;
    bool m_asReadValid = false;
    QString m_readCharset;
    QByteArray m_bom;
    // The document changed in a way the source view does not show yet.
    bool m_sourceBehind = false;
    bool m_lastSaveWhole = false;
    QString m_patchFailure;
    QUrl m_base;
    bool m_filling = false;
    // Grid writes under way (each waits for the page inside its grid's
    // commit), the listing kept while the grids were busy (with its load
    // number) and whether a grid write went in after it was taken.
    int m_gridWrites = 0;
    std::optional<std::pair<QString, quint64>> m_pendingFill;
    bool m_pendingOutdated = false;
    // Loads and reloads of the page so far, and the one whose document
    // the grids' rows were listed from.
    quint64 m_loadSerial = 0;
    quint64 m_gridsSerial = 0;
    bool m_settingSource = false;
    bool m_listed = false;     // DHTMLDocumentListed ran for the load under way
    bool m_enteredRefresh = false; // refreshWhenEntered's answers are awaited
    TTavrinProvider *TavrinProvider1 = nullptr;
    QString m_storageKey;
    bool m_shown = false;
    QRect m_normalRect;        // the placement window's geometry when last neither maximized nor minimized
    QString m_activeControl;   // the focused control's name when the close was asked for
    QList<zb::metaeditor::TGridKind> m_gridKinds;
    QList<QTableWidget *> m_grids;
    QPointer<QNetworkReply> m_urlReply;
    QNetworkAccessManager *m_net = nullptr;

    // Parts.
    QComboBox *IEAddress1 = nullptr;
    class QMainWindow *m_docks = nullptr;
    // The second tool-bar row's bars, and the one of them that starts a
    // third row where the window is too narrow for the second.
    QList<class QToolBar *> m_secondRowBars;
    class QToolBar *m_rowBreakBar = nullptr;
    class QCompleter *m_historyCompleter = nullptr;
    class QCompleter *m_fileCompleter = nullptr;
    // The address the box gave last (Enter, the drop-down list, a
    // completion), opened once the key or click that gave it is handled.
    QString m_enteredAddress;
    bool m_addressQueued = false;
    bool m_addressLeft = false; // the address box is handling its focus-out
    bool m_addressTyping = false; // typed into since the box last gave an address or lost the focus
    zb::controls::TSanSplitter *SanSplitter1 = nullptr;
    TVisualEditor *DHTML = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QsciScintilla *SynEdit1 = nullptr;
    QToolBar *tbbSearch = nullptr;
    QLabel *m_statusText = nullptr;
    QProgressBar *m_gauge = nullptr;
    QTimer *Timer1 = nullptr;
    QComboBox *cbFontName = nullptr;
    QComboBox *cbFontSize = nullptr;
    QComboBox *cbFontStyle = nullptr;
    QHash<QString, QAction *> m_actions;
};
