#include "core/TpzMain.h"

#include "batch/pzBatch.h"
#include "convert/pzConvertor.h"
#include "core/TpzApp.h"
#include "core/TpzInfo.h"
#include "core/TpzProject.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "platform/FileReplacement.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "platform/Wording.h"

#include <chrono>
#include <cstdio>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

void PrintError(const QString& text)
{
    std::fprintf(stderr, "tabulix: %s\n", text.toLocal8Bit().constData());
}

} // namespace

TpzMain::TpzMain() = default;

TpzMain::~TpzMain()
{
    // The workers have ended by now (Run waits for them); letting go of the chain joins their
    // threads before the batch they read goes.
    FWorkers.reset();
    FBatch.reset();
}

QString TpzMain::ResultLine(const TpzNode& item)
{
    QString word;
    switch (item.Status) {
    case StatusSuccess:
        word = QStringLiteral("Success");
        break;
    case StatusFailure:
        word = QStringLiteral("Failure");
        break;
    default:
        word = QStringLiteral("Running");
    }
    // A name or message holding a line break must not add a line of its own to the log.
    return platform::LogText(
        QStringLiteral("%1 => %2 => %3").arg(word, item.FileName, item.ResultText));
}

QString TpzMain::CommaText(const QStringList& messages)
{
    QStringList parts;
    for (const QString& m : messages) {
        bool quote = m.isEmpty();
        for (const QChar c : m) {
            if (c.unicode() <= u' ' || c == u',' || c == u'"') {
                quote = true;
                break;
            }
        }
        if (quote) {
            QString inner = m;
            inner.replace(u'"', QStringLiteral("\"\""));
            parts.append(u'"' + inner + u'"');
        } else {
            parts.append(m);
        }
    }
    return parts.join(u',');
}

QStringList TpzMain::Log() const
{
    std::lock_guard guard(FLogLock);
    return FLog;
}

void TpzMain::LogLeftOut(const QString& path, const QString& message)
{
    const QString line =
        platform::LogText(QStringLiteral("Failure => %1 => %2").arg(path, message));
    std::lock_guard guard(FLogLock);
    AppendLine(line);
}

void TpzMain::LogItem(TpzBatch* /*batch*/, TpzNode* item)
{
    const QString line = ResultLine(*item);
    std::lock_guard guard(FLogLock);
    FLastFile = item->FileName;
    AppendLine(line);
    if (!item->Notice.isEmpty()) {
        // A notice follows its item's line, so the result lines stay as they are.
        AppendLine(platform::LogText(
            QStringLiteral("Notice => %1 => %2").arg(item->FileName, item->Notice)));
        ++FNotices;
    }
}

void TpzMain::AppendLine(const QString& line)
{
    FLog.append(line);
    if (FLogFile != nullptr) {
        // Each line reaches the file as its item ends, so a run killed part-way leaves the
        // record of what it did in the log's temporary file.
        try {
            FLogFile->Write(
                platform::EncodeText(line + QStringLiteral("\r\n"), platform::LocaleCharset()));
        } catch (const Exception&) {
            FLogFile.reset(); // EndRun writes the whole log once more, or says why it cannot
        }
    }
}

void TpzMain::OpenLog(const QString& logFile)
{
    std::lock_guard guard(FLogLock);
    FLogFile.reset();
    FLogName = logFile;
    if (FLogName.isEmpty()) {
        return;
    }
    try {
        FLogFile = std::make_unique<platform::FileReplacement>(FLogName);
    } catch (const Exception&) {
        // A folder that is missing or closed to us: the run goes on, and EndRun reports the
        // log file that cannot be written.
    }
}

