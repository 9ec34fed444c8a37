#include "SimpleWebUpdate.h"

#include "AnsiText.h"
#include "DialogService.h"
#include "FileVersionInfo.h"
#include "FormFont.h"
#include "GlobalCatalog.h"
#include "HttpClient.h"
#include "IndexFile.h"
#include "IndexTrust.h"
#include "InstallWebUpdate.h"
#include "SafeDownload.h"
#include "Sound.h"
#include "UpdateFiles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orveld {

Q_LOGGING_CATEGORY(lcEngine, "orveld.webupdate")

bool TSimpleWebUpdateForm::s_running = false;

namespace {

// The index was not found (404) before any entry was taken: no new version, and
// the run's result stays False without a report.
struct IndexNotFound {};

const QString NoNewVersionText = QStringLiteral("There is no new version available right now.");

// Closes the descriptor when the scope ends, whatever happens.
struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// Everything one run derives and remembers.
struct TSimpleWebUpdateForm::RunState {
    TWebUpdateHost* c = nullptr;
    bool normal = false;
    bool interactive = false;
    bool allowUpdate = false;
    bool setupAllowed = false;
    bool portableAllowed = false;
    std::string current;
    std::string title;
    std::string prefix;
    std::string extension;
    QPointer<QWidget> disabledOwner;
    bool terminate = false;
    bool keyed = false;                 // the component carries a public key
    std::optional<IndexEntry> entry;    // the entry taken from the index
    std::optional<Sha256Digest> digest; // what the download must hash to
    Sha256Digest received{};            // what it did hash to
    std::string runFolder;              // the folder made for this run's files
    // The download; deleted with the run unless it was started or moved into place.
    std::unique_ptr<DownloadFile> file;
};

TSimpleWebUpdateForm::TSimpleWebUpdateForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SimpleWebUpdateForm"));
    setWindowTitle(QStringLiteral("Web Update"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::WindowContextHelpButtonHint);
    setFont(FormFont());
    setFixedSize(294, 155);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 294, 108);
    Panel1->setAutoFillBackground(true);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(white);

