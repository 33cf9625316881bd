// The main window's composition, start-up and layout rules.
#include "app/MainWindow.h"

#include "app/ImageListModel.h"
#include "app/ImageListView.h"
#include "app/PageLayoutControls.h"
#include "app/RememberedChoices.h"
#include "app/TextRecognitionControls.h"
#include "app/WindowWidgets.h"
#include "core/PagewellIdentity.h"
#include "platform/HiddenBrowser.h"
#include "platform/RegistryAccess.h"
#include "platform/Shell.h"
#include "platform/UserDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pagewell {

namespace {

// Built once from the identity constant; the window title and the registry lookups in readIdentity
// use it.
const QString Product = QString::fromStdU16String(std::u16string(ProductName));

// The user's choice of the "Smaller files" check box.

QString makerDomain()
{
    return QString::fromStdU16String(std::u16string(MakerDomain));
}

// The status bar's panels, left to right: donate, social links, progress gauge, current file,
// website. The fourth follows the window's width.
constexpr std::array<int, 5> StatusPanelWidths = {52, 65, 233, 330, 50};
// The panels inside are 2 pixels shorter than this, and the buttons placed in them 4 or 6 pixels
// shorter.
constexpr int StatusBarHeight = 26;
// The fourth panel takes the window width less this margin; at the starting width of 786 that is
// 329.
constexpr int FourthPanelWindowMargin = 457;
// The gap between the website link's right edge and the window's right edge, applied in
// ResizeMainForm.
constexpr int WebpageRightMargin = 26;
// The gap between the tutorial button and the right edge of the top row, applied in sPanel1Resize.
constexpr int TutorialRightMargin = 7;
// The gap between the list counter and the right edge of the bottom row, applied in placeListInfo.
constexpr int ListInfoRightMargin = 8;

QPushButton* makeButton(const QString& name, const QString& caption, const QIcon& icon,
                        QWidget* parent)
{
    auto* button = new QPushButton(icon, caption, parent);
    button->setObjectName(name);
    return button;
}

QToolButton* makeToolButton(const QString& name, const QIcon& icon, const QString& hint,
                            QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    // Auto-raised tool buttons get a pointing-hand cursor, which sets them apart from the framed
    // push buttons.
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLineEdit* makePropertyEdit(const QString& name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    // Only the list and the output file take files from the desktop.
    edit->setAcceptDrops(false);
    edit->setClearButtonEnabled(true);
    return edit;
}

} // namespace

TMainForm::TMainForm(TPlatformServices services, QWidget* parent)
    : QMainWindow(parent), m_Services(services), m_ImageList(new TImageListModel(this))
{
    setObjectName(QStringLiteral("MainForm"));
    // Each step uses what the earlier ones built: createLayout places the panels and status bar
    // made before it, and the connect steps need every widget and action to exist already.
    createMenus();
    createListPanel();
    createPreviewPanel();
    createStatusBar();
    createLayout();
    connectCommands();
    connectConversionCommands();
    connectPreviewCommands();
    connectHelpCommands();
    FormCreate();
    restoreUserChoices();
}

TMainForm::~TMainForm()
{
    // stopWorkers runs while the window and its children still exist; the base destructor deletes
    // the child widgets and the model only afterwards.
    stopWorkers();
}

void TMainForm::createMenus()
{
    QMenuBar* MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // Gives each action its member's name as object name; the default empty sequence leaves the
    // action without a shortcut.
    auto addAction = [](QMenu* menu, const char* name, const QString& caption,
                        const QKeySequence& shortcut = QKeySequence()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(shortcut);
        return action;
    };

    FileMenu = MainMenu1->addMenu(QStringLiteral("&File"));
    FileMenu->setObjectName(QStringLiteral("FileMenu"));
    // Here Ctrl+A adds images rather than selecting all rows, and the Select all item has no
    // shortcut.
    Addimage1 = addAction(FileMenu, "Addimage1", QStringLiteral("Add image"),
                          QKeySequence(Qt::CTRL | Qt::Key_A));
    Addfolder1 = addAction(FileMenu, "Addfolder1", QStringLiteral("Add folder"),
                           QKeySequence(Qt::CTRL | Qt::Key_F));
    FileMenu->addSeparator();
    Startconversion1 = addAction(FileMenu, "Startconversion1", QStringLiteral("Start conversion"));
    FileMenu->addSeparator();
    Exit1 =
        addAction(FileMenu, "Exit1", QStringLiteral("Exit"), QKeySequence(Qt::CTRL | Qt::Key_W));

    EditMenu = MainMenu1->addMenu(QStringLiteral("&Edit"));
    EditMenu->setObjectName(QStringLiteral("EditMenu"));
    Selectallimages1 = addAction(EditMenu, "Selectallimages1", QStringLiteral("Select all"));
    Deselectall1 = addAction(EditMenu, "Deselectall1", QStringLiteral("Deselect all"));
    InverseSelection1 =
        addAction(EditMenu, "InverseSelection1", QStringLiteral("Inverse selection"));
    EditMenu->addSeparator();
    Removeduplications1 =
        addAction(EditMenu, "Removeduplications1", QStringLiteral("Remove duplications"));
    Removeselected1 = addAction(EditMenu, "Removeselected1", QStringLiteral("Remove selected"));
    Clearlist1 = addAction(EditMenu, "Clearlist1", QStringLiteral("Clear list"));
    EditMenu->addSeparator();
    InterleaveFrontsBacks1 = addAction(EditMenu, "InterleaveFrontsBacks1",
                                       QStringLiteral("Interleave fronts and backs"));
    EditMenu->addSeparator();
    MenuItemShowgrid = addAction(EditMenu, "MenuItemShowgrid", QStringLiteral("Show grid"),
                                 QKeySequence(Qt::CTRL | Qt::Key_G));
    // Checked from the start, matching the setShowGrid(true) call in the list view's constructor.
    MenuItemShowgrid->setCheckable(true);
    MenuItemShowgrid->setChecked(true);

    HelpMenu = MainMenu1->addMenu(QStringLiteral("&Help"));
    HelpMenu->setObjectName(QStringLiteral("HelpMenu"));
    Website1 = addAction(HelpMenu, "Website1", QStringLiteral("Website"));
    Videotutorial1 = addAction(HelpMenu, "Videotutorial1", QStringLiteral("Video tutorial"));
    // Hidden at start, like the Tutorial button in createListPanel.
    Videotutorial1->setVisible(false);
    Feedback1 = addAction(HelpMenu, "Feedback1", QStringLiteral("Feedback"));
    HelpMenu->addSeparator();
    Donate1 = addAction(HelpMenu, "Donate1", QStringLiteral("Donate"),
                        QKeySequence(Qt::CTRL | Qt::Key_D));
    HelpMenu->addSeparator();
    About1 =
        addAction(HelpMenu, "About1", QStringLiteral("About"), QKeySequence(Qt::CTRL | Qt::Key_B));
}

void TMainForm::createListPanel()
{
    sPanel1 = new QFrame;
    sPanel1->setObjectName(QStringLiteral("sPanel1"));
    // A floor; createLayout raises it when the panel's layout needs more width.
    sPanel1->setMinimumWidth(418);

    // The top row: list commands on the left, the tutorial on the right edge.
    sPanelListTop = new QWidget(sPanel1);
    sPanelListTop->setObjectName(QStringLiteral("sPanelListTop"));
    // The window filters resize events of this row, and of the bottom row, so it can place the
    // hand-positioned tutorial button and counter (see eventFilter).
    sPanelListTop->installEventFilter(this);
    sBitBtnAddImage = makeButton(QStringLiteral("sBitBtnAddImage"), QStringLiteral("Add image"),
                                 ThemeIcon("list-add", QStyle::SP_FileIcon), sPanelListTop);
    sBitBtnAddFolder = makeButton(QStringLiteral("sBitBtnAddFolder"), QStringLiteral("Add folder"),
                                  ThemeIcon("folder-new", QStyle::SP_DirIcon), sPanelListTop);
    sButtonRemove =
        makeButton(QStringLiteral("sButtonRemove"), QStringLiteral("Remove"),
                   ThemeIcon("list-remove", QStyle::SP_DialogDiscardButton), sPanelListTop);
    sButtonRemove->setToolTip(QStringLiteral("Remove selected items"));
    sBitBtnClear = makeButton(QStringLiteral("sBitBtnClear"), QStringLiteral("Clear"),
                              ThemeIcon("edit-clear", QStyle::SP_TrashIcon), sPanelListTop);
    sBitBtnClear->setToolTip(QStringLiteral("Clear list"));
    sBitBtnTutorial =
        makeButton(QStringLiteral("sBitBtnTutorial"), QStringLiteral("Tutorial"),
                   ThemeIcon("media-playback-start", QStyle::SP_MediaPlay), sPanelListTop);
    sBitBtnTutorial->setToolTip(QStringLiteral("Play video tutorial"));
    sBitBtnTutorial->setVisible(false);
    auto* topRow = new QHBoxLayout(sPanelListTop);
    topRow->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* button : {sBitBtnAddImage, sBitBtnAddFolder, sButtonRemove, sBitBtnClear}) {
        topRow->addWidget(button);
    }
    topRow->addStretch(1);
    // The tutorial button keeps its place at the right edge (see sPanel1Resize), over the
    // stretch, so that showing it moves nothing else.
    sBitBtnTutorial->adjustSize();

