#include "UpdateRun.h"

#include "AnsiText.h"
#include "Clock.h"
#include "DeltaPatch.h"
#include "FileVersionInfo.h"
#include "GlobalCatalog.h"
#include "HttpClient.h"
#include "IndexFile.h"
#include "IndexTrust.h"
#include "PatchChoice.h"
#include "ProductCache.h"
#include "SafeDownload.h"
#include "UpdateFiles.h"
#include "Channel.h"
#include "UserRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QProcess>
#include <QScopeGuard>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orveld {

Q_LOGGING_CATEGORY(lcRun, "orveld.webupdate")

namespace {

bool s_running = false;

const QString NoNewVersionText = QStringLiteral("There is no new version available right now.");

// The permission bits of the file at `path`; owner-only when it cannot be read.
mode_t permissionsOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0700;
}

} // namespace

// Everything one run derives and remembers.
struct UpdateRun::State {
    State(const UpdateRequest& r, UpdateResult& out, const IndexSource& source)
        : request(r), result(out), index(source) {}
    const UpdateRequest& request;
    UpdateResult& result;
    const IndexSource& index;
    bool normal = false;
    bool interactive = false;
    bool allowUpdate = false;
    bool setupAllowed = false;
    bool portableAllowed = false;
    bool shown = false; // this run showed the progress window
    std::string current;
    std::string prefix;
    std::string extension;
    int counter = 0;                    // of the download's temporary name
    std::optional<IndexEntry> entry;    // the entry taken from the index
    std::optional<Sha256Digest> digest; // what the download must hash to
    Sha256Digest received{};            // what it did hash to
    std::optional<RolloutKey> machineKey; // read once per run, when a release is staged
    PatchChoice patch;                  // the patch that brings the new file, if any
    std::string runFolder;              // the folder made for this run's files
    // The download; deleted with the run unless it was started or moved into place.
    std::unique_ptr<DownloadFile> file;
};

UpdateRun::UpdateRun(HttpClient& http, UpdatePrompt& prompt, UpdateRunEvents events)
    : m_http(http), m_prompt(prompt), m_events(std::move(events)) {}

UpdateRun::~UpdateRun() = default;

bool UpdateRun::IsRunning() {
    return s_running;
}

void UpdateRun::Cancel() {
    m_cancelRequested = true; // between two transfers there is no connection to close
    if (m_http.Connected())
        m_http.Disconnect();
}

void UpdateRun::abortIfCancelRequested() const {
    if (m_cancelRequested)
        throw EWebUpdateAbort();
}

UpdateResult UpdateRun::Execute(const UpdateRequest& request, const IndexSource& index) {
    UpdateResult result;
    if (s_running) {
        result.Outcome = UpdateOutcome::Busy;
        return result;
    }
    m_cancelRequested = false;
    m_offset = 0;

    State s(request, result, index);
    const TMyCheckMode mode = request.CheckMode;
    s.normal = mode == cmNormal;
    s.interactive = mode == cmNormal || mode == cmSilent;
    s.allowUpdate = mode != cmCheckOnly;
    s.setupAllowed = request.UpdateMode != umPortable;
    s.portableAllowed = request.UpdateMode != umSetup;
    // Another program whose file is not known cannot be replaced.
    if (request.TargetProgram && request.TargetProgram->empty())
        s.portableAllowed = false;

    // The transfers' progress, for the window and the program's event.
    // A resumed download counts from what was kept: its answer brings only the rest.
    m_http.OnWorkBegin = [this](std::int64_t total) {
        m_position = m_offset;
        m_maximum = total > 0 ? total + m_offset : 0;
        m_throttle.Restart();
        m_prompt.Progress(TransferPhase::Begin, 0, m_maximum);
        if (m_events.Work)
            m_events.Work(m_setupDownload, 0, m_maximum);
    };
    // A fast transfer reports every piece; people are shown a few positions a second.
    const auto showWork = [this] {
        if (m_maximum != 0)
            m_prompt.Progress(TransferPhase::Work, m_position, m_maximum);
        if (m_events.Work)
            m_events.Work(m_setupDownload, m_position, m_maximum);
    };
    m_http.OnWork = [this, showWork](std::int64_t received) {
        const std::int64_t count = received + m_offset;
        // The last position can be reported twice (as it arrives and as the reply ends).
        if (m_maximum != 0 && count == m_position && count == m_maximum)
            return;
        if (m_maximum != 0)
            m_position = count;
        if (m_throttle.Pass(m_maximum != 0 && count == m_maximum))
            showWork();
    };
    m_http.OnWorkEnd = [this, showWork] {
        // Where the transfer stopped is shown even when it came between two paced positions.
        if (m_throttle.Held())
            showWork();
        if (m_position == m_maximum)
            m_downloadComplete = true;
        m_prompt.Progress(TransferPhase::End, m_position, m_maximum);
        if (m_events.Work)
            m_events.Work(m_setupDownload, 0, 0);
    };
    const auto unhook = qScopeGuard([this] {
        m_http.OnWorkBegin = nullptr;
        m_http.OnWork = nullptr;
        m_http.OnWorkEnd = nullptr;
    });

    try {
        if (m_events.ExecuteStart)
            m_events.ExecuteStart();
        s_running = true;
        m_setupDownload = false;

        // Clean-up, also when an exception is on its way: restore, ExecuteEnd,
        // then the flag, whatever the first two do.
        auto cleanUp = [&] {
            const auto clearFlag = qScopeGuard([] { s_running = false; });
            // A silent run restores after its download; one that failed before it
            // must not leave the window behind either.
            if (s.normal || s.shown)
                m_prompt.HideProgress();
            if (m_events.ExecuteEnd)
                m_events.ExecuteEnd();
        };
        try {
            steps(s);
        } catch (...) {
            cleanUp();
            throw;
        }
        cleanUp();
    } catch (const EWebUpdateAbort&) {
        result.Outcome = UpdateOutcome::Cancelled;
    } catch (const HttpAborted&) {
        result.Outcome = UpdateOutcome::Cancelled;
    } catch (const std::exception& e) {
        result.Outcome = UpdateOutcome::Failed;
        result.Error = e.what();
        result.Terminate = false;
        report(s, result.Error);
    }
    if (result.Outcome == UpdateOutcome::Cancelled)
        result.Terminate = false;
    return result;
}

