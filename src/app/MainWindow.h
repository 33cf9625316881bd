#ifndef PAGEWELL_MAIN_WINDOW_H
#define PAGEWELL_MAIN_WINDOW_H

#include "app/PreviewLoader.h"
#include "workers/ConversionProcess.h"
#include "workers/ReadingImagesProcess.h"
#include "workers/WindowSteps.h"

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QToolButton;

namespace pagewell {

class TClickableLabel;
class TColorSelect;
class TFilenameEdit;
class THiddenBrowser;
class TImageListModel;
class TImageListView;
class TPageLayoutControls;
class TPreviewPanel;
class TPreviewPicture;
class TTextRecognitionControls;
class TShell;
class TUserDialogs;

// The product's identity as the installer recorded it, and what follows from it.
struct TAppIdentity
{
    QString AppVersion;
    QString AppWebsite;
    // The maker's domain when the website lies on it, otherwise empty.
    QString SiteDomain;
    // "mailto:" and the feedback mailbox, followed by SiteDomain.
    QString FeedbackLink;
};

// The services the window uses from the desktop; tests give scripted ones.
struct TPlatformServices
{
    TUserDialogs& Dialogs;
    TShell& Shell;
    // False keeps the window from contacting the maker's server (tests never leave the machine).
    bool Online = true;
};

// The main window: the image list on the left, the preview, the document properties and the
// output file on the right, the menus, and the status bar with progress and links.
class TMainForm : public QMainWindow, public TReadingWindow, public TConversionWindow
{
    Q_OBJECT