    Panel2 = new QWidget(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(0, 107, 294, 1);
    Panel2->setAutoFillBackground(true);
    QPalette rule = Panel2->palette();
    rule.setColor(QPalette::Window, palette().color(QPalette::Mid));
    Panel2->setPalette(rule);

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(12, 12, 32, 32);

    auto plainLabel = [](QWidget* container, const char* name, QRect geometry) {
        auto* label = new QLabel(container);
        label->setObjectName(QLatin1String(name));
        label->setTextFormat(Qt::PlainText); // titles and versions are shown as they are
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setGeometry(geometry);
        return label;
    };
    lblName = plainLabel(Panel1, "lblName", QRect(56, 20, 226, 28));
    lblDesc = plainLabel(Panel1, "lblDesc", QRect(56, 50, 226, 28));

    ProgressBar1 = new QProgressBar(Panel1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(56, 82, 226, 14);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(12, 125, 16, 16);
    Image2->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(16, 16));

    lblInfo = plainLabel(this, "lblInfo", QRect(12, 126, 186, 16));
    lblInfo->setWordWrap(false);

    Button1 = new QPushButton(this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(206, 121, 77, 25);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    IdHTTP1 = new HttpClient(this);
    IdHTTP1->OnWorkBegin = [this](std::int64_t total) { IdHTTP1WorkBegin(total); };
    IdHTTP1->OnWork = [this](std::int64_t count) { IdHTTP1Work(count); };
    IdHTTP1->OnWorkEnd = [this] { IdHTTP1WorkEnd(); };

    ShowErrorBox = [this](const QString& caption, const QString& text) {
        MessageRequest request;
        request.parent = Component ? Component->OwnerForm() : nullptr;
        request.icon = QMessageBox::Critical;
        request.caption = caption;
        request.text = text;
        DialogService::current().showMessage(request);
    };
    TerminateApplication = [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    };
    OpenDocument = [](const QString& fileName) {
        return DialogService::current().openUrl(QUrl::fromLocalFile(fileName));
    };

    // FormCreate
    Image1->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    AutoRestart = true;
    Image2->setVisible(false);
    setButtonMode(false);
}

TSimpleWebUpdateForm::~TSimpleWebUpdateForm() = default;

bool TSimpleWebUpdateForm::IsRunning() {
    return s_running;
}

void TSimpleWebUpdateForm::SetReadTimeout(std::chrono::milliseconds timeout) {
    IdHTTP1->SetReadTimeout(timeout);
}

std::chrono::milliseconds TSimpleWebUpdateForm::ReadTimeout() const {
    return IdHTTP1->ReadTimeout();
}

bool TSimpleWebUpdateForm::Run(bool Installed) {
    if (!Component || s_running)
        return false;

    NewVersion.clear();
    SetupFile.clear();
    ReleaseNotes.clear();
    SetupSize = 0;
    IsPortable = false;
    Cancelled = false;
    CancelRequested = false;
    DownloadTarget.clear();
    ScriptFile.clear();

    RunState run;
    run.c = Component;
    const TMyCheckMode mode = Component->CheckMode();
    run.normal = mode == cmNormal;
    run.interactive = mode == cmNormal || mode == cmSilent;
    run.allowUpdate = mode != cmCheckOnly;
    run.setupAllowed = Component->UpdateMode() != umPortable;
    run.portableAllowed = Component->UpdateMode() != umSetup;
    // Another program whose file is not known cannot be replaced.
    if (const auto other = Component->OtherProgram(); other && other->empty())
        run.portableAllowed = false;

    bool result = false;
    try {
        Component->DoExecuteStart();
        s_running = true;
        SetupDownload = false;
        Component->SetRememberOffered(false);

        // Clean-up, also when an exception is on its way: restore, OnExecuteEnd,
        // then the flag, whatever the first two do.
        auto cleanUp = [&] {
            struct ClearFlag {
                ~ClearFlag() { s_running = false; }
            } clearFlag;
            // A silent run restores after its download; one that failed before it
            // (no temporary name) must not leave the window behind either.
            if (run.normal || isVisible() || run.disabledOwner)
                restore(run);
            Component->DoExecuteEnd();
        };
        try {
            runSteps(run, Installed);
        } catch (...) {
            cleanUp();
            throw;
        }
        cleanUp();
        result = true;
    } catch (const EWebUpdateAbort&) {
        Cancelled = true;
    } catch (const HttpAborted&) {
        Cancelled = true;
    } catch (const IndexNotFound&) {
        qCInfo(lcEngine) << "No update index on the server; nothing newer";
    } catch (const std::exception& e) {
        reportError(run, e.what());
    }
    if (run.terminate && TerminateApplication)
        TerminateApplication();
    return result;
}

void TSimpleWebUpdateForm::abortIfCancelRequested() const {
    if (CancelRequested)
        throw EWebUpdateAbort();
}

void TSimpleWebUpdateForm::runSteps(RunState& run, bool Installed) {
    TWebUpdateHost* c = run.c;

    run.current = c->CurrentVersion();
    if (run.current.empty())
        run.current = GetVersionInfoString(c->OtherProgram().value_or(OwnExecutablePath()), "FileVersion");

    run.title = toAnsi(QGuiApplication::applicationDisplayName());
    lblName->setText(QStringLiteral("%1 %2 (current)").arg(fromAnsi(run.title), fromAnsi(run.current)));
    const bool wide = QFontMetrics(lblName->font()).horizontalAdvance(lblName->text()) > lblName->width();
    lblName->move(lblName->x(), wide ? 16 : 20);

    if (run.normal)
        showWindow(run, QStringLiteral("Checking for new updates..."));

    run.prefix = TempFilePrefix(c->TempFile());

    applyProxy();
    const std::string indexUrl = c->UpdatesRoot() + IndexFileName(c->IndexName(), run.title);
    std::string body;
    try {
        abortIfCancelRequested();
        body = IdHTTP1->GetText(QUrl(fromAnsi(indexUrl)), MaxIndexSize);
    } catch (const HttpError& e) {
        if (e.StatusCode() != 404)
            throw;
        // Handled here, while the window still shows, so that normal mode shows
        // the message and waits for OK on a visible window.
        noNewVersion(run);
        throw IndexNotFound{};
    }

    // Before anything of the index is believed.
    const std::string publicKey = c->PublicKey();
    run.keyed = !publicKey.empty();
    CheckIndexSignature(body, publicKey);

    readIndex(run, body, Installed);
    if (SetupFile.empty() || NewVersion.empty()) {
        noNewVersion(run);
        return;
    }
    if (CompareVersions(run.current, NewVersion) >= 0) {
        noNewVersion(run);
        return;
    }

    // Nothing is offered that could not be checked once downloaded.
    run.digest = DigestToCheck(*run.entry, run.keyed);

    run.extension = FileExtension(SetupFile);
    bool allowConfirm = run.allowUpdate && run.interactive;
    if (run.allowUpdate)
        c->DoUpdateNeeded(run.current, NewVersion, ReleaseNotes, run.allowUpdate, allowConfirm);
    // A handler's veto holds: the question is asked only for an update still allowed.
    if (run.allowUpdate && allowConfirm)
        run.allowUpdate = confirm(run);
    if (!run.allowUpdate)
        return;

    const QString description =
        QStringLiteral("Downloading update %1 from Internet...").arg(fromAnsi(NewVersion));
    if (c->CheckMode() == cmSilent)
        showWindow(run, description);
    else if (isVisible())
        lblDesc->setText(description);
    ProgressBar1->setValue(0);
    lblInfo->clear();
    DownloadComplete = false;
    SetupDownload = true;

    download(run);
    if (!DownloadComplete)
        throw EWebUpdateAbort();
    if (run.digest && run.received != *run.digest)
        throw IndexError(std::string(DownloadMismatchText));

    bool allowRestart = true;
    c->DoRestartNeeded(run.current, NewVersion, allowRestart);
    if (!allowRestart)
        throw EWebUpdateAbort();
    if (IsPortable)
        startPortableScript(run);
    else
        startSetup(run);
}

void TSimpleWebUpdateForm::readIndex(RunState& run, const std::string& body, bool Installed) {
    const UpdateIndex index = ReadUpdateIndex(body, IndexEntryFilter{run.setupAllowed, run.portableAllowed});
    ReleaseNotes = index.Notes;

    bool usable = false;
    auto take = [&](const IndexEntry& entry, bool portable) {
        SetupFile = entry.File;
        NewVersion = entry.Version;
        if (entry.Size)
            SetupSize = *entry.Size;
        IsPortable = portable;
        run.entry = entry;
        usable = entry.Usable();
    };
    if (Installed && index.Setup)
        take(*index.Setup, false);
    if (!Installed && index.Portable)
        take(*index.Portable, true);
    if (run.c->UpdateMode() == umAuto) {
        if (!usable && index.Setup)
            take(*index.Setup, false);
        if (!usable && index.Portable)
            take(*index.Portable, true);
    }
}

bool TSimpleWebUpdateForm::confirm(RunState& run) {
    TWebUpdateHost* c = run.c;
    TAskConfirmationForm dialog;
    dialog.SetRemember(c->RememberChoice());
    const TMyTurnOffMode turnOff = c->TurnOffMode();
    dialog.SetRememberOffered(turnOff == tmVisible || (turnOff == tmAuto && !run.normal));
    dialog.SetAutoContinue(c->AutoContinue(), c->AutoDelay());
    dialog.SetReleaseNotes(fromAnsi(ReleaseNotes));

    const QString homePage = fromAnsi(c->HomePage());
    const QString announcement =
        homePage.isEmpty() ? QStringLiteral("is available. ")
                           : QStringLiteral("has been <a href=\"%1\">announced</a>. ").arg(homePage);
    QString text =
        QStringLiteral("A new version %1 of <b>%2</b> (%3) %4")
            .arg(fromAnsi(NewVersion), fromAnsi(run.title), c->FormatSize(SetupSize), announcement);
    if (AutoRestart)
        text += QStringLiteral("If you proceed, the application will be restarted automatically.<br><br>");
    text += QStringLiteral("Would you like to download and install this update now?");

    const int answer =
        dialog.Ask(QStringLiteral("Update Found for ") + fromAnsi(run.title), text, c->UseDialogSounds());
    c->SetRememberChoice(dialog.Remember());
    c->SetRememberOffered(dialog.RememberOffered());
    return answer == mrOk;
}

void TSimpleWebUpdateForm::showWindow(RunState& run, const QString& text) {
    if (isVisible())
        return;
    setButtonMode(false);
    ProgressBar1->setValue(0);
    lblInfo->clear();
    lblDesc->setText(text);
    show();
    repaint();
    QWidget* owner = run.c->OwnerForm();
    if (owner && owner->isEnabled()) {
        owner->setEnabled(false);
        run.disabledOwner = owner;
    }
}

void TSimpleWebUpdateForm::restore(RunState& run) {
    if (run.disabledOwner) {
        run.disabledOwner->setEnabled(true);
    }
    if (isVisible())
        hide();
    if (QWidget* owner = run.c->OwnerForm()) {
        owner->activateWindow();
        owner->setFocus();
    }
    run.disabledOwner = nullptr;
}

void TSimpleWebUpdateForm::noNewVersion(RunState& run) {
    if (!run.normal)
        return;
    if (isVisible())
        lblDesc->setText(NoNewVersionText);
    if (run.c->UseDialogSounds())
        playSound(SoundKind::Information);
    setButtonMode(true);
    waitForAcknowledgement();
}

void TSimpleWebUpdateForm::waitForAcknowledgement() {
    // Waiting on a hidden window would never end: the user closed it earlier
    // (allowed while no transfer runs), so it comes back with the message.
    if (!isVisible()) {
        lblDesc->setText(NoNewVersionText);
        show();
    }
    if (Acknowledged || QCoreApplication::closingDown())
        return;
    QEventLoop loop;
    connect(qApp, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    m_waitLoop = &loop;
    loop.exec();
    m_waitLoop = nullptr;
}

void TSimpleWebUpdateForm::acknowledge() {
    Acknowledged = true;
    if (m_waitLoop)
        m_waitLoop->quit();
}

void TSimpleWebUpdateForm::setButtonMode(bool acknowledge) {
    AcknowledgeMode = acknowledge;
    Acknowledged = false;
    Button1->setText(acknowledge ? QStringLiteral("&OK") : QStringLiteral("&Cancel"));
    // Enter and Escape press OK; neither presses Cancel.
    Button1->setAutoDefault(false);
    Button1->setDefault(acknowledge);
    if (acknowledge)
        Button1->setFocus();
}

void TSimpleWebUpdateForm::applyProxy() {
    IdHTTP1->SetProxy(ApplyProxy(Component->UseProxy(), Component->ProxyHost(), Component->ProxyPort()));
}

void TSimpleWebUpdateForm::download(RunState& run) {
    abortIfCancelRequested(); // before the file is made, so none is left behind
    TWebUpdateHost* c = run.c;
    if (IsPortable) {
        // The new file goes beside the program, so the later move is one rename;
        // nobody else may be able to swap it there.
        const std::string exe = c->OtherProgram().value_or(OwnExecutablePath());
        if (exe.empty() || exe.front() != '/')
            throw std::runtime_error("The program path \"" + exe +
                                     "\" is not absolute; a portable update needs the full path");
        const std::string folder = std::filesystem::path(exe).parent_path().string() + "/";
        if (const std::string exposure = FolderExposure(folder); !exposure.empty())
            throw UnsafeFolderError(exposure + "; " + exe + " is not replaced");
        run.file =
            std::make_unique<DownloadFile>(folder, run.prefix, run.extension, RandomCounterStart(), false);
    } else {
        run.file = std::make_unique<DownloadFile>(runFolder(run), run.prefix, run.extension,
                                                  RandomCounterStart(), true);
    }
    DownloadFile& file = *run.file;
    DownloadTarget = file.Path();
    m_counter = file.Counter();
    if (run.entry && run.entry->Size && *run.entry->Size > 0)
        file.ExpectSize(static_cast<std::uint64_t>(*run.entry->Size));
    struct RestoreInSilentMode {
        TSimpleWebUpdateForm* form;
        RunState& run;
        ~RestoreInSilentMode() {
            if (run.c->CheckMode() == cmSilent)
                form->restore(run);
        }
    } restoreLater{this, run};
    applyProxy();
    // Every byte of the download passes here, in order, as it arrives: hashed
    // as it is written, so the file is never read back for its digest.
    Sha256 hasher;
    IdHTTP1->Get(QUrl(fromAnsi(c->UpdatesRoot() + SetupFile)), [&](std::string_view data) {
        file.Write(data);
        hasher.Update(data);
    });
    run.received = hasher.Final();
    if (!DownloadComplete)
        return;
    file.Finish();
    // Nothing else could show that the download is whole.
    if (!IdHTTP1->LengthAnnounced() && !run.digest && !(run.entry && run.entry->Size && *run.entry->Size > 0))
        throw std::runtime_error(
            "The server did not say how long the download is, and its index gives no size");
}

std::string TSimpleWebUpdateForm::runFolder(RunState& run) {
    if (run.runFolder.empty()) {
        const RunFolder folder = MakeRunFolder();
        if (!folder.fallbackReason.empty())
            qCWarning(lcEngine).noquote() << fromAnsi(folder.fallbackReason) << "; downloading into"
                                          << fromAnsi(folder.path) << "instead";
        run.runFolder = folder.path;
    }
    return run.runFolder;
}

void TSimpleWebUpdateForm::startPortableScript(RunState& run) {
    if (const auto other = run.c->OtherProgram()) {
        replaceOtherProgram(run, *other);
        return;
    }
    const std::string exe = OwnExecutablePath();
    // The new file takes the running program's permissions, and stays executable.
    struct stat st {};
    const mode_t mode = ::stat(exe.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0700;
    run.file->SetMode(mode | S_IRUSR | S_IXUSR);

    NumberedFile script = CreateNumberedFile(runFolder(run), run.prefix, ".sh", m_counter, 0700);
    ScriptFile = script.path;
    {
        FileCloser closer{script.fd};
        DownloadFile::WriteAll(script.fd, PortableScriptText(), script.path);
    }
    run.file->CheckIdentity();
    const QStringList arguments{fromAnsi(ScriptFile), fromAnsi(DownloadTarget), fromAnsi(exe),
                                QString::number(QCoreApplication::applicationPid())};
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), arguments)) {
        qCWarning(lcEngine) << "Could not start the update script" << arguments.first();
        ::unlink(ScriptFile.c_str());
        throw EWebUpdateAbort();
    }
    run.file->Keep();
    run.terminate = AutoRestart;
}

void TSimpleWebUpdateForm::replaceOtherProgram(RunState& run, const std::string& exe) {
    // Not running here: the new file takes the old one's place at once, with its
    // permissions, and the program is left for its user to start.
    struct stat st {};
    const mode_t mode = ::stat(exe.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0700;
    run.file->SetMode(mode | S_IRUSR);
    run.file->CheckIdentity();
    if (::rename(DownloadTarget.c_str(), exe.c_str()) != 0)
        throw std::runtime_error("Could not replace " + exe + ": " + std::strerror(errno));
    run.file->Keep();
}

void TSimpleWebUpdateForm::startSetup(RunState& run) {
    const QString target = fromAnsi(DownloadTarget);
    const bool program = IsProgramFile(run.file->Descriptor());
    if (program)
        run.file->SetMode(0700);
    run.file->CheckIdentity();
    bool started = false;
    if (program)
        started = QProcess::startDetached(target, QProcess::splitCommand(fromAnsi(run.c->SetupParams())));
    else // a document (an .msi, an archive): the desktop's handler for it, no parameters
        started = OpenDocument && OpenDocument(target);
    if (!started) {
        qCWarning(lcEngine) << "Could not start the setup" << target;
        throw EWebUpdateAbort();
    }
    run.file->Keep();
    run.terminate = AutoRestart;
}

void TSimpleWebUpdateForm::reportError(RunState& run, const std::string& message) {
    if (run.c->DoErrorOccured(message))
        return;
    if (!run.normal) {
        qCWarning(lcEngine) << "Update run failed:" << fromAnsi(message);
        return;
    }
    if (run.c->UseDialogSounds())
        playSound(SoundKind::Information);
    if (ShowErrorBox)
        ShowErrorBox(QGuiApplication::applicationDisplayName(),
                     QStringLiteral("Downloading new version failed: ") + fromAnsi(message) +
                         QStringLiteral("."));
}

void TSimpleWebUpdateForm::IdHTTP1WorkBegin(std::int64_t total) {
    m_position = 0;
    m_maximum = total;
    setProgress();
    m_working = true;
    Image2->setVisible(true);
    lblInfo->move(Image2->x() + Image2->width() + 6, lblInfo->y());
    if (OnWork)
        OnWork(this, SetupDownload, 0, total);
}

void TSimpleWebUpdateForm::IdHTTP1Work(std::int64_t count) {
    if (m_maximum != 0) {
        lblInfo->setText(QStringLiteral("%1% completed").arg(count * 100 / m_maximum));
        m_position = count;
        setProgress();
    }
    if (OnWork)
        OnWork(this, SetupDownload, m_position, m_maximum);
}

void TSimpleWebUpdateForm::IdHTTP1WorkEnd() {
    if (m_position == m_maximum) {
        lblInfo->clear();
        DownloadComplete = true;
    }
    m_working = false;
    Image2->setVisible(false);
    lblInfo->move(Image2->x(), lblInfo->y());
    if (OnWork)
        OnWork(this, SetupDownload, 0, 0);
}

void TSimpleWebUpdateForm::setProgress() {
    // The bar counts in int; beyond that both ends are scaled down alike.
    int shift = 0;
    while ((m_maximum >> shift) > INT_MAX)
        ++shift;
    ProgressBar1->setRange(0, static_cast<int>(m_maximum >> shift));
    ProgressBar1->setValue(static_cast<int>(m_position >> shift));
}

void TSimpleWebUpdateForm::Button1Click() {
    if (AcknowledgeMode)
        acknowledge();
    else
        IdHTTP1->Disconnect();
}

void TSimpleWebUpdateForm::Timer1Timer() {
    Timer1->stop();
    if (Component)
        Component->Execute();
    else
        Run(true);
}

void TSimpleWebUpdateForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the active window, else the component's window, else the main
    // window; on the screen when none of them shows.
    QWidget* reference = QApplication::activeWindow();
    if (reference == this)
        reference = nullptr;
    if (!reference && Component)
        reference = Component->OwnerForm();
    if (!reference) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMainWindow*>(w) && w->isVisible()) {
                reference = w;
                break;
            }
    }
    const QSize size = frameGeometry().size();
    if (reference && reference->isVisible()) {
        const QRect r = reference->window()->frameGeometry();
        move(r.left() + (r.width() - size.width()) / 2, r.top() + (r.height() - size.height()) / 2);
    } else if (const QScreen* s = screen()) {
        const QRect r = s->availableGeometry();
        move(r.left() + (r.width() - size.width()) / 2, r.top() + (r.height() - size.height()) / 2);
    }
}

void TSimpleWebUpdateForm::closeEvent(QCloseEvent* event) {
    if (m_working) {
        event->ignore();
        return;
    }
    if (AcknowledgeMode) {
        acknowledge();
        event->ignore();
        return;
    }
    event->accept(); // hides the window; the run goes on
}

void TSimpleWebUpdateForm::reject() {
    // Escape: acknowledges in OK mode; the Cancel button it does not press.
    if (AcknowledgeMode)
        acknowledge();
}

} // namespace orveld