void UpdateRun::steps(State& s) {
    const UpdateRequest& r = s.request;
    UpdateResult& result = s.result;
    // Without a site there is nothing to ask: no guessed address is contacted.
    if (r.UpdatesRoot.empty())
        throw std::runtime_error("No update site is set (UpdatesRoot).");

    s.current = r.CurrentVersion;
    if (s.current.empty())
        s.current = GetVersionInfoString(r.TargetProgram.value_or(OwnExecutablePath()), "FileVersion");
    m_prompt.SetProductLine(QStringLiteral("%1 %2 (current)").arg(fromAnsi(r.Title), fromAnsi(s.current)));

    if (s.normal) {
        m_prompt.ShowProgress(QStringLiteral("Checking for new updates..."));
        s.shown = true;
    }

    s.prefix = TempFilePrefix(r.TempFile);
    const bool keyed = !r.PublicKey.empty();
    const std::string indexName = IndexBaseName(r.IndexName, r.Title);
    const auto now = std::chrono::floor<std::chrono::seconds>(Clock::current().now());
    // A product on a channel reads the channel's index beside the stable one;
    // either may be missing, not both.
    const std::optional<std::string> normalized = NormalizeChannel(r.Channel);
    if (!normalized)
        throw std::runtime_error("The release channel \"" + r.Channel +
                                 "\" is no channel name (letters, digits and \"-\")");
    const std::string& channel = *normalized;
    const bool onChannel = !channel.empty();
    const std::optional<std::string> body = fetchIndex(s, IndexUrl(r), !onChannel);
    std::optional<std::string> channelBody;
    if (onChannel) {
        UpdateRequest channelRequest = r;
        channelRequest.IndexName = ChannelIndexName(indexName, channel);
        channelBody = fetchIndex(s, IndexUrl(channelRequest), !body);
    }
    if (!body && !channelBody) {
        // Nothing newer, and the run does not count as gone through.
        qCInfo(lcRun) << "No update index on the server; nothing newer";
        result.IndexFound = false;
        return;
    }

    // Before anything of an index is believed: each is signed for its own
    // channel, so neither can stand in for the other.
    std::vector<Candidate> candidates;
    if (body) {
        CheckIndexSignature(*body, r.PublicKey, {r.GUID, indexName, {}}, now);
        candidates.push_back(readIndex(s, *body));
    }
    if (channelBody) {
        CheckIndexSignature(*channelBody, r.PublicKey, {r.GUID, indexName, channel}, now);
        candidates.push_back(readIndex(s, *channelBody));
    }
    pick(s, candidates);

    forgetStalePartial(s);
    if (!r.ExpectedVersion.empty() &&
        (result.NewVersion != r.ExpectedVersion || result.SetupFile != r.ExpectedFile)) {
        // Not what was checked: installing it would install what nobody saw.
        if (result.SetupFile.empty())
            result.NewVersion.clear();
        result.Outcome = UpdateOutcome::OfferChanged;
        return;
    }
    if (result.SetupFile.empty() || result.NewVersion.empty()) {
        noNewVersion(s);
        return;
    }
    if (CompareVersions(s.current, result.NewVersion) >= 0 || PassesOver(r, result.NewVersion)) {
        noNewVersion(s);
        return;
    }
    result.Outcome = UpdateOutcome::Update;

    // Nothing is offered that could not be checked once downloaded.
    s.digest = DigestToCheck(*s.entry, keyed);
    if (!s.entry->Patches.empty()) {
        // A keyed product got here only with a verified signature, which covers the patch lines too.
        s.patch = ChoosePatch(*s.entry, s.current, s.digest,
                              OpenPatchBase(result.IsPortable, r.TargetProgram.value_or(OwnExecutablePath()),
                                            r.GUID, s.current));
        if (s.patch.Patch)
            result.PatchSize = s.patch.Patch->Size;
        else
            qCInfo(lcRun).noquote() << "No patch for this update:" << fromAnsi(s.patch.Reason);
    }

    s.extension = FileExtension(result.SetupFile);
    bool allowConfirm = s.allowUpdate && s.interactive;
    if (s.allowUpdate && m_events.UpdateNeeded)
        m_events.UpdateNeeded(s.current, result.NewVersion, result.ReleaseNotes, s.allowUpdate, allowConfirm);
    // A handler's veto holds: the question is asked only for an update still allowed.
    if (s.allowUpdate && allowConfirm)
        s.allowUpdate = confirm(s);
    if (!s.allowUpdate)
        return;

    const QString description =
        QStringLiteral("Downloading update %1 from Internet...").arg(fromAnsi(result.NewVersion));
    if (r.CheckMode == cmSilent) {
        m_prompt.ShowProgress(description);
        s.shown = true;
    } else if (m_prompt.IsShowing()) {
        m_prompt.SetStatus(description);
    }
    m_prompt.Progress(TransferPhase::Ready, 0, 0);
    m_downloadComplete = false;
    m_setupDownload = true;

    download(s);
    if (!m_downloadComplete)
        throw EWebUpdateAbort();
    // A download that is not started or moved into place is deleted with the run.
    if (s.digest && s.received != *s.digest)
        throw std::runtime_error(std::string(DownloadMismatchText));

    bool allowRestart = true;
    if (m_events.RestartNeeded)
        m_events.RestartNeeded(s.current, result.NewVersion, allowRestart);
    if (!allowRestart)
        throw EWebUpdateAbort();
    if (result.IsPortable)
        startPortableScript(s);
    else
        startSetup(s);
}