  public:
    explicit TMainForm(TPlatformServices services, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Start-up could not read the program's identity; the error has been shown and the
    // program is to end.
    bool TerminateRequested() const { return m_TerminateRequested; }
    const TAppIdentity& Identity() const { return m_Identity; }
    TImageListModel& ImageList() { return *m_ImageList; }
    QString PreviewFileName() const { return m_PreviewFileName; }

    // Files and folders named on the command line or handed over by a second start: added as
    // a drop would add them. Kept until the window is idle when a worker runs.
    void OpenFiles(const QStringList& names);

    // The workers in progress, if any.
    TReadingImagesProcess* ReadingWorker() const { return m_ReadingWorker; }
    TConversionProcess* ConversionWorker() const { return m_ConversionWorker; }
    // The upgrade question came during a run and is asked when the run has ended.
    bool UpgradeQuestionWaiting() const { return !m_WaitingUpgradeQuestion.isEmpty(); }
    // The conversion worker's engine; tests may give one that fails on purpose.
    void SetEngineFactory(TConversionCore::EngineFactory factory)
    {
        m_EngineFactory = std::move(factory);
    }
    // How previews are read, on the loader's thread; tests give a slow or scripted reader. A
    // preview on its way is forgotten.
    void SetPreviewReader(TPreviewLoader::TReader reader);

    // Shared window steps; the workers run them on the window's thread.
    void EnterBusyState(TBusyVariant variant) override;
    void LeaveBusyState(TBusyVariant variant) override;
    void RefreshPreviewHint() override;
    void ClearPreview();
    void ShellOpen(const QString& address);

    // Reading worker steps.
    void SuspendListRepaint(bool suspended) override;
    void ShowReadingProgress(int32_t index, int32_t count, const QString& fileName) override;
    void AddImageRow(const TImageRow& row) override;
    void PassOverFile(const TPassedOverFile& file) override;

    // Conversion worker steps.
    TConversionJob TakeConversionJob() override;
    void ShowConversionProgress(const TConversionProgress& progress) override;
    bool ShowPreviewsDuringConversion() override;
    void SelectCurrentRow(int32_t imageNumber) override;
    void ShowWritingStatus() override;
    void ShowFileError(const QString& fileName, const QString& reason) override;
    void ShowFileDamage(const QString& fileName, const QString& damage) override;
    void ShowWriteError(const QString& reason) override;
    void ShowVerifyingStatus() override;
    void ShowVerificationResult(const QString& text, bool passed) override;
    void ShowUnrecognizedPages(const QList<TUnrecognizedPage>& pages) override;

    // The preview's picture as decoded, and the bits per pixel of its file.
    const QImage& PreviewBitmap() const { return m_PreviewBitmap; }
    int PreviewBitDepth() const { return m_PreviewBitDepth; }
    // The shown image's own size, which the picture may be smaller than.
    QSize PreviewImageSize() const { return m_PreviewImageSize; }
    // A preview has been asked for and its answer not yet shown.
    bool PreviewPending() const { return m_PendingPreview.has_value(); }

  signals:
    // The window has closed for good; the program ends with it.
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Composition (MainWindow.cpp).
    void createMenus();
    void createListPanel();
    void createPreviewPanel();
    void createStatusBar();
    void createLayout();
    void connectCommands();
    void FormCreate();
    void readIdentity();
    void ResizeMainForm();
    void sPanel1Resize();
    void placeListInfo();

    // List commands (MainWindowList.cpp).
    void sBitBtnAddImageClick();
    void sBitBtnAddFolderClick();
    void HandleDroppedFiles(const QStringList& names);
    void sButtonRemoveClick();
    void sBitBtnClearClick();
    void Removeduplications1Click();
    void sButtonSelectAllClick();
    void sButtonDeselectAllClick();
    void sButtonInverseSelectionClick();
    void sButtonMoveUpClick();
    void sButtonMoveDownClick();
    void moveChecked(bool up);
    void moveRowsTo(const std::vector<size_t>& rows, size_t destination);
    void InterleaveFrontsBacks1Click();
    // The command takes two checked rows at least, and never while the window is busy.
    void refreshInterleaveCommand();
    void UpdateListCounter();
    void MenuItemShowgridClick();
    // `passedOver`: names the collection left out, reported with those the worker passes over.
    void StartReadingWorker(const QStringList& names,
                            const QList<TPassedOverFile>& passedOver = {});
    // The status bar line about the names the last reading run passed over.
    void showPassedOver();
    // A line in the status bar after a run, its details in the tool tip; shown when the run
    // has ended, and hidden when empty.
    void setStatusNote(const QString& summary, const QString& details);
    void showStatusNote();
    void fitStatusNote();

    // Help, links, About and the update check (MainWindowHelp.cpp).
    void connectHelpCommands();
    void startUpdateCheck();
    void WebsiteClick();
    void sBitBtnTutorialClick();
    void ImageSocialFacebookClick();
    void ImageSocialTwitterClick();
    void ImageSocialGooglePClick();
    void Feedback1Click();
    void Donate1Click();
    void ImageInfoClick();
    void About1Click();
    void ShowTutorialControls();
    void AskToUpgrade(const QString& message);
    // Runs the update check's steps on the window and ends a running check when the window
    // goes; a child of the window.
    class TUpdateCheckLink;

    // Start and stop, the output file and the open-after toggle (MainWindowConversion.cpp).
    void connectConversionCommands();
    void sBitBtnStartClick();
    void sFilenameEditOutputClick();
    void chooseOutputFile();
    void AfterDialog();
    void SetOutputPDF(const QString& text);
    void ImageClearOutputClick();
    void sSpeedButtonOpenPDFClick();
    void sColorSelect1Click();
    void StartConversionWorker();

    // Preview (MainWindowPreview.cpp).
    void connectPreviewCommands();
    void SelectImageFromList(int row);
    // Asks the loader for the file's preview; ShowLoadedPreview shows it when it comes.
    void LoadPreview(const TPageSource& source);
    void ShowLoadedPreview(const TPreviewAnswer& answer);
    void dropPendingPreview();
    void createPreviewLoader(TPreviewLoader::TReader reader);
    // The most a preview picture can show: the screen, in device pixels.
    QSize previewRoom() const;
    void sPanelContentResize();
    void FitPreviewName();
    void sBitBtnPreviewNextClick();
    void sBitBtnPreviewPrevClick();
    // The image on its page, when a page size is chosen.
    void showPagePreview();

    // The choices kept between runs (MainWindowSettings.cpp).
    void restoreUserChoices();
    void rememberOptions();
    // The document's properties as the fields hold them.
    void takeDocumentProperties(TConversionOptions& options) const;

    // Busy state and shared steps (MainWindowBusy.cpp).
    void setCommandsEnabled(bool enabled);
    int currentImageWidth() const;
    void showCurrentImage(const QString& text);

    // What waits for a worker's end: names handed over while it ran, and closing the window.
    void workerFinished();
    bool workerRunning() const;
    bool conversionRunning() const;
    // The reading and the conversion worker, null where none runs.
    std::array<QThread*, 2> workers() const;
    // Asks the running workers to stop after the file in hand.
    void interruptWorkers();
    // Stops a running worker and waits for it while still running its window steps.
    void stopWorkers();

    TPlatformServices m_Services;
    TAppIdentity m_Identity;
    bool m_TerminateRequested = false;
    // The shown picture's name (ShownName): the path, and the page of a file of several.
    QString m_PreviewFileName;
    QStringList m_PendingOpen;
    bool m_CloseWhenIdle = false;
    QString m_WaitingUpgradeQuestion;
    QPointer<TReadingImagesProcess> m_ReadingWorker;
    QPointer<TConversionProcess> m_ConversionWorker;
    TConversionCore::EngineFactory m_EngineFactory = MakeVellocEngine;
    // The preview asked for last, until its answer is shown or no longer wanted. A failure that
    // was asked for during a conversion is not reported: the run reports the file itself.
    struct TPendingPreview
    {
        uint64_t Ticket = 0;
        // The picture's shown name (ShownName), its identity.
        QString FileName;
        bool DuringConversion = false;
    };
    std::optional<TPendingPreview> m_PendingPreview;
    uint64_t m_LastPreviewTicket = 0;
    std::unique_ptr<TPreviewLoader> m_PreviewLoader;
    // The decoded preview picture, possibly smaller than the image, whose own size drives the
    // preview labels and scale.
    QImage m_PreviewBitmap;
    QSize m_PreviewImageSize;
    int m_PreviewBitDepth = 0;
    bool m_PreviewTransparent = false;
    // How the shown file is turned on its page, and its size there, turned, in points.
    int m_PreviewOrientation = 1;
    QSizeF m_PreviewShownPt;
    // How far the reading variant moved the current-image label, undone when it ends.
    int m_ReadingLabelShift = 0;
    // The names of the reading run in progress, or of the last one, that gave no row.
    QList<TPassedOverFile> m_PassedOver;
    // The status bar's note after the last run, whole; its label shows what fits.
    QString m_StatusNote;

    TImageListModel* m_ImageList = nullptr;

  public:
    // Help, links, About and the update check (MainWindowHelp.cpp).
    // The scheme and host the update check asks, "http://" and the maker's domain unless set
    // here before a window is created (tests point it at a local server).
    static void SetUpdateCheckServer(const QString& serverAddress);

  public:
    // The controls, named after their role, so that each can be found and checked.
    QMenu* FileMenu = nullptr;
    QMenu* EditMenu = nullptr;
    QMenu* HelpMenu = nullptr;
    QAction* Addimage1 = nullptr;
    QAction* Addfolder1 = nullptr;
    QAction* Startconversion1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* Selectallimages1 = nullptr;
    QAction* Deselectall1 = nullptr;
    QAction* InverseSelection1 = nullptr;
    QAction* Removeduplications1 = nullptr;
    QAction* Removeselected1 = nullptr;
    QAction* Clearlist1 = nullptr;
    // The checked rows are a one-sided scan of two-sided sheets; puts them in reading order.
    QAction* InterleaveFrontsBacks1 = nullptr;
    QAction* MenuItemShowgrid = nullptr;
    QAction* Website1 = nullptr;
    QAction* Videotutorial1 = nullptr;
    QAction* Feedback1 = nullptr;
    QAction* Donate1 = nullptr;
    QAction* About1 = nullptr;

    QSplitter* sSplitter1 = nullptr;
    QFrame* sPanel1 = nullptr;
    QWidget* sPanelListTop = nullptr;
    QWidget* sPanelListBottom = nullptr;
    QPushButton* sBitBtnAddImage = nullptr;
    QPushButton* sBitBtnAddFolder = nullptr;
    QPushButton* sButtonRemove = nullptr;
    QPushButton* sBitBtnClear = nullptr;
    QPushButton* sBitBtnTutorial = nullptr;
    TImageListView* sListViewImages = nullptr;
    QPushButton* sButtonSelectAll = nullptr;
    QPushButton* sButtonDeselectAll = nullptr;
    QPushButton* sButtonInverseSelection = nullptr;
    QToolButton* sButtonMoveUp = nullptr;
    QToolButton* sButtonMoveDown = nullptr;
    QLabel* sLabelListInfo = nullptr;
    THiddenBrowser* WebBrowserPlayer = nullptr;

    QFrame* sPanel4 = nullptr;
    QFrame* sPanel5 = nullptr;
    QWidget* sPanel11 = nullptr;
    QCheckBox* sCheckBoxShowPreviewDuringConversion = nullptr;
    QLabel* sLabelName = nullptr;
    QToolButton* sBitBtnPreviewPrev = nullptr;
    QToolButton* sBitBtnPreviewNext = nullptr;
    TPreviewPanel* sPanelContent = nullptr;
    TPreviewPicture* ImagePNG = nullptr;
    QLabel* sLabelProperties = nullptr;
    QLabel* sLabelScale = nullptr;
    QLineEdit* sEditTextTitle = nullptr;
    QLineEdit* sEditAuthor = nullptr;
    QLineEdit* sEditSubject = nullptr;
    QLineEdit* sEditKeywords = nullptr;
    QCheckBox* sCheckBoxThumbnails = nullptr;
    QCheckBox* sCheckBoxBookmarks = nullptr;
    // Decoded images deflated with PNG row predictors; remembered in the user's settings.
    QCheckBox* sCheckBoxSmallerFiles = nullptr;
    TColorSelect* sColorSelect1 = nullptr;
    TPageLayoutControls* sPageLayout = nullptr;
    QToolButton* ImageInfo = nullptr;
    QToolButton* ImageClearOutput = nullptr;
    TFilenameEdit* sFilenameEditOutput = nullptr;
    QToolButton* sSpeedButtonOpenPDF = nullptr;
    // Read the written PDF back and compare every page with its image; remembered.
    QCheckBox* sCheckBoxVerify = nullptr;
    // An archival file (PDF/A-2) for long-term keeping; remembered.
    QCheckBox* sCheckBoxPdfa = nullptr;
    // Searchable text: recognise every page's text in one installed language; remembered.
    TTextRecognitionControls* sTextRecognition = nullptr;
    QPushButton* sBitBtnStart = nullptr;

    QFrame* sStatusBar1 = nullptr;
    std::array<QFrame*, 5> StatusPanels{};
    QToolButton* ImageDonate = nullptr;
    QToolButton* ImageSocialFacebook = nullptr;
    QToolButton* ImageSocialTwitter = nullptr;
    QToolButton* ImageSocialGoogleP = nullptr;
    QProgressBar* sGaugeProcess = nullptr;
    QLabel* sLabelFXProcessing = nullptr;
    QLabel* sLabelFXCurrentImage = nullptr;
    QLabel* sLabelFXPassedOver = nullptr;
    TClickableLabel* sLabelFXWebpage = nullptr;
};

} // namespace pagewell

#endif
