/*
 * Runs the "Create Index Xml" dialog that builds an update index from a chosen setup file, a
 * version, wrapped release notes and an optional portable entry, and writes it to a file the user
 * picks. Four TFileDialogState members remember each file dialog's last choice;
 * m_openDialog1.FileName, the setup or portable file, feeds the shown setup name, the default
 * folder and the index name. Browsing runs Execute, then ApplyVersion, then VersionEditChange,
 * which refreshes SetupEdit; OKActionUpdate enables Save only while both the setup and version
 * fields hold text. Every edit clears m_saved, only a successful write sets it, and reject asks
 * through FormCloseQuery before closing. Message boxes and file dialogs all go through
 * DialogService::current().
 */
#include "IndexDlg.h"

#include "AnsiText.h"
#include "DateTime.h"
#include "DialogService.h"
#include "FileSystem.h"
#include "FileVersionInfo.h"
#include "FormFont.h"
#include "IndexAuthoring.h"
#include "LinkLabel.h"
#include "Sound.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace orveld {

namespace {

// Converts with Qt's local 8-bit file-name encoding into the std::string form the path helpers
// take; fromOsPath reverses it, so the helpers below round-trip through both.
std::string osPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString fromOsPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString fileNameOf(const QString& path) {
    return fromOsPath(FileNameOf(osPath(path)));
}

QString folderOf(const QString& path) {
    return fromOsPath(FolderOf(osPath(path)));
}

// Reads the "FileVersion" string of the file; ApplyVersion treats an empty result as a file
// without version information.
QString versionOf(const QString& path) {
    return fromAnsi(GetVersionInfoString(osPath(path), "FileVersion"));
}

// An empty folder gives the name alone, and a slash is added only when the folder lacks one:
// "C:/out" or "C:/out/" with "a.xml" both give "C:/out/a.xml".
QString joinPath(const QString& folder, const QString& name) {
    if (folder.isEmpty())
        return name;
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

// Save and MustExist stay false here, so each caller sets the mode it needs.
TFileDialogState fileDialog(const char* title, const char* filter, const char* ext) {
    TFileDialogState d;
    d.Title = QString::fromLatin1(title);
    d.Filter = QString::fromLatin1(filter);
    d.DefaultExt = QString::fromLatin1(ext);
    return d;
}

// Sets the field's Base colour from the application palette: Button while PortableEdit is disabled
// so it looks inactive, Base once it is enabled.
void setBackground(QLineEdit* edit, QPalette::ColorRole role) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, QApplication::palette().color(role));
    edit->setPalette(palette);
}

} // namespace

TCreateIdxForm::TCreateIdxForm(QWidget* parent) : QDialog(parent) {
    // "All Files" matches names without an extension too, as Linux programs have.
    m_openDialog1 = fileDialog("Select Setup File...", "Setup Files (*.exe *.msi);;All Files (*)", "exe");
    // The three open dialogs require an existing file; the save dialog instead asks before
    // overwriting, because Execute sets confirmOverwrite from Save.
    m_openDialog1.MustExist = true;
    m_openDialog2 = fileDialog("Select Application File...", "Executables (*.exe);;All Files (*)", "exe");
    m_openDialog2.MustExist = true;
    m_openDialog3 = fileDialog("Open Index File...", "Index Xml Files (*.xml);;All Files (*)", "xml");
    m_openDialog3.MustExist = true;
    m_saveDialog1 = fileDialog("Save Index As...", "Index Xml Files (*.xml);;All Files (*)", "xml");
    m_saveDialog1.Save = true;
    createControls();
}

TCreateIdxForm::~TCreateIdxForm() = default;