std::optional<std::string> UpdateRun::fetchIndex(State& s, const std::string& url, bool acknowledgeMissing) {
    try {
        abortIfCancelRequested();
        if (s.index) {
            if (std::optional<std::string> body = s.index(url)) {
                // What was fetched ahead reports as a transfer of its own would.
                m_http.OnWorkBegin(static_cast<std::int64_t>(body->size()));
                m_http.OnWork(static_cast<std::int64_t>(body->size()));
                m_http.OnWorkEnd();
                return std::move(*body);
            }
            abortIfCancelRequested(); // a Cancel while it waited
        }
        applyProxy(s.request);
        return m_http.GetText(QUrl(fromAnsi(url)), MaxIndexSize);
    } catch (const HttpError& e) {
        if (e.StatusCode() != 404)
            throw;
        // Handled here, while the window still shows, so that normal mode shows
        // the message and waits for OK on a visible window.
        if (acknowledgeMissing)
            noNewVersion(s);
        return std::nullopt;
    }
}

UpdateRun::Candidate UpdateRun::readIndex(State& s, const std::string& body) {
    const UpdateIndex index = ReadUpdateIndex(body, IndexEntryFilter{s.setupAllowed, s.portableAllowed});
    Candidate c;
    c.notes = index.Notes;
    const auto take = [&](const IndexEntry& entry, bool portable) {
        c.entry = entry;
        c.portable = portable;
        if (entry.Size)
            c.size = entry.Size;
    };
    const bool installed = s.request.Installed;
    if (installed && index.Setup)
        take(*index.Setup, false);
    if (!installed && index.Portable)
        take(*index.Portable, true);
    if (s.request.UpdateMode == umAuto) {
        if (!(c.entry && c.entry->Usable()) && index.Setup)
            take(*index.Setup, false);
        if (!(c.entry && c.entry->Usable()) && index.Portable)
            take(*index.Portable, true);
    }
    return c;
}