    sListViewImages = new TImageListView(sPanel1);
    sListViewImages->setObjectName(QStringLiteral("sListViewImages"));
    sListViewImages->setModel(m_ImageList);
    // Must follow setModel, because SetUpColumns reads the column titles from the model.
    sListViewImages->SetUpColumns();

    sPanelListBottom = new QWidget(sPanel1);
    sPanelListBottom->setObjectName(QStringLiteral("sPanelListBottom"));
    sPanelListBottom->installEventFilter(this);
    sButtonSelectAll = makeButton(QStringLiteral("sButtonSelectAll"), QStringLiteral("Select all"),
                                  QIcon(), sPanelListBottom);
    sButtonDeselectAll = makeButton(QStringLiteral("sButtonDeselectAll"),
                                    QStringLiteral("Deselect all"), QIcon(), sPanelListBottom);
    sButtonInverseSelection =
        makeButton(QStringLiteral("sButtonInverseSelection"), QStringLiteral("Inverse selection"),
                   QIcon(), sPanelListBottom);
    sButtonMoveUp =
        makeToolButton(QStringLiteral("sButtonMoveUp"), ThemeIcon("go-up", QStyle::SP_ArrowUp),
                       QStringLiteral("Move up selected images"), sPanelListBottom);
    sButtonMoveDown = makeToolButton(QStringLiteral("sButtonMoveDown"),
                                     ThemeIcon("go-down", QStyle::SP_ArrowDown),
                                     QStringLiteral("Move down selected images"), sPanelListBottom);
    // Unlike the other tool buttons these two keep a visible frame, like the push buttons beside
    // them.
    sButtonMoveUp->setAutoRaise(false);
    sButtonMoveDown->setAutoRaise(false);
    // The text shows the checked count over all rows; UpdateListCounter, connected to the model's
    // Changed signal, keeps it current.
    sLabelListInfo = new QLabel(QStringLiteral("0 / 0"), sPanelListBottom);
    sLabelListInfo->setObjectName(QStringLiteral("sLabelListInfo"));
    sLabelListInfo->setToolTip(QStringLiteral("Selected / All images"));
    auto* bottomRow = new QHBoxLayout(sPanelListBottom);
    bottomRow->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{sButtonSelectAll, sButtonDeselectAll,
                                         sButtonInverseSelection, sButtonMoveUp, sButtonMoveDown}) {
        bottomRow->addWidget(widget);
    }
    bottomRow->addStretch(1);
    // The counter is placed by hand at the right edge (see placeListInfo).

    WebBrowserPlayer = new THiddenBrowser(sPanel1);
    WebBrowserPlayer->setObjectName(QStringLiteral("WebBrowserPlayer"));
    // A 1 by 1 widget that FormCreate later moves 5000 pixels down, so it takes no visible room in
    // the panel.
    WebBrowserPlayer->resize(1, 1);

    auto* column = new QVBoxLayout(sPanel1);
    column->setContentsMargins(6, 6, 0, 6);
    column->addWidget(sPanelListTop);
    // Only the list takes the panel's extra height.
    column->addWidget(sListViewImages, 1);
    column->addWidget(sPanelListBottom);
}