int TpzMain::Run()
{
    {
        std::lock_guard guard(FLogLock);
        FLog.clear();
    }
    const QString source = pzProject->Source();
    const bool webSource = platform::IsWebAddress(source);
    if (webSource && pzProject->Target().isEmpty()) {
        // There is no folder of the source to fall back on: the address's "folder" would
        // become a folder named "http:" below the current one.
        PrintError(wording::webSourceNeedsTarget());
        return 2;
    }
    if (platform::IsWebAddress(pzProject->Target()) ||
        !platform::UrlScheme(pzProject->Target()).isEmpty()) {
        PrintError(wording::targetIsWebAddress(pzProject->Target()));
        return 2;
    }
    if (pzProject->Target().isEmpty()) {
        // The target folder would otherwise be the file-system root or the current folder;
        // neither is what anybody asked for.
        PrintError(wording::projectNamesNoTarget());
        return 2;
    }
    if (source.isEmpty()) {
        PrintError(wording::projectNamesNoSource());
        return 2;
    }

    TpzShard shard;
    try {
        shard = pzProject->Shard();
    } catch (const Exception& e) {
        PrintError(wording::nothingConverted(e.Message()));
        return 2;
    }
    // A log written over the history or the usage store would be lost at the end of the
    // process, which writes them again, and would leave them damaged.
    if (const QString own = TpzProcess::OwnFileAsLog(LogFileName(shard)); !own.isEmpty()) {
        PrintError(wording::nothingConverted(own));
        return 2;
    }
    const TpzSearchOptions searchOptions = pzProject->SearchOptions();
    if (!webSource) {
        if (const QString error = TpzBatch::RegExtError(searchOptions.RegExt); !error.isEmpty()) {
            PrintError(error);
            return 2;
        }
        if (const QString error = TpzBatch::MaskError(source); !error.isEmpty()) {
            PrintError(error);
            return 2;
        }
    }

    OpenLog(LogFileName(shard));
    FBatch = std::make_unique<TpzBatch>();
    FBatch->SetShard(shard, pzProject->KeepTargetSubdirs());
    FBatch->OnLeftOut = [this](TpzBatch* /*batch*/, const QString& path, const QString& message) {
        LogLeftOut(path, message);
    };
    const bool subdirs = pzProject->Subdir();
    const QString target = pzProject->TargetDir();
    // A web address is converted as one item; the converter fetches it.
    if (webSource) {
        FBatch->AddFile(source);
    } else {
        // A source that cannot list anything still runs as it always has (nothing converted,
        // an empty log), but the user hears why.
        if (const QString scheme = platform::UrlScheme(source); !scheme.isEmpty()) {
            PrintError(wording::sourceSchemeUnknown(source, scheme));
        } else {
            const QString folder = platform::ExtractFilePath(TpzBatch::NormalizePath(source));
            if (!folder.isEmpty() && !platform::IsFolder(folder)) {
                PrintError(wording::sourceFolderMissing(folder));
            }
        }
        FBatch->Search(source, target, subdirs, searchOptions);
    }
    FWorkers = TpzConvertor::CreateWorkers(
        FBatch.get(), target, [this](TpzBatch* batch, TpzNode* item) { LogItem(batch, item); });
    RunningWorkers.store(FWorkers->Count() < 1 ? 1 : FWorkers->Count());
    FWorkers->Start();
    if (pzInfo != nullptr) {
        pzInfo->AddCount(QStringLiteral("C"), 0, 1);
    }

    FProgress = isatty(STDERR_FILENO) != 0;
    // Polls every 100 ms for the progress line, but wakes as soon as the last worker ends: on
    // a run of small files the poll would otherwise be a good part of the whole time.
    while (!WaitForRunningWorkers(std::chrono::milliseconds(100))) {
        if (FProgress) {
            ShowProgress();
        }
    }
    // Every worker has done its end-of-work; letting go of the chain joins the threads.
    FWorkers.reset();
    FBatch->WaitFor();

    if (FProgress) {
        std::fputs("\r\033[K", stderr); // the summary of EndRun takes the progress line's place
    }
    EndRun();
    return 0;
}

void TpzMain::EndRun()
{
    const int32_t count = FBatch->Count();
    const int32_t successes = FBatch->Successes();
    const int32_t failures = FBatch->Failures();
    if (pzInfo != nullptr) {
        pzInfo->AddCount(QStringLiteral("A"), 0, count);
        pzInfo->AddCount(QStringLiteral("S"), 0, successes);
        pzInfo->AddCount(QStringLiteral("F"), 0, failures);
        if (failures > 0) {
            // The notice escapes the query itself ("?" becomes %3F there), so the messages go
            // in as they are.
            pzInfo->OpenLink(QString(), QStringLiteral("err&e=") + CommaText(FBatch->Messages()),
                             QString());
        }
    }
    const TpzShard shard = FBatch->Shard();
    const QString logFile = LogFileName(shard);
    if (!logFile.isEmpty()) {
        std::unique_ptr<platform::FileReplacement> streamed;
        {
            std::lock_guard guard(FLogLock);
            if (logFile == FLogName) {
                streamed = std::move(FLogFile);
            }
        }
        if (streamed != nullptr) {
            streamed->Commit();
        } else {
            platform::WriteTextFile(logFile, Log());
        }
    }
    // A shard runs under a scheduler, whose job log is where its user looks: its summary is
    // written even when standard error is not a terminal.
    if (FProgress || shard.IsSet()) {
        const QString shardPart =
            shard.IsSet()
                ? wording::shardSummary(shard.Index(), shard.Count(), count, FBatch->Listed())
                : QString();
        const QString summary = wording::runSummary(shardPart, Summary(), logFile);
        std::fprintf(stderr, "%s\n", summary.toLocal8Bit().constData());
    }
}

QString TpzMain::LogFileName(const TpzShard& shard)
{
    return shard.Suffixed(pzProject->GetOption(QStringLiteral("LogFile")));
}

QString TpzMain::Summary() const
{
    if (!FBatch) {
        return {};
    }
    QString counts = wording::runCounts(FBatch->Successes(), FBatch->Skipped(), FBatch->Failures());
    std::lock_guard guard(FLogLock);
    if (FNotices > 0) {
        counts += wording::notCalculatedCount(FNotices);
    }
    return counts;
}

void TpzMain::ShowProgress()
{
    qsizetype done = 0;
    QString last;
    {
        std::lock_guard guard(FLogLock);
        done = FLog.size() - FNotices;
        last = FLastFile;
    }
    QString line = wording::progressLine(done, FBatch->Count(), FBatch->Failures());
    if (!last.isEmpty()) {
        line += QStringLiteral("  ") + last;
    }
    winsize ws{};
    int width = 80;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
        width = ws.ws_col;
    }
    if (width >= 20 && line.size() > width - 1) {
        // Keep the end of the path, which says more than its beginning.
        line = line.left(width / 2 - 2) + QStringLiteral("...") +
               line.right(width - 1 - (width / 2 - 2) - 3);
    }
    // "\r" and erase-to-end-of-line keep the progress on one line of the terminal.
    std::fprintf(stderr, "\r\033[K%s", line.toLocal8Bit().constData());
    std::fflush(stderr);
}