void UpdateRun::take(State& s, const Candidate& c) {
    UpdateResult& result = s.result;
    result.ReleaseNotes = c.notes;
    if (!c.entry)
        return;
    result.SetupFile = c.entry->File;
    result.NewVersion = c.entry->Version;
    if (c.size)
        result.SetupSize = *c.size;
    result.IsPortable = c.portable;
    s.entry = c.entry;
}

void UpdateRun::pick(State& s, std::vector<Candidate>& candidates) {
    const UpdateRequest& r = s.request;
    std::vector<const Candidate*> usable;
    for (const Candidate& c : candidates) {
        if (!c.entry || !c.entry->Usable())
            continue;
        // "2.0.0.0b" or a version with a long tail would count as newer, and be shown and stored as it is.
        if (!IsExactVersion(c.entry->Version))
            throw IndexError("The update index offers a version that cannot be compared: " +
                             QuotedVersion(c.entry->Version) + " (" + std::string(VersionFormText) + ")");
        usable.push_back(&c);
    }
    if (usable.empty()) {
        // As a single index always read: what it gave, if anything, is no offer.
        take(s, candidates.front());
        return;
    }
    // The higher version first; the stable index wins a tie (it comes first).
    std::stable_sort(usable.begin(), usable.end(), [](const Candidate* a, const Candidate* b) {
        return CompareVersions(a->entry->Version, b->entry->Version) > 0;
    });
    RolloutState& rollout = s.result.Rollout;
    for (const Candidate* c : usable) {
        const std::string& version = c->entry->Version;
        if (CompareVersions(s.current, version) >= 0) {
            take(s, *c); // nothing newer; the run says so as always
            return;
        }
        const std::optional<int> percent = ParseRollout(c->entry->Rollout);
        if (!percent)
            throw IndexError("The update index gives the rollout \"" + c->entry->Rollout +
                             "\", which is not a percentage from 0 to 100");
        const RolloutVerdict verdict = DecideRollout(*percent, rolloutBucket(s, version, *percent), r.Automatic);
        if (verdict == RolloutVerdict::Offered || verdict == RolloutVerdict::Staged) {
            take(s, *c);
            if (*percent < 100) {
                rollout.Percent = *percent;
                rollout.Staged = verdict == RolloutVerdict::Staged;
            }
            return;
        }
        // Held back or halted: an older release of the other index may still be newer.
        if (!rollout.HeldBack && !rollout.Halted) {
            rollout.Percent = *percent;
            rollout.HeldBack = verdict == RolloutVerdict::HeldBack;
            rollout.Halted = verdict == RolloutVerdict::Halted;
            rollout.Version = version;
        }
        qCInfo(lcRun).noquote() << "Version" << fromAnsi(version)
                                << (verdict == RolloutVerdict::Halted ? QStringLiteral("is halted")
                                                                      : QStringLiteral("is held back"))
                                << "by its staged rollout of" << *percent << '%';
    }
    s.result.ReleaseNotes.clear();
}

std::uint32_t UpdateRun::rolloutBucket(State& s, const std::string& version, int percent) {
    // The decision needs no key when everyone or nobody is in.
    if (percent <= 0 || percent >= 100)
        return 0;
    if (!s.machineKey) {
        if (s.request.MachineKey) {
            s.machineKey = s.request.MachineKey;
        } else {
            try {
                UserRegistry reg;
                s.machineKey = LoadRolloutKey(reg);
            } catch (const std::exception& e) {
                // Without a key this machine is outside every share: nothing is
                // offered early, and a check the user asks for still shows it.
                qCWarning(lcRun) << "No machine key for staged rollouts:" << e.what();
                return 99;
            }
        }
    }
    return RolloutBucket(*s.machineKey, s.request.GUID, version);
}