void TMainForm::createPreviewPanel()
{
    sPanel4 = new QFrame;
    sPanel4->setObjectName(QStringLiteral("sPanel4"));
    // A floor, raised in createLayout in the same way as the list panel's.
    sPanel4->setMinimumWidth(346);

    // The header: the shown file's name, then the preview option and the two step buttons.
    sPanel5 = new QFrame(sPanel4);
    sPanel5->setObjectName(QStringLiteral("sPanel5"));
    sLabelName = new QLabel(QStringLiteral("Name:"), sPanel5);
    sLabelName->setObjectName(QStringLiteral("sLabelName"));
    QFont nameFont = sLabelName->font();
    nameFont.setBold(true);
    sLabelName->setFont(nameFont);
    // The name is shortened to the room it has; it must never widen the window.
    sLabelName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    sPanel11 = new QWidget(sPanel5);
    sPanel11->setObjectName(QStringLiteral("sPanel11"));
    sCheckBoxShowPreviewDuringConversion = new QCheckBox(sPanel11);
    sCheckBoxShowPreviewDuringConversion->setObjectName(
        QStringLiteral("sCheckBoxShowPreviewDuringConversion"));
    sCheckBoxShowPreviewDuringConversion->setToolTip(
        QStringLiteral("Show previews during the conversion"));
    sCheckBoxShowPreviewDuringConversion->setChecked(true);
    sCheckBoxShowPreviewDuringConversion->setIcon(
        ThemeIcon("view-preview", QStyle::SP_FileDialogContentsView));
    sBitBtnPreviewPrev = makeToolButton(QStringLiteral("sBitBtnPreviewPrev"),
                                        ThemeIcon("go-previous", QStyle::SP_ArrowBack),
                                        QStringLiteral("Previous image"), sPanel11);
    sBitBtnPreviewNext = makeToolButton(QStringLiteral("sBitBtnPreviewNext"),
                                        ThemeIcon("go-next", QStyle::SP_ArrowForward),
                                        QStringLiteral("Next image"), sPanel11);
    auto* buttons = new QHBoxLayout(sPanel11);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(sCheckBoxShowPreviewDuringConversion);
    buttons->addWidget(sBitBtnPreviewPrev);
    buttons->addWidget(sBitBtnPreviewNext);
    auto* header = new QHBoxLayout(sPanel5);
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(sLabelName, 1);
    header->addWidget(sPanel11);

    sPanelContent = new TPreviewPanel(sPanel4);
    sPanelContent->setObjectName(QStringLiteral("sPanelContent"));
    sPanelContent->SetCaption(QStringLiteral("Click on the list to view an image"));
    ImagePNG = new TPreviewPicture(sPanelContent);
    ImagePNG->setObjectName(QStringLiteral("ImagePNG"));
    ImagePNG->hide();

    sLabelProperties = new QLabel(QStringLiteral(" Size:"), sPanel4);
    sLabelProperties->setObjectName(QStringLiteral("sLabelProperties"));
    sLabelScale = new QLabel(QStringLiteral("Scale: "), sPanel4);
    sLabelScale->setObjectName(QStringLiteral("sLabelScale"));
    // Created without a parent; the panel's column adopts it when it is added below.
    auto* labels = new QHBoxLayout;
    labels->addWidget(sLabelProperties);
    labels->addStretch(1);
    labels->addWidget(sLabelScale);

    auto* properties = new QGroupBox(QStringLiteral("PDF Properties"), sPanel4);
    properties->setObjectName(QStringLiteral("sGroupBoxProperties"));
    sEditTextTitle = makePropertyEdit(QStringLiteral("sEditTextTitle"), properties);
    sEditAuthor = makePropertyEdit(QStringLiteral("sEditAuthor"), properties);
    sEditSubject = makePropertyEdit(QStringLiteral("sEditSubject"), properties);
    sEditKeywords = makePropertyEdit(QStringLiteral("sEditKeywords"), properties);
    sCheckBoxThumbnails = new QCheckBox(QStringLiteral("Thumbnails"), properties);
    sCheckBoxThumbnails->setObjectName(QStringLiteral("sCheckBoxThumbnails"));
    sCheckBoxThumbnails->setToolTip(QStringLiteral("Show thumbnails when PDF opened"));
    sColorSelect1 = new TColorSelect(QStringLiteral("Set Background Color"), properties);
    sColorSelect1->setObjectName(QStringLiteral("sColorSelect1"));
    ImageInfo = makeToolButton(QStringLiteral("ImageInfo"),
                               ThemeIcon("dialog-information", QStyle::SP_MessageBoxInformation),
                               QStringLiteral("About background color"), properties);
    auto* form = new QFormLayout(properties);
    form->setVerticalSpacing(4);
    form->setContentsMargins(8, 6, 8, 6);
    form->addRow(QStringLiteral("Title:"), sEditTextTitle);
    form->addRow(QStringLiteral("Author:"), sEditAuthor);
    form->addRow(QStringLiteral("Subject:"), sEditSubject);
    form->addRow(QStringLiteral("Keywords:"), sEditKeywords);
    sPageLayout = new TPageLayoutControls(properties);
    form->addRow(QStringLiteral("Page:"), sPageLayout);
    auto* options = new QHBoxLayout;
    options->addWidget(sCheckBoxThumbnails);
    options->addStretch(1);
    options->addWidget(sColorSelect1);
    options->addWidget(ImageInfo);
    // The options row spans both columns of the form and has no label.
    form->addRow(options);

    auto* output = new QGroupBox(QStringLiteral("Output PDF"), sPanel4);
    output->setObjectName(QStringLiteral("sGroupBoxOutput"));
    ImageClearOutput = makeToolButton(QStringLiteral("ImageClearOutput"),
                                      ThemeIcon("edit-clear", QStyle::SP_LineEditClearButton),
                                      QStringLiteral("Clear output PDF"), output);
    sFilenameEditOutput = new TFilenameEdit(output);
    sFilenameEditOutput->setObjectName(QStringLiteral("sFilenameEditOutput"));
    sFilenameEditOutput->setPlaceholderText(QStringLiteral("Choose the PDF file"));
    sSpeedButtonOpenPDF =
        makeToolButton(QStringLiteral("sSpeedButtonOpenPDF"),
                       ThemeIcon("document-open", QStyle::SP_DialogOpenButton),
                       QStringLiteral("Open PDF after conversion<br>Status: <b>on</b>"), output);
    // Starts checked, matching the "on" status that its tool tip shows.
    sSpeedButtonOpenPDF->setCheckable(true);
    sSpeedButtonOpenPDF->setChecked(true);
    sCheckBoxSmallerFiles = new QCheckBox(QStringLiteral("Smaller files"), output);
    sCheckBoxSmallerFiles->setObjectName(QStringLiteral("sCheckBoxSmallerFiles"));
    sCheckBoxSmallerFiles->setToolTip(
        QStringLiteral("Compress images with transparency or interlacing better, and<br>"
                       "black-and-white scans as fax data (CCITT Group 4) where smaller.<br>"
                       "Still lossless; the conversion takes a little longer."));
    sCheckBoxVerify = new QCheckBox(QStringLiteral("Verify"), output);
    sCheckBoxVerify->setObjectName(QStringLiteral("sCheckBoxVerify"));
    sCheckBoxVerify->setToolTip(
        QStringLiteral("Read the PDF back after writing and compare every page with its image"));
    sCheckBoxPdfa = new QCheckBox(QStringLiteral("Archival (PDF/A)"), output);
    sCheckBoxPdfa->setObjectName(QStringLiteral("sCheckBoxPdfa"));
    sCheckBoxPdfa->setToolTip(
        QStringLiteral("Write an archival PDF for long-term keeping: PDF/A-2b,<br>"
                       "or PDF/A-2u with searchable text. Images are kept without loss."));
    sCheckBoxBookmarks = new QCheckBox(QStringLiteral("Bookmarks"), output);
    sCheckBoxBookmarks->setObjectName(QStringLiteral("sCheckBoxBookmarks"));
    sCheckBoxBookmarks->setToolTip(
        QStringLiteral("Add a bookmark for each file, and below it one for each page<br>"
                       "of a multi-page file; the PDF opens with the bookmarks shown"));
    // The file name keeps the whole width of its row; the choices about the file go below.
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(ImageClearOutput);
    fileRow->addWidget(sFilenameEditOutput, 1);
    fileRow->addWidget(sSpeedButtonOpenPDF);
    sTextRecognition = new TTextRecognitionControls(output);
    auto* choicesRow = new QHBoxLayout;
    choicesRow->addWidget(sCheckBoxSmallerFiles);
    choicesRow->addWidget(sCheckBoxVerify);
    choicesRow->addStretch(1);
    // A row of its own, so that the panel keeps its width at the window's smallest size.
    auto* textRow = new QHBoxLayout;
    textRow->addWidget(sTextRecognition);
    textRow->addStretch(1);
    // Below the text, whose recognition makes the file's archival level: no room beside it.
    auto* archivalRow = new QHBoxLayout;
    archivalRow->addWidget(sCheckBoxPdfa);
    // Beside it: a row of its own would make the window taller.
    archivalRow->addWidget(sCheckBoxBookmarks);
    archivalRow->addStretch(1);
    auto* outputColumn = new QVBoxLayout(output);
    outputColumn->setSpacing(2);
    outputColumn->addLayout(fileRow);
    outputColumn->addLayout(choicesRow);
    outputColumn->addLayout(textRow);
    outputColumn->addLayout(archivalRow);

    sBitBtnStart = makeButton(QStringLiteral("sBitBtnStart"), QStringLiteral("Start"),
                              ThemeIcon("media-playback-start", QStyle::SP_MediaPlay), sPanel4);
    sBitBtnStart->setIconSize(QSize(24, 24));
    sBitBtnStart->setMinimumSize(96, 52);
    QFont startFont = sBitBtnStart->font();
    startFont.setBold(true);
    startFont.setPointSizeF(startFont.pointSizeF() * 1.15);
    sBitBtnStart->setFont(startFont);
    // The Expanding height lets the Start button match the height of the output group beside it.
    sBitBtnStart->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* bottom = new QHBoxLayout;
    // The output group takes the spare width, while Start keeps its fixed width.
    bottom->addWidget(output, 1);
    bottom->addWidget(sBitBtnStart);

    auto* column = new QVBoxLayout(sPanel4);
    column->setContentsMargins(0, 6, 6, 6);
    column->addWidget(sPanel5);
    // The preview area takes the panel's extra height.
    column->addWidget(sPanelContent, 1);
    column->addLayout(labels);
    column->addWidget(properties);
    column->addLayout(bottom);
}