void TCreateIdxForm::createControls() {
    setObjectName(QStringLiteral("CreateIdxForm"));
    setWindowTitle(QStringLiteral("Create Index Xml"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::WindowContextHelpButtonHint);
    setFont(FormFont());

    // Returns the widget so a QWidget setter can follow in the same statement; only QWidget
    // members can be chained that way.
    const auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    Image1 = new QLabel(this);
    named(Image1, "Image1")->setFixedSize(32, 32);
    Image1->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    Label4 = new QLabel(QStringLiteral("Browse and select your Setup file. If the full file version is not "
                                       "retrieved correctly, enter it manually. Write brief notes about the "
                                       "update. Finally, click the Save button bellow."),
                        this);
    named(Label4, "Label4");
    Label4->setWordWrap(true);
    top->addWidget(Image1, 0, Qt::AlignTop);
    top->addWidget(Label4, 1);
    layout->addLayout(top);

    GroupBox2 = new QGroupBox(QStringLiteral("Options"), this);
    named(GroupBox2, "GroupBox2");
    auto* options = new QGridLayout(GroupBox2);
    options->setContentsMargins(8, 4, 8, 6);
    PortableCheckBox = new QCheckBox(QStringLiteral("Also generate a &Portable XML node"), GroupBox2);
    named(PortableCheckBox, "PortableCheckBox");
    OnlyPortableCheckBox = new QCheckBox(QStringLiteral("&The Setup is a Portable executable"), GroupBox2);
    // The only-portable box, the name label and PortableEdit start disabled; PortableCheckBoxClick
    // enables all three together.
    named(OnlyPortableCheckBox, "OnlyPortableCheckBox")->setEnabled(false);
    Label5 = new QLabel(QStringLiteral("&Override Portable Name:"), GroupBox2);
    named(Label5, "Label5")->setEnabled(false);
    PortableEdit = new QLineEdit(GroupBox2);
    named(PortableEdit, "PortableEdit")->setEnabled(false);
    setBackground(PortableEdit, QPalette::Button);
    Label5->setBuddy(PortableEdit);
    // The two boxes one above the other, the name's label above its field: side
    // by side the boxes would not fit the dialog's width.
    options->addWidget(PortableCheckBox, 0, 0);
    options->addWidget(OnlyPortableCheckBox, 1, 0);
    options->addWidget(Label5, 0, 1);
    options->addWidget(PortableEdit, 1, 1);
    options->setColumnStretch(1, 1);
    layout->addWidget(GroupBox2);

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(6);
    Label1 = new QLabel(QStringLiteral("Setup &File:"), this);
    named(Label1, "Label1");
    SetupEdit = new QLineEdit(this);
    named(SetupEdit, "SetupEdit");
    // SetupEdit holds only the chosen file's name; VersionEditChange writes it from
    // m_openDialog1.FileName.
    SetupEdit->setReadOnly(true);
    // Filled by the Browse button only: it looks as read-only as it is.
    QPalette readOnly = SetupEdit->palette();
    readOnly.setColor(QPalette::Base, readOnly.color(QPalette::Window));
    SetupEdit->setPalette(readOnly);
    FileButton = new QPushButton(QStringLiteral("&Browse for a Setup file..."), this);
    named(FileButton, "FileButton");
    // Without autoDefault, Browse never becomes the default button when it has focus, so Enter
    // keeps going to Save.
    FileButton->setAutoDefault(false);
    Label1->setBuddy(SetupEdit);
    Label2 = new QLabel(QStringLiteral("Full &Version:"), this);
    named(Label2, "Label2");
    VersionEdit = new QLineEdit(this);
    named(VersionEdit, "VersionEdit");
    Label2->setBuddy(VersionEdit);
    // The "..." button sits inside the right end of the version field.
    VerPanel = new QWidget(VersionEdit);
    named(VerPanel, "VerPanel");
    auto* verLayout = new QHBoxLayout(VerPanel);
    verLayout->setContentsMargins(0, 0, 0, 0);
    VerButton = new QToolButton(VerPanel);
    named(VerButton, "VerButton");
    VerButton->setText(QStringLiteral("..."));
    // A tab stop of its own after the field, so the keyboard reaches it too.
    VerButton->setFocusPolicy(Qt::TabFocus);
    VerButton->setAccessibleName(QStringLiteral("Version from the application file"));
    VerButton->setToolTip(
        QStringLiteral("Take the version from the application's main executable (Ctrl+Enter)"));
    verLayout->addWidget(VerButton);
    // The filter handles both the panel's geometry and the Ctrl+Enter shortcut for VersionEdit.
    VersionEdit->installEventFilter(this);
    fields->addWidget(Label1, 0, 0);
    fields->addWidget(SetupEdit, 0, 1);
    fields->addWidget(FileButton, 0, 2);
    fields->addWidget(Label2, 1, 0);
    fields->addWidget(VersionEdit, 1, 1, 1, 2);
    layout->addLayout(fields);

    Label3 = new QLabel(QStringLiteral("&Notes (allowed HTML tags: <b>, <i>, <u>, <a>, <br>, <p>):"), this);
    named(Label3, "Label3");
    // Plain text so the listed tags show literally instead of being read as markup.
    Label3->setTextFormat(Qt::PlainText);
    NotesMemo = new QPlainTextEdit(this);
    named(NotesMemo, "NotesMemo");
    NotesMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    NotesMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    NotesMemo->setTabChangesFocus(true);
    NotesMemo->setFixedHeight(96);
    Label3->setBuddy(NotesMemo);
    layout->addWidget(Label3);
    layout->addWidget(NotesMemo);

    GroupBox1 = new QGroupBox(QStringLiteral("Preview"), this);
    named(GroupBox1, "GroupBox1");
    auto* preview = new QVBoxLayout(GroupBox1);
    preview->setContentsMargins(8, 4, 8, 6);
    auto* scroll = new QScrollArea(GroupBox1);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus); // nothing to do there with the keyboard
    // Three lines at least; more as the dialog grows. The scroll area's own
    // minimum would make the dialog taller than it is.
    scroll->setMinimumHeight(3 * fontMetrics().lineSpacing());
    // Created without a parent; scroll->setWidget below reparents it into the scroll area.
    lblDetails = new TLinkLabel;
    named(lblDetails, "lblDetails");
    lblDetails->SetWordWrap(true);
    lblDetails->SetLockWidth(true);
    lblDetails->SetLinkColor(FormLinkColor());
    lblDetails->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblDetails->SetLinksFocusable(false); // the notes' links are shown, not followed
    scroll->setWidget(lblDetails);
    // The preview lies on the group's own background, as the label alone would.
    scroll->viewport()->setAutoFillBackground(false);
    lblDetails->setAutoFillBackground(false);
    preview->addWidget(scroll);
    layout->addWidget(GroupBox1, 1);

    auto* bottom = new QHBoxLayout;
    LinkLabel1 = new TLinkLabel(this);
    named(LinkLabel1, "LinkLabel1");
    LinkLabel1->SetUnderlineLinks(false);
    LinkLabel1->SetLinkColor(FormLinkColor());
    LinkLabel1->SetCaption(QStringLiteral("<a href=#import>&Import</a> notes from a previous Index file."));
    // The action carries the enabled state: the connection to changed mirrors it onto OKButton and
    // the button's clicks trigger the action, so OKActionUpdate governs both.
    OKAction = new QAction(QStringLiteral("&Save..."), this);
    OKButton = new QPushButton(OKAction->text(), this);
    named(OKButton, "OKButton");
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    named(CancelButton, "CancelButton");
    CancelButton->setAutoDefault(false);
    bottom->addWidget(LinkLabel1, 0, Qt::AlignVCenter);
    bottom->addStretch(1);
    bottom->addWidget(OKButton);
    bottom->addWidget(CancelButton);
    layout->addLayout(bottom);

    // Top to bottom, left to right, as laid out.
    QWidget* const order[] = {
        PortableCheckBox, OnlyPortableCheckBox, PortableEdit, SetupEdit,   FileButton, VersionEdit, VerButton,
        NotesMemo,        LinkLabel1,           OKButton,     CancelButton};
    // Links each widget to the next, which gives ten setTabOrder calls for the eleven widgets.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(FileButton, &QPushButton::clicked, this, &TCreateIdxForm::FileButtonClick);
    connect(VerButton, &QToolButton::clicked, this, &TCreateIdxForm::VerButtonClick);
    connect(VersionEdit, &QLineEdit::textChanged, this, &TCreateIdxForm::VersionEditChange);
    connect(SetupEdit, &QLineEdit::textChanged, this, &TCreateIdxForm::SetupEditChange);
    connect(NotesMemo, &QPlainTextEdit::textChanged, this, &TCreateIdxForm::NotesMemoChange);
    connect(PortableCheckBox, &QCheckBox::toggled, this, &TCreateIdxForm::PortableCheckBoxClick);
    connect(OnlyPortableCheckBox, &QCheckBox::toggled, this, &TCreateIdxForm::OnlyPortableCheckBoxClick);
    connect(OKAction, &QAction::triggered, this, &TCreateIdxForm::OKActionExecute);
    // Keeps OKButton in step with OKAction whenever the action's state changes.
    connect(OKAction, &QAction::changed, OKButton, [this] { OKButton->setEnabled(OKAction->isEnabled()); });
    connect(OKButton, &QPushButton::clicked, OKAction, &QAction::trigger);
    connect(CancelButton, &QPushButton::clicked, this, &TCreateIdxForm::reject);
    // The link's arguments are ignored: any click on a link in LinkLabel1 starts the import.
    LinkLabel1->OnLinkClick = [this](TLinkLabel*, const QString&, const QString&, const QString&) {
        LoadButtonClick();
    };
    // Both fields are still empty here, so Save starts disabled.
    OKActionUpdate();

    resize(425, 442);
}

void TCreateIdxForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus goes to Browse once shown, as picking the setup file is the first step.
    FileButton->setFocus();
}

bool TCreateIdxForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == VersionEdit) {
        if (event->type() == QEvent::Resize) {
            // The button is a square inset by 2 pixels: a field 24 high gives side 20, the panel
            // at x = width - 22, y = 2, and a right text margin of 20 so typed text never runs
            // under the button.
            const int side = VersionEdit->height() - 4;
            VerPanel->setGeometry(VersionEdit->width() - side - 2, 2, side, side);
            VersionEdit->setTextMargins(0, 0, side, 0);
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Ctrl with either Return or the keypad Enter takes the version from the executable.
            // Returning true consumes the key so the default Save button does not also fire; plain
            // Enter passes on.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                (key->modifiers() & Qt::ControlModifier)) {
                VerButtonClick();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

QMessageBox::StandardButton TCreateIdxForm::showMessage(SoundKind sound, QMessageBox::Icon icon,
                                                        const QString& caption, const QString& text,
                                                        QMessageBox::StandardButtons buttons) {
    playSound(sound);
    MessageRequest request;
    request.parent = this;
    request.icon = icon;
    request.caption = caption;
    request.text = text;
    request.buttons = buttons;
    // Offsets the box from the dialog's frame corner so it opens over the dialog.
    request.topLeft = frameGeometry().topLeft() + QPoint(10, 30);
    return DialogService::current().showMessage(request);
}

void TCreateIdxForm::showError(const QString& text) {
    showMessage(SoundKind::Error, QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok);
}

QString TCreateIdxForm::Execute(TFileDialogState& dialog) {
    FileDialogRequest request;
    request.parent = this;
    request.mode = dialog.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen;
    request.title = dialog.Title;
    request.filter = dialog.Filter;
    request.defaultSuffix = dialog.DefaultExt;
    // A file name with a folder starts the dialog there, as a remembered choice does.
    request.directory = folderOf(dialog.FileName);
    if (request.directory.isEmpty())
        request.directory = dialog.InitialDir;
    request.fileName = dialog.FileName;
    request.mustExist = dialog.MustExist;
    request.confirmOverwrite = dialog.Save;
    const QString chosen = DialogService::current().chooseFile(request);
    // A cancelled dialog returns empty and leaves the remembered FileName as it was.
    if (!chosen.isEmpty())
        dialog.FileName = chosen;
    return chosen;
}

bool TCreateIdxForm::OnlyPortableMode() const {
    // Both boxes must be checked: OnlyPortableCheckBox keeps its check while disabled, so its
    // state alone is not enough.
    return PortableCheckBox->isChecked() && OnlyPortableCheckBox->isChecked();
}

QString TCreateIdxForm::SetupPath() const {
    // In only-portable mode no setup entry is written, so no setup path is given.
    return OnlyPortableMode() ? QString() : m_openDialog1.FileName;
}

// The cases in order: portable off gives empty; a typed override name wins unless a size is
// wanted; only-portable uses the setup file itself; with no executable picked but a version typed,
// the setup file is used; otherwise the executable. For example: portable on, no override,
// only-portable off, no executable, version "1.2" gives the setup file's path.
QString TCreateIdxForm::PortableFile(bool ForSize) const {
    if (!PortableCheckBox->isChecked())
        return QString();
    if (!ForSize && !PortableEdit->text().isEmpty())
        return PortableEdit->text();
    if (OnlyPortableCheckBox->isChecked())
        return m_openDialog1.FileName;
    if (m_openDialog2.FileName.isEmpty() && !VersionEdit->text().isEmpty())
        return m_openDialog1.FileName;
    return m_openDialog2.FileName;
}

void TCreateIdxForm::DefaultPortableName() {
    // A name already in the field, typed or derived earlier, is kept.
    if (!PortableEdit->text().isEmpty())
        return;
    PortableEdit->setText(fromAnsi(orveld::DefaultPortableName(toAnsi(fileNameOf(PortableFile(false))))));
}

QString TCreateIdxForm::DefaultFolder() const {
    return fromOsPath(orveld::DefaultFolder(osPath(m_openDialog1.FileName)));
}

QString TCreateIdxForm::SetupBaseIndexName() const {
    // Derived from the shown setup name rather than the full path, then given ".xml".
    return fromOsPath(IndexBaseName(osPath(fileNameOf(SetupEdit->text())))) + QStringLiteral(".xml");
}

void TCreateIdxForm::FileButtonClick() {
    const QString shown = SetupEdit->text();
    // With a name shown, the remembered path is rebuilt from its folder and that name so the
    // dialog preselects it; with nothing shown the remembered path is kept.
    m_openDialog1.FileName =
        shown.isEmpty() ? m_openDialog1.FileName : joinPath(folderOf(m_openDialog1.FileName), shown);
    m_openDialog1.InitialDir = folderOf(shown);
    const QString chosen = Execute(m_openDialog1);
    if (chosen.isEmpty())
        return;
    // In only-portable mode the chosen file is the portable itself, so its derived name replaces
    // whatever PortableEdit held.
    ApplyVersion(versionOf(chosen));
    if (OnlyPortableCheckBox->isChecked())
        PortableEdit->setText(fromAnsi(orveld::DefaultPortableName(toAnsi(fileNameOf(chosen)))));
}

void TCreateIdxForm::ApplyVersion(const QString& text) {
    const QString version = text.trimmed();
    {
        // Blocks textChanged so VersionEditChange is not run twice; the explicit call below runs
        // it even when the text is unchanged and no signal would fire.
        const QSignalBlocker blocker(VersionEdit);
        VersionEdit->setText(version);
    }
    VersionEditChange();
    // With a version, focus moves to the notes and the preview shows them again, replacing any
    // earlier missing-version note; without one, the note is shown and focus returns to the
    // version field.
    if (!version.isEmpty()) {
        NotesMemo->setFocus();
        NotesMemoChange();
    } else {
        playSound(SoundKind::Information);
        lblDetails->SetCaption(QStringLiteral(
            "<b>Note bene</b>: This file doesn't contain any version information. Please, pick it "
            "up from your applicatian's main executable file, or enter it manually."));
        VersionEdit->setFocus();
    }
}

void TCreateIdxForm::VersionEditChange() {
    // The chosen file, also when it is itself the portable executable.
    const QString name = fileNameOf(m_openDialog1.FileName);
    if (!name.isEmpty()) {
        SetupEdit->setText(name);
        // Places the cursor at the end so a long name shows its end.
        SetupEdit->setCursorPosition(int(name.size()));
    }
    m_saved = false;
    OKActionUpdate();
}

void TCreateIdxForm::VerButtonClick() {
    // Set only before the first executable is chosen; afterwards Execute starts in that file's
    // folder.
    if (m_openDialog2.FileName.isEmpty())
        m_openDialog2.InitialDir = fromOsPath(FolderWithoutOutput(osPath(folderOf(m_openDialog1.FileName))));
    const QString chosen = Execute(m_openDialog2);
    if (chosen.isEmpty())
        return;
    ApplyVersion(versionOf(chosen));
    // In only-portable mode the portable entry is the setup file, so the executable's name is not
    // applied; otherwise it replaces any typed override.
    if (!OnlyPortableCheckBox->isChecked())
        PortableEdit->setText(fromAnsi(orveld::DefaultPortableName(toAnsi(fileNameOf(chosen)))));
}

void TCreateIdxForm::NotesMemoChange() {
    // The preview shows the notes as link-label markup, exactly as typed.
    lblDetails->SetCaption(NotesMemo->toPlainText());
    m_saved = false;
}

void TCreateIdxForm::SetupEditChange() {
    m_saved = false;
    OKActionUpdate();
}

void TCreateIdxForm::PortableCheckBoxClick() {
    const bool on = PortableCheckBox->isChecked();
    Label5->setEnabled(on);
    PortableEdit->setEnabled(on);
    // Turning portable on fills a default name only when the field is empty.
    if (PortableEdit->isEnabled()) {
        DefaultPortableName();
        setBackground(PortableEdit, QPalette::Base);
    } else {
        setBackground(PortableEdit, QPalette::Button);
    }
    OnlyPortableCheckBox->setEnabled(on);
    // Rerun so the label and button texts revert when the only-portable box becomes disabled while
    // still checked.
    OnlyPortableCheckBoxClick();
}

void TCreateIdxForm::OnlyPortableCheckBoxClick() {
    // Requires the box to be enabled too, matching OnlyPortableMode's need for the portable box.
    if (OnlyPortableCheckBox->isEnabled() && OnlyPortableCheckBox->isChecked()) {
        Label1->setText(QStringLiteral("Portable &File:"));
        FileButton->setText(QStringLiteral("&Browse for a Portable..."));
        DefaultPortableName();
    } else {
        Label1->setText(QStringLiteral("Setup &File:"));
        FileButton->setText(QStringLiteral("&Browse for a Setup file..."));
    }
}

void TCreateIdxForm::OKActionUpdate() {
    // Requires both a shown setup name and a version; either empty disables Save.
    OKAction->setEnabled(!SetupEdit->text().isEmpty() && !VersionEdit->text().isEmpty());
}

// Gives each wrapped line of each block as a separate string: a block "alpha beta" that wraps
// after "alpha " gives "alpha " and "beta". An empty document gives an empty list, and notes "a"
// followed by a line break give only "a".
QStringList TCreateIdxForm::NotesDisplayLines() const {
    QStringList lines;
    QTextDocument* document = NotesMemo->document();
    if (document->isEmpty())
        return lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // A final line break starts no line of the notes.
        if (!block.next().isValid() && block.text().isEmpty())
            break;
        // Asking for the block's rectangle lays it out at the field's width if
        // that has not happened yet (blocks out of view are laid out lazily).
        document->documentLayout()->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        const QString text = block.text();
        if (!layout || layout->lineCount() == 0) {
            lines << text;
            continue;
        }
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines << text.mid(line.textStart(), line.textLength());
        }
    }
    return lines;
}