bool UpdateRun::confirm(State& s) {
    const UpdateRequest& r = s.request;
    UpdateResult& result = s.result;
    UpdateQuestion question;
    question.Remember = r.RememberChoice;
    question.RememberOffered = r.TurnOffMode == tmVisible || (r.TurnOffMode == tmAuto && !s.normal);
    question.AutoContinue = r.AutoContinue;
    question.AutoDelay = r.AutoDelay;
    question.ReleaseNotes = fromAnsi(result.ReleaseNotes);
    question.Sounds = r.UseDialogSounds;

    const QString homePage = fromAnsi(r.HomePage);
    const QString announcement =
        homePage.isEmpty() ? QStringLiteral("is available. ")
                           : QStringLiteral("has been <a href=\"%1\">announced</a>. ").arg(homePage);
    const QString size =
        m_events.FormatSize ? m_events.FormatSize(result.SetupSize) : FormatSizeText(result.SetupSize);
    question.Text = QStringLiteral("A new version %1 of <b>%2</b> (%3) %4")
                        .arg(fromAnsi(result.NewVersion), fromAnsi(r.Title), size, announcement);
    if (result.Rollout.Staged)
        question.Text += QStringLiteral("This release is %1 (%2 %).<br><br>")
                             .arg(QString::fromUtf8(StagedText), QString::number(result.Rollout.Percent));
    if (r.AutoRestart)
        question.Text +=
            QStringLiteral("If you proceed, the application will be restarted automatically.<br><br>");
    question.Text += QStringLiteral("Would you like to download and install this update now?");
    question.Caption = QStringLiteral("Update Found for ") + fromAnsi(r.Title);

    const UpdateAnswer answer = m_prompt.Confirm(question);
    result.Confirmed = true;
    result.RememberChoice = answer.Remember;
    result.RememberOffered = question.RememberOffered;
    return answer.Accepted;
}

void UpdateRun::noNewVersion(State& s) {
    if (s.normal)
        m_prompt.Acknowledge(NoNewVersionText, s.request.UseDialogSounds);
}

void UpdateRun::applyProxy(const UpdateRequest& request) {
    m_http.SetProxy(ApplyProxy(request.UseProxy, request.ProxyHost, request.ProxyPort));
}

std::unique_ptr<DownloadFile> UpdateRun::makeTarget(State& s) {
    if (s.result.IsPortable) {
        // The new file goes beside the program, so the later move is one rename;
        // nobody else may be able to swap it there.
        const std::string exe = s.request.TargetProgram.value_or(OwnExecutablePath());
        if (exe.empty() || exe.front() != '/')
            throw std::runtime_error("The program path \"" + exe +
                                     "\" is not absolute; a portable update needs the full path");
        const std::string folder = ProgramFolder(exe);
        if (const std::string exposure = FolderExposure(folder); !exposure.empty())
            throw UnsafeFolderError(exposure + "; " + exe + " is not replaced");
        return std::make_unique<DownloadFile>(folder, s.prefix, s.extension, RandomCounterStart(), false);
    }
    return std::make_unique<DownloadFile>(runFolder(s), s.prefix, s.extension, RandomCounterStart(), true);
}

void UpdateRun::downloadPatch(State& s) {
    const IndexPatch& patch = *s.patch.Patch;
    const auto size = static_cast<std::uint64_t>(*s.entry->Size);
    // The patch lies in the run folder only while it is applied.
    DownloadFile patchFile(runFolder(s), s.prefix, ".zst", RandomCounterStart(), false);
    patchFile.ExpectSize(static_cast<std::uint64_t>(patch.Size));
    applyProxy(s.request);
    Sha256 hasher;
    m_http.Get(QUrl(fromAnsi(s.request.UpdatesRoot + patch.File)), [&](std::string_view data) {
        patchFile.Write(data);
        hasher.Update(data);
    });
    if (!m_downloadComplete)
        throw std::runtime_error("the patch download was cut short");
    patchFile.Finish();
    if (hasher.Final() != patch.Sha256)
        throw std::runtime_error("the patch does not match its sha256 in the index");
    abortIfCancelRequested();

    s.file = makeTarget(s);
    const PatchResult applied = ApplyPatch(s.patch.BaseFd, patchFile.Descriptor(), s.file->Descriptor(), size);
    s.file->CountWritten(size);
    s.file->Finish();
    if (!s.digest || applied.Digest != *s.digest)
        throw std::runtime_error("the patched file does not match the sha256 of the whole file");
    s.received = applied.Digest;
    s.result.DownloadTarget = s.file->Path();
    s.counter = s.file->Counter();
    qCInfo(lcRun).noquote() << "Made" << fromAnsi(s.result.SetupFile) << "from the patch"
                            << fromAnsi(patch.File);
}