void TMainForm::createStatusBar()
{
    sStatusBar1 = new QFrame;
    sStatusBar1->setObjectName(QStringLiteral("sStatusBar1"));
    // Fixed height, because the panels inside are placed by absolute geometry and not by a layout.
    sStatusBar1->setFixedHeight(StatusBarHeight);
    int left = 0;
    // Places the panels left to right, each starting where the previous one ends, at x 0, 52, 117,
    // 350 and 680. The loop indexes both arrays, so StatusPanels must not hold more entries than
    // the five widths.
    for (size_t i = 0; i < StatusPanels.size(); ++i) {
        QFrame* panel = new QFrame(sStatusBar1);
        // Object names are one-based, starting at StatusPanel1.
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        // One pixel down and two pixels shorter than the bar, leaving a pixel above and below
        // within its 26 pixels.
        panel->setGeometry(left, 1, StatusPanelWidths[i], StatusBarHeight - 2);
        left += StatusPanelWidths[i];
        StatusPanels[i] = panel;
    }

    ImageDonate = makeToolButton(QStringLiteral("ImageDonate"),
                                 BadgeIcon(QStringLiteral("$"), QColor(0x2E, 0x8B, 0x57), 18),
                                 QStringLiteral("Donation"), StatusPanels[0]);
    // Fills its panel less one pixel on each side.
    ImageDonate->setGeometry(1, 1, StatusPanelWidths[0] - 2, StatusBarHeight - 4);

    const std::array<std::tuple<QToolButton**, const char*, QString, QString, QColor>, 3> social = {
        {
            {&ImageSocialFacebook, "ImageSocialFacebook", QStringLiteral("Facebook"),
             QStringLiteral("f"), QColor(0x3B, 0x59, 0x98)},
            {&ImageSocialTwitter, "ImageSocialTwitter", QStringLiteral("Tweet"),
             QStringLiteral("t"), QColor(0x1D, 0xA1, 0xF2)},
            {&ImageSocialGoogleP, "ImageSocialGoogleP", QStringLiteral("Google+"),
             QStringLiteral("g+"), QColor(0xDB, 0x44, 0x37)},
        }};
    int socialLeft = 1;
    // The three social buttons stand 21 pixels apart from x 1, so together they fill x 1 to 64
    // inside the 65-pixel panel.
    for (const auto& [member, name, hint, badge, color] : social) {
        *member = makeToolButton(QString::fromLatin1(name), BadgeIcon(badge, color, 16), hint,
                                 StatusPanels[1]);
        (*member)->setGeometry(socialLeft, 2, 21, StatusBarHeight - 6);
        socialLeft += 21;
    }

    sGaugeProcess = new QProgressBar(StatusPanels[2]);
    sGaugeProcess->setObjectName(QStringLiteral("sGaugeProcess"));
    sGaugeProcess->setRange(0, 100);
    sGaugeProcess->setValue(0);
    sGaugeProcess->setFormat(QStringLiteral("%p%"));
    // The percentage format is set but its text is hidden, so only the bar shows.
    sGaugeProcess->setTextVisible(false);
    sGaugeProcess->setGeometry(3, 4, StatusPanelWidths[2] - 6, StatusBarHeight - 10);

    sLabelFXProcessing = new QLabel(QStringLiteral("Processing:"), StatusPanels[3]);
    sLabelFXProcessing->setObjectName(QStringLiteral("sLabelFXProcessing"));
    QFont processingFont = sLabelFXProcessing->font();
    processingFont.setBold(true);
    sLabelFXProcessing->setFont(processingFont);
    sLabelFXProcessing->adjustSize();
    // Vertically centred in the panel's 24-pixel height.
    sLabelFXProcessing->move(4, (StatusBarHeight - 2 - sLabelFXProcessing->height()) / 2);
    sLabelFXProcessing->hide();
    sLabelFXCurrentImage = new QLabel(StatusPanels[3]);
    sLabelFXCurrentImage->setObjectName(QStringLiteral("sLabelFXCurrentImage"));
    // Placed 4 pixels to the right of the Processing label, in the same row; both start hidden.
    sLabelFXCurrentImage->move(sLabelFXProcessing->x() + sLabelFXProcessing->width() + 4,
                               sLabelFXProcessing->y());
    sLabelFXCurrentImage->hide();
    // After a reading run: the names that gave no row; the full list is its tool tip.
    sLabelFXPassedOver = new QLabel(StatusPanels[3]);
    sLabelFXPassedOver->setObjectName(QStringLiteral("sLabelFXPassedOver"));
    // Shares the Processing label's position.
    sLabelFXPassedOver->move(sLabelFXProcessing->pos());
    sLabelFXPassedOver->hide();

    // Parented to the bar itself rather than to a panel; ResizeMainForm places it against the
    // window's right edge.
    sLabelFXWebpage = new TClickableLabel(makerDomain(), sStatusBar1);
    sLabelFXWebpage->setObjectName(QStringLiteral("sLabelFXWebpage"));
    QPalette link = sLabelFXWebpage->palette();
    link.setColor(QPalette::WindowText, link.color(QPalette::Link));
    sLabelFXWebpage->setPalette(link);
    QFont linkFont = sLabelFXWebpage->font();
    linkFont.setUnderline(true);
    sLabelFXWebpage->setFont(linkFont);
    // Sized to its text now; ResizeMainForm places it by this width, and FormCreate sizes it again
    // when it sets the text.
    sLabelFXWebpage->adjustSize();
}