void TCreateIdxForm::OKActionExecute() {
    // The folder and the name are recomputed on every save, replacing the last choice.
    m_saveDialog1.InitialDir = DefaultFolder();
    m_saveDialog1.FileName = joinPath(m_saveDialog1.InitialDir, SetupBaseIndexName());
    const QString target = Execute(m_saveDialog1);
    if (target.isEmpty())
        return;
    // Only an explicit Yes continues; No or closing the box abandons the save.
    if (IndexNameCarriesSetupVersion(osPath(fileNameOf(target)), osPath(fileNameOf(SetupEdit->text()))) &&
        showMessage(SoundKind::Warning, QMessageBox::Warning, QStringLiteral("Warning"),
                    QStringLiteral("The index name \"%1\" carries the setup's version number. The update "
                                   "component of a product looks for its IndexName + \".xml\", which "
                                   "stays the same from release to release.\n\nSave the index under this "
                                   "name anyway?")
                        .arg(fileNameOf(target)),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;

    IndexSources sources;
    sources.Created = DateTimeNow();
    sources.Version = toAnsi(VersionEdit->text());
    sources.WriteSetup = !OnlyPortableMode();
    sources.SetupName = toAnsi(fileNameOf(SetupEdit->text()));
    // SetupPath is empty in only-portable mode, matching WriteSetup being false.
    sources.SetupPath = osPath(SetupPath());
    sources.WritePortable = PortableCheckBox->isChecked();
    // The name may come from the typed override, while the path below asks for a real file to
    // measure, ignoring that override.
    sources.PortableName = toAnsi(fileNameOf(PortableFile(false)));
    sources.PortablePath = osPath(PortableFile(true));
    for (const QString& line : NotesDisplayLines())
        sources.NotesLines.push_back(toAnsi(line));
    // On failure nothing was written; the settings stay for another try.
    try {
        replaceFileContents(osPath(target), BuildIndexFile(MakeIndexRecord(sources)));
    } catch (const IndexError& e) {
        showError(fromAnsi(e.what()));
        return;
    } catch (const std::exception& e) {
        // Other exceptions, such as the write failing, carry text in the local 8-bit encoding.
        showError(QString::fromLocal8Bit(e.what())); // names the file as the system does
        return;
    }
    // Set before accept, which does not go through reject, so the caller's Saved() reads true.
    m_saved = true;
    accept();
}

void TCreateIdxForm::LoadButtonClick() {
    const QString folder = DefaultFolder();
    const QString name = SetupBaseIndexName();
    // The import tries the expected index beside the setup first, then the same name relative to
    // the working directory, and only then asks the user.
    m_openDialog3.InitialDir = folder;
    m_openDialog3.FileName = joinPath(folder, name);
    QString path;
    if (QFileInfo(m_openDialog3.FileName).isFile())
        path = m_openDialog3.FileName;
    else if (QFileInfo(name).isFile())
        path = QFileInfo(name).absoluteFilePath();
    else
        path = Execute(m_openDialog3);
    if (path.isEmpty())
        return;
    m_openDialog3.FileName = path;
    QString notes;
    try {
        // Only IndexError is caught here, unlike the save, which also catches std::exception.
        notes = fromAnsi(ImportIndexNotes(LoadIndexFile(osPath(path))));
    } catch (const IndexError& e) {
        showError(fromAnsi(e.what()));
        return;
    }
    // Replacing the text fires textChanged, so NotesMemoChange refreshes the preview and clears
    // m_saved.
    NotesMemo->setPlainText(notes);
}

bool TCreateIdxForm::FormCloseQuery() {
    // With nothing entered there is nothing to lose, so the dialog closes without asking.
    if (SetupEdit->text().isEmpty() && VersionEdit->text().isEmpty() && NotesMemo->toPlainText().isEmpty())
        return true;
    if (m_saved)
        return true;
    return showMessage(SoundKind::Question, QMessageBox::Question, QStringLiteral("Confirm"),
                       QStringLiteral("Would you like to discard current settings and close the dialog?"),
                       QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TCreateIdxForm::reject() {
    // Cancel and Escape both arrive here; the dialog stays open when the user declines to discard.
    if (FormCloseQuery())
        QDialog::reject();
}

} // namespace orveld