void UpdateRun::download(State& s) {
    abortIfCancelRequested(); // before the file is made, so none is left behind
    UpdateResult& result = s.result;
    if (s.patch.Patch) {
        std::string reason;
        try {
            downloadPatch(s);
            return;
        } catch (const HttpAborted&) {
            throw;
        } catch (const EWebUpdateAbort&) {
            throw;
        } catch (const std::exception& e) {
            reason = e.what();
        }
        // Whatever went wrong, the whole file is still there to be had.
        qCWarning(lcRun).noquote() << "The patch" << fromAnsi(s.patch.Patch->File)
                                   << "was not used:" << fromAnsi(reason) << "- downloading the whole file";
        s.file.reset();
        // The run folder went with the patched file when nothing else was in it.
        if (!s.runFolder.empty() && ::access(s.runFolder.c_str(), F_OK) != 0)
            s.runFolder.clear();
        m_downloadComplete = false;
        abortIfCancelRequested();
    }
    s.file = makeTarget(s);
    result.DownloadTarget = s.file->Path();
    s.counter = s.file->Counter();
    const auto restoreLater = qScopeGuard([&] {
        if (s.request.CheckMode == cmSilent)
            m_prompt.HideProgress();
    });
    downloadWhole(s);
}

namespace {

// The download must start over: what was kept cannot be continued.
class RestartDownload : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a resumed file is checked against: a strong ETag, else the date.
std::string validatorOf(const ResponseHead& head) {
    if (!head.ETag.empty() && !head.ETag.starts_with("W/"))
        return head.ETag;
    return head.LastModified;
}

struct ContentRange {
    std::uint64_t first = 0, last = 0, total = 0;
};

// "bytes FIRST-LAST/TOTAL", nothing else.
std::optional<ContentRange> parseContentRange(std::string_view text) {
    if (!text.starts_with("bytes "))
        return std::nullopt;
    text.remove_prefix(6);
    ContentRange range;
    const auto number = [&](std::uint64_t& value, char end) {
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || ptr == text.data())
            return false;
        text.remove_prefix(static_cast<std::size_t>(ptr - text.data()));
        if (end == 0)
            return text.empty();
        if (text.empty() || text.front() != end)
            return false;
        text.remove_prefix(1);
        return true;
    };
    if (!number(range.first, '-') || !number(range.last, '/') || !number(range.total, 0) ||
        range.last < range.first)
        return std::nullopt;
    return range;
}

} // namespace

std::uint64_t UpdateRun::takeKeptPartial(State& s, Sha256& hasher) {
    const std::string& guid = s.request.GUID;
    const int fd = OpenKeptPartial(guid);
    if (fd < 0)
        return 0;
    const auto closer = qScopeGuard([fd] { ::close(fd); });
    // The kept part is read again: its digest goes on where it stopped.
    std::vector<char> buffer(1 << 20);
    std::uint64_t taken = 0;
    const auto size = static_cast<std::uint64_t>(*s.entry->Size);
    for (;;) {
        const auto n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            qCWarning(lcRun) << "The kept part of the download cannot be read:" << std::strerror(errno);
            s.file->Restart();
            (void)hasher.Final();
            return 0;
        }
        if (n == 0)
            break;
        if (taken + static_cast<std::uint64_t>(n) >= size) {
            // As long as the whole file or longer: nothing is left to resume.
            s.file->Restart();
            (void)hasher.Final();
            DropPartial(guid);
            return 0;
        }
        const std::string_view data(buffer.data(), static_cast<std::size_t>(n));
        s.file->Write(data);
        hasher.Update(data);
        taken += static_cast<std::uint64_t>(n);
    }
    return taken;
}

void UpdateRun::forgetStalePartial(State& s) {
    const auto kept = ReadKeptPartial(s.request.GUID);
    if (!kept)
        return;
    const IndexEntry* entry = s.entry ? &*s.entry : nullptr;
    const auto digest = entry ? ParseSha256(entry->Sha256) : std::nullopt;
    if (entry && digest && entry->File == kept->File && Sha256Hex(*digest) == kept->Sha256 && entry->Size &&
        *entry->Size == kept->Size)
        return;
    qCInfo(lcRun).noquote() << "The index no longer offers" << fromAnsi(kept->File)
                            << "- its cut-off download is deleted";
    DropPartial(s.request.GUID);
}