void TMainForm::createLayout()
{
    sSplitter1 = new QSplitter(Qt::Horizontal);
    sSplitter1->setObjectName(QStringLiteral("sSplitter1"));
    // The fixed minimum widths are floors: a larger font or a wider control row (the list's
    // columns, the page choices) raises them, so that the splitter never cuts a panel's content.
    for (QFrame* panel : {sPanel1, sPanel4}) {
        // Example: if the list panel's layout needs 450 pixels, its minimum becomes 450 instead of
        // 418.
        panel->setMinimumWidth(
            std::max(panel->minimumWidth(), panel->layout()->minimumSize().width()));
    }
    sSplitter1->addWidget(sPanel1);
    sSplitter1->addWidget(sPanel4);
    // With collapsing off, the splitter cannot shrink either panel below the minimum set above.
    sSplitter1->setChildrenCollapsible(false);
    // Extra window width goes to the list panel, while the preview panel keeps its width.
    sSplitter1->setStretchFactor(0, 1);
    sSplitter1->setStretchFactor(1, 0);

    auto* central = new QWidget;
    central->setObjectName(QStringLiteral("CentralWidget"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(sSplitter1, 1);
    column->addWidget(sStatusBar1);
    setCentralWidget(central);

    // The window as a whole takes no drops; the list takes dropped files itself.
    setAcceptDrops(false);
    // The starting size, centred on the available area of the window's screen when there is one.
    resize(786, 554);
    if (const QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void TMainForm::FormCreate()
{
    // readIdentity may set m_TerminateRequested; the rest of FormCreate still runs, and only the
    // update check is skipped.
    readIdentity();
    const QString domain = makerDomain();
    // SiteDomain takes the default domain only when the registered website contains it; otherwise
    // it keeps its earlier value.
    if (m_Identity.AppWebsite.contains(domain)) {
        m_Identity.SiteDomain = domain;
        sLabelFXWebpage->setText(domain);
        sLabelFXWebpage->adjustSize();
    }
    // The feedback address is built from the mailbox constant and SiteDomain, so it follows the
    // choice made above.
    m_Identity.FeedbackLink = QStringLiteral("mailto:") +
                              QStringLiteral(PAGEWELL_FEEDBACK_MAILBOX) + u'@' +
                              m_Identity.SiteDomain;

    // Moved 5000 pixels down, out of the panel's visible area, keeping its x position.
    WebBrowserPlayer->move(WebBrowserPlayer->x(), 5000);
    // The offline switch follows the platform services' Online flag and is set before the
    // navigation below.
    WebBrowserPlayer->SetOffline(!m_Services.Online);
    // Uses the default domain even when SiteDomain was not set from it.
    WebBrowserPlayer->Navigate(QUrl(QStringLiteral("http://") + domain +
                                    QStringLiteral("/requests/hplayer.php?videoID=") +
                                    QStringLiteral(PAGEWELL_DEFAULT_VIDEO_ID)));
    setWindowTitle(Product);

    sLabelName->setText(QStringLiteral("Preview Image"));
    sLabelProperties->clear();
    sLabelScale->clear();
    // The starting state before any run: no conversion, no preview file and an empty counter.
    ConversionRunning = false;
    m_PreviewFileName.clear();
    sLabelListInfo->setText(QStringLiteral("0 / 0"));
    // Placed now, because the counter's text was just set and its width may have changed.
    placeListInfo();
    RefreshPreviewHint();
    // No update check runs when the identity could not be read.
    if (!m_TerminateRequested) {
        startUpdateCheck();
    }
}

void TMainForm::readIdentity()
{
    // The version is read first; when it is missing, the website is not read at all.
    m_Identity.AppVersion = GetRegistryVersion(Product);
    if (m_Identity.AppVersion.isEmpty()) {
        ShowError(m_Services.Dialogs, nullptr,
                  QStringLiteral("Could not determine the application's\r\n") +
                      QStringLiteral("version number!") + QStringLiteral("\r\n\r\n") +
                      QStringLiteral("Please re-install this software!") + QStringLiteral("\r\n"));
        // Only flags the failure; FormCreate checks the flag, and the rest of start-up goes on.
        m_TerminateRequested = true;
        return;
    }
    m_Identity.AppWebsite = GetRegistryWebsite(Product);
    if (m_Identity.AppWebsite.isEmpty()) {
        ShowError(m_Services.Dialogs, nullptr,
                  QStringLiteral("Could not determinated the application's\r\n") +
                      QStringLiteral("website!") + QStringLiteral("\r\n\r\n") +
                      QStringLiteral("Please re-install this software!") + QStringLiteral("\r\n"));
        m_TerminateRequested = true;
    }
}

void TMainForm::connectCommands()
{
    // List commands; the menu items run the buttons' own behaviour.
    connect(sBitBtnAddImage, &QPushButton::clicked, this, &TMainForm::sBitBtnAddImageClick);
    connect(Addimage1, &QAction::triggered, this, &TMainForm::sBitBtnAddImageClick);
    connect(sBitBtnAddFolder, &QPushButton::clicked, this, &TMainForm::sBitBtnAddFolderClick);
    connect(Addfolder1, &QAction::triggered, this, &TMainForm::sBitBtnAddFolderClick);
    connect(sButtonRemove, &QPushButton::clicked, this, &TMainForm::sButtonRemoveClick);
    connect(Removeselected1, &QAction::triggered, this, &TMainForm::sButtonRemoveClick);
    connect(sBitBtnClear, &QPushButton::clicked, this, &TMainForm::sBitBtnClearClick);
    connect(Clearlist1, &QAction::triggered, this, &TMainForm::sBitBtnClearClick);
    connect(Removeduplications1, &QAction::triggered, this, &TMainForm::Removeduplications1Click);
    connect(sButtonSelectAll, &QPushButton::clicked, this, &TMainForm::sButtonSelectAllClick);
    connect(Selectallimages1, &QAction::triggered, this, &TMainForm::sButtonSelectAllClick);
    connect(sButtonDeselectAll, &QPushButton::clicked, this, &TMainForm::sButtonDeselectAllClick);
    connect(Deselectall1, &QAction::triggered, this, &TMainForm::sButtonDeselectAllClick);
    connect(sButtonInverseSelection, &QPushButton::clicked, this,
            &TMainForm::sButtonInverseSelectionClick);
    connect(InverseSelection1, &QAction::triggered, this, &TMainForm::sButtonInverseSelectionClick);
    connect(sButtonMoveUp, &QToolButton::clicked, this, &TMainForm::sButtonMoveUpClick);
    connect(sButtonMoveDown, &QToolButton::clicked, this, &TMainForm::sButtonMoveDownClick);
    connect(InterleaveFrontsBacks1, &QAction::triggered, this,
            &TMainForm::InterleaveFrontsBacks1Click);
    // Two handlers listen to Changed and run in connection order: the interleave command's state
    // first, then the counter.
    connect(m_ImageList, &TImageListModel::Changed, this, &TMainForm::refreshInterleaveCommand);
    // Called once now, so the command starts out with the state of the empty list.
    refreshInterleaveCommand();
    connect(MenuItemShowgrid, &QAction::triggered, this, &TMainForm::MenuItemShowgridClick);
    connect(m_ImageList, &TImageListModel::Changed, this, &TMainForm::UpdateListCounter);
    connect(sListViewImages, &TImageListView::filesDropped, this, &TMainForm::HandleDroppedFiles);
    // Dragged rows and Ctrl+arrow moves both arrive at moveRowsTo.
    connect(sListViewImages, &TImageListView::rowsMoveRequested, this, &TMainForm::moveRowsTo);
    // The Delete key runs the same removal as the Remove button and its menu item.
    connect(sListViewImages, &TImageListView::removeRequested, this,
            &TMainForm::sButtonRemoveClick);

    // Exit goes through close, so the conversion prompt in closeEvent applies to it too.
    connect(Exit1, &QAction::triggered, this, &QWidget::close);
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    // After the base handler, the status bar and the preview name are fitted to the new width.
    QMainWindow::resizeEvent(event);
    ResizeMainForm();
    FitPreviewName();
}

void TMainForm::ResizeMainForm()
{
    // Example: at a width of 786 the fourth panel is 329 pixels wide; below 457 it is 0 and never
    // negative.
    const int fourthWidth = std::max(0, width() - FourthPanelWindowMargin);
    StatusPanels[3]->resize(fourthWidth, StatusPanels[3]->height());
    // The fifth panel moves so that it stays right after the fourth.
    StatusPanels[4]->move(StatusPanels[3]->x() + fourthWidth, StatusPanels[4]->y());
    // Placed from the window's right edge, independent of where the fifth panel ends up.
    sLabelFXWebpage->move(width() - sLabelFXWebpage->width() - WebpageRightMargin,
                          (StatusBarHeight - sLabelFXWebpage->height()) / 2);
    fitStatusNote();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // The two rows span the list panel, so they resize with it.
    if ((watched == sPanelListTop || watched == sPanelListBottom) &&
        event->type() == QEvent::Resize) {
        sPanel1Resize();
    }
    // Every event is passed on; this filter never stops one.
    return QMainWindow::eventFilter(watched, event);
}

// Example: a top row 400 pixels wide and a button 90 pixels wide put the button at x 303.
void TMainForm::sPanel1Resize()
{
    // Positions are taken in the rows, which span the panel less its left margin.
    sBitBtnTutorial->move(sPanelListTop->width() - sBitBtnTutorial->width() - TutorialRightMargin,
                          (sPanelListTop->height() - sBitBtnTutorial->height()) / 2);
    placeListInfo();
}

void TMainForm::placeListInfo()
{
    sLabelListInfo->adjustSize();
    // adjustSize comes first, so that a longer count such as "12 / 130" is right-aligned at its
    // full width.
    sLabelListInfo->move(sPanelListBottom->width() - sLabelListInfo->width() - ListInfoRightMargin,
                         (sPanelListBottom->height() - sLabelListInfo->height()) / 2);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // A conversion is the user's work in progress; a reading run only adds rows and ends
    // without a word.
    if (!m_CloseWhenIdle && conversionRunning() &&
        !AskYesNo(m_Services.Dialogs, this,
                  QStringLiteral("A conversion is running. Stop it and close?"))) {
        event->ignore();
        return;
    }
    // Once m_CloseWhenIdle is set the user has already agreed to close, so a later close asks
    // nothing and saves no geometry; the first pass saves it before hide(), while the window still
    // has its real size and place.
    if (!m_CloseWhenIdle) {
        RememberWindowGeometry(saveGeometry());
    }
    if (workerRunning()) {
        // The worker ends after the file in hand, writing nothing, and the window closes
        // then. Waiting here instead could block: a worker that waits for one of its steps
        // needs this thread's events, and a close asked from within such an event would
        // never see them.
        m_CloseWhenIdle = true;
        interruptWorkers();
        hide();
        // The close is ignored so the window stays alive, hidden, until the workers end.
        event->ignore();
        return;
    }
    event->accept();
    // closed is emitted only for an accepted close, never while the window waits hidden for the
    // workers.
    emit closed();
}

} // namespace pagewell