void UpdateRun::downloadWhole(State& s) {
    DownloadFile& file = *s.file;
    const UpdateResult& result = s.result;
    const bool sized = s.entry && s.entry->Size && *s.entry->Size > 0;
    const auto size = sized ? static_cast<std::uint64_t>(*s.entry->Size) : 0;
    if (sized)
        file.ExpectSize(size);
    const std::string& guid = s.request.GUID;
    // Only what can be checked whole in the end may be put together from two runs.
    const bool resumable = s.digest && sized && !ProductCacheFolder(guid, true).empty();
    applyProxy(s.request);
    const QUrl url(fromAnsi(s.request.UpdatesRoot + result.SetupFile));
    // Every byte of the download passes here, in order, as it arrives: hashed as
    // it is written, so the file is never read back for its digest.
    Sha256 hasher;
    std::uint64_t kept = 0;
    std::string validator;
    if (resumable) {
        const auto info = ReadKeptPartial(guid);
        if (info && (kept = takeKeptPartial(s, hasher)) > 0)
            validator = info->Validator;
    }
    const auto startOver = [&] {
        file.Restart();
        (void)hasher.Final();
        kept = 0;
        validator.clear();
        m_offset = 0;
        m_downloadComplete = false;
    };
    for (;;) {
        std::uint64_t skip = 0; // what a 206 repeats of the kept part
        const auto head = [&](const ResponseHead& answer) {
            if (!resumable || (answer.Status != 200 && answer.Status != 206))
                return;
            const std::string now = validatorOf(answer);
            if (kept > 0 && answer.Status == 200) {
                qCInfo(lcRun) << "The server sends the whole file again; the kept part is dropped";
                startOver();
            } else if (kept > 0) {
                const auto range = parseContentRange(answer.ContentRange);
                if (!range || range->total != size || range->first > kept || range->last + 1 != size)
                    throw RestartDownload("the server's range \"" + answer.ContentRange +
                                          "\" does not continue the kept part");
                if (!now.empty() && now != validator)
                    throw RestartDownload("the file on the server changed");
                skip = kept - range->first;
                m_offset = static_cast<std::int64_t>(kept - skip);
                const int percent = static_cast<int>(kept * 100 / size);
                qCInfo(lcRun).noquote() << "Resuming" << fromAnsi(result.SetupFile) << "at" << percent << "%";
                if (m_prompt.IsShowing())
                    m_prompt.SetStatus(QStringLiteral("Resuming at %1 %...").arg(percent));
                if (m_events.Resuming)
                    m_events.Resuming(static_cast<std::int64_t>(kept), static_cast<std::int64_t>(size));
            }
            // From here on the download is what a cut-off keeps.
            if (!now.empty())
                KeepPartial(guid, file.Path(),
                            {result.SetupFile, Sha256Hex(*s.digest), static_cast<std::int64_t>(size), now});
            else
                DropPartial(guid);
        };
        const auto write = [&](std::string_view data) {
            const auto repeated = std::min<std::uint64_t>(skip, data.size());
            data.remove_prefix(repeated);
            skip -= repeated;
            file.Write(data);
            hasher.Update(data);
        };
        try {
            m_http.Get(url, write, RangeRequest{kept, validator}, head);
            break;
        } catch (const RestartDownload& e) {
            qCInfo(lcRun).noquote() << "Downloading" << fromAnsi(result.SetupFile) << "from the start:" << e.what();
        } catch (const HttpError& e) {
            if (e.StatusCode() != 416 || kept == 0)
                throw;
            qCInfo(lcRun).noquote() << "The server has no rest of" << fromAnsi(result.SetupFile)
                                    << "to send; downloading it from the start";
        }
        DropPartial(guid);
        startOver();
        abortIfCancelRequested();
    }
    m_offset = 0;
    s.received = hasher.Final();
    if (!m_downloadComplete)
        return;
    // Whole now: whatever its digest says, nothing of it is resumed again.
    if (resumable)
        DropPartial(guid);
    file.Finish();
    // A body cut short can look whole to the client; then only a length or a
    // digest from elsewhere shows that it is.
    if (!m_http.LengthAnnounced() && !s.digest && !sized)
        throw std::runtime_error(
            "The server did not say how long the download is, and its index gives no size");
}

std::string UpdateRun::runFolder(State& s) {
    if (s.runFolder.empty()) {
        const RunFolder folder = MakeRunFolder();
        if (!folder.fallbackReason.empty())
            qCWarning(lcRun).noquote().nospace() << fromAnsi(folder.fallbackReason) << "; downloading into "
                                                 << fromAnsi(folder.path) << " instead";
        s.runFolder = folder.path;
    }
    return s.runFolder;
}

void UpdateRun::startPortableScript(State& s) {
    UpdateResult& result = s.result;
    if (const auto& other = s.request.TargetProgram) {
        replaceOtherProgram(s, *other);
        return;
    }
    const std::string exe = OwnExecutablePath();
    // The new file takes the running program's permissions, and stays executable.
    s.file->SetMode(permissionsOf(exe) | S_IRUSR | S_IXUSR);

    NumberedFile script = CreateNumberedFile(runFolder(s), s.prefix, ".sh", s.counter, 0700);
    result.ScriptFile = script.path;
    {
        const auto closer = qScopeGuard([&] { ::close(script.fd); });
        DownloadFile::WriteAll(script.fd, PortableScriptText(), script.path);
    }
    s.file->CheckIdentity();
    const QStringList arguments{fromAnsi(result.ScriptFile), fromAnsi(result.DownloadTarget), fromAnsi(exe),
                                QString::number(QCoreApplication::applicationPid())};
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), arguments)) {
        qCWarning(lcRun) << "Could not start the update script" << arguments.first();
        ::unlink(result.ScriptFile.c_str());
        throw EWebUpdateAbort();
    }
    s.file->Keep();
    result.Terminate = s.request.AutoRestart;
}

void UpdateRun::replaceOtherProgram(State& s, const std::string& exe) {
    // Not running here: the new file takes the old one's place at once, with its
    // permissions, and the program is left for its user to start.
    const std::string& target = s.result.DownloadTarget;
    s.file->SetMode(permissionsOf(exe) | S_IRUSR);
    s.file->CheckIdentity();
    if (::rename(target.c_str(), exe.c_str()) != 0)
        throw std::runtime_error("Could not replace " + exe + ": " + std::strerror(errno));
    s.file->Keep();
}

void UpdateRun::startSetup(State& s) {
    const QString target = fromAnsi(s.result.DownloadTarget);
    const bool program = IsProgramFile(s.file->Descriptor());
    if (program)
        s.file->SetMode(0700);
    s.file->CheckIdentity();
    bool started = false;
    if (program)
        started = QProcess::startDetached(target, QProcess::splitCommand(fromAnsi(s.request.SetupParams)));
    else // a document (an .msi, an archive): the desktop's handler for it, no parameters
        started = m_events.OpenDocument && m_events.OpenDocument(target);
    if (!started && !program) {
        // Nothing on this desktop opens it: the user can still install it by hand.
        const QFileInfo file(target);
        const QString text = QStringLiteral("No program is set to open '%1'. The file is in %2.")
                                 .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath()));
        qCWarning(lcRun).noquote() << text;
        s.file->Keep(); // the text names it
        if (s.normal)
            m_prompt.ShowError(fromAnsi(s.request.Title), text, false);
        throw EWebUpdateAbort();
    }
    if (!started) {
        qCWarning(lcRun) << "Could not start the setup" << target;
        throw EWebUpdateAbort();
    }
    s.file->Keep();
    // A verified setup that started is the base of the next release's patch.
    if (s.digest)
        KeepSetupBase(s.request.GUID, s.file->Descriptor(), s.result.NewVersion);
    s.result.Terminate = s.request.AutoRestart;
}

void UpdateRun::report(State& s, const std::string& message) {
    if (m_events.ErrorOccured && m_events.ErrorOccured(message))
        return;
    if (!s.normal) {
        qCWarning(lcRun) << "Update run failed:" << fromAnsi(message);
        return;
    }
    // A message that ends its sentence itself gets no second full stop.
    const QString text = fromAnsi(message);
    m_prompt.ShowError(fromAnsi(s.request.Title),
                       QStringLiteral("Downloading new version failed: ") + text +
                           (text.endsWith(u'.') ? QString() : QStringLiteral(".")),
                       s.request.UseDialogSounds);
}

QString FormatSizeText(std::int64_t Size) {
    const QLocale locale;
    const auto text = [&](double value, QLatin1String unit) -> QString {
        return locale.toString(value, 'f', 0) + u' ' + unit;
    };
    if (Size > 1073741824)
        return text(static_cast<double>(Size) / 1073741824.0, QLatin1String("GB"));
    if (Size > 1048576)
        return text(static_cast<double>(Size) / 1048576.0, QLatin1String("MB"));
    if (Size > 1024)
        return text(static_cast<double>(Size) / 1024.0, QLatin1String("KB"));
    return text(static_cast<double>(Size), QLatin1String("bytes"));
}

BarRange ScaleForBar(std::int64_t position, std::int64_t total) {
    int shift = 0;
    while ((total >> shift) > INT_MAX)
        ++shift;
    position = std::clamp<std::int64_t>(position, 0, total);
    return {static_cast<int>(total >> shift), static_cast<int>(position >> shift)};
}

} // namespace orveld
