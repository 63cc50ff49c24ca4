/*
 * Builds each message the program's own layers show to a user as a QString. Each one is either a
 * fixed sentence, a sentence whose %1, %2 and further markers are filled with QString::arg, or
 * parts joined with +. The functions keep no state and call nothing but QString, so they can be
 * called in any order. Some return only a reason or a fragment that is meant to sit inside another
 * message, such as notARegularFile after the colon of cannotWriteFile, or slurmArrayOfTasks as the
 * last part of shardSlurmArrayMismatch.
 */
#include "platform/Wording.h"

namespace wording {

// --- Files ---

QString cannotOpenFile(const QString& path, const QString& reason)
{
    // The two-argument arg fills %1 and %2 in a single pass, so a path that itself holds "%2" is
    // kept as written and not filled with the reason.
    return QStringLiteral("Cannot open file \"%1\": %2").arg(path, reason);
}

QString cannotReadFile(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot read file \"%1\": %2").arg(path, reason);
}

QString cannotWriteFile(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot write file \"%1\": %2").arg(path, reason);
}

// Lower case with no full stop, because it stands after the colon of a cannot…File message as its
// reason.
QString notARegularFile()
{
    return QStringLiteral("it is not a regular file");
}

QString permissionDenied()
{
    return QStringLiteral("Permission denied");
}

// --- Errors of any kind ---

QString notEnoughMemory()
{
    return QStringLiteral("Not enough memory to finish this file");
}

// Joined with + rather than arg, so a "%1" inside the exception's own text reaches the user
// unchanged.
QString unexpectedError(const QString& what)
{
    return QStringLiteral("Unexpected error: ") + what;
}

QString unexpectedErrorOfUnknownKind()
{
    return QStringLiteral("Unexpected error of an unknown kind");
}

QString unknownError()
{
    return QStringLiteral("unknown error");
}

QString regexErrorCode(int code)
{
    // The code is written in decimal: 3 gives "regular expression error 3".
    return QStringLiteral("regular expression error %1").arg(code);
}

// --- Start-up and the console run ---

QString processObjectsExist()
{
    return QStringLiteral("The process objects exist already");
}

QString cannotWriteStandardOutput()
{
    return QStringLiteral("cannot write to standard output");
}

QString projectNotRead(const QString& error)
{
    // Appended as it stands; an empty error gives a sentence that begins with "; ".
    return error + QStringLiteral("; the program goes on without its settings");
}

QString webSourceNeedsTarget()
{
    // Adjacent literals inside QStringLiteral are joined by the compiler into one string, and the
    // text has no markers to fill.
    return QStringLiteral("the Source is a web address, which needs a Target folder; nothing was "
                          "converted. Set Target=<folder> in the project or with -P.");
}

QString targetIsWebAddress(const QString& target)
{
    return QStringLiteral("the Target \"%1\" is a web address, not a folder; nothing was "
                          "converted.")
        .arg(target);
}

QString projectNamesNoTarget()
{
    return QStringLiteral("the project names no Target folder; nothing was converted. "
                          "Set Target=<folder> in the project or with -P.");
}

QString projectNamesNoSource()
{
    return QStringLiteral("the project names no Source; nothing was converted. "
                          "Set Source=<folder>/*.xls? in the project or with -P.");
}

QString nothingConverted(const QString& message)
{
    // Joined with +, so the message's own "%" characters stay as they are.
    return message + QStringLiteral("; nothing was converted.");
}

QString logFileIsOwnFile(const QString& path)
{
    return QStringLiteral("The log file \"%1\" is one of the program's own files (its recent "
                          "projects or usage counters), which the program writes again at its end")
        .arg(path);
}

QString ownFilesNotSaved(const QString& folder, const QString& reason)
{
    return QStringLiteral("Cannot keep the recent projects and usage counters in \"%1\": %2")
        .arg(folder, reason);
}

QString sourceSchemeUnknown(const QString& source, const QString& scheme)
{
    // The colon sits inside the quotes after %2, so the scheme is passed without one: "ftp" shows
    // as "ftp:".
    return QStringLiteral("the Source \"%1\" names the scheme \"%2:\", which this program cannot "
                          "fetch (http: and https: can be); nothing is listed from it.")
        .arg(source, scheme);
}

QString sourceFolderMissing(const QString& folder)
{
    return QStringLiteral("the Source folder \"%1\" does not exist; nothing is listed from it.")
        .arg(folder);
}

QString runCounts(qint64 converted, qint64 skipped, qint64 failed)
{
    // Each chained arg fills the lowest marker left: 10, 0 and 2 give "10 converted, 0 skipped, 2
    // failed".
    return QStringLiteral("%1 converted, %2 skipped, %3 failed")
        .arg(converted)
        .arg(skipped)
        .arg(failed);
}

QString notCalculatedCount(qint64 count)
{
    // Starts with ", " so it can follow the counts directly: 2 gives ", 2 with formulas not
    // calculated".
    return QStringLiteral(", %1 with formulas not calculated").arg(count);
}

QString runSummary(const QString& shardPart, const QString& counts, const QString& logFile)
{
    // With an empty shard part and an empty log file only the counts remain; a log file "run.log"
    // adds "; log: run.log" after them.
    QString summary = shardPart.isEmpty() ? counts : shardPart + QStringLiteral("; ") + counts;
    if (!logFile.isEmpty()) {
        summary += QStringLiteral("; log: ") + logFile;
    }
    return summary;
}

QString progressLine(qint64 done, qint64 count, qint64 failed)
{
    // 120, 4000 and 2 give "120 of 4000 done, 2 failed".
    return QStringLiteral("%1 of %2 done, %3 failed").arg(done).arg(count).arg(failed);
}

// --- Projects ---

QString projectHasNoFileName()
{
    return QStringLiteral("The project has no file name to be saved under");
}

QString supportMailSubject(const QString& title, const QString& version, qint64 stamp)
{
    // Title and version fill %1 and %2 together, then the stamp fills %3, the only marker left: a
    // stamp of 42 ends the subject with " - 42".
    return QStringLiteral("Support required for %1 %2 - %3").arg(title, version).arg(stamp);
}

// --- Listing and running the items ---

QString fileAddressNamesHost(const QString& address, const QString& host)
{
    // The address is left unquoted and only the host is quoted.
    return QStringLiteral("The address %1 names the host \"%2\"; only files on this computer "
                          "(file:///path) can be used")
        .arg(address, host);
}

QString regExtUnusable(const QString& expression, const QString& error)
{
    return QStringLiteral("The RegExt expression \"%1\" cannot be used, so nothing was "
                          "converted: %2")
        .arg(expression, error);
}

QString maskUnusable(const QString& mask, const QString& reason)
{
    return QStringLiteral("The mask \"%1\" cannot be used, so nothing was converted: %2")
        .arg(mask, reason);
}

QString maskLongerThanAName(qsizetype count)
{
    // The count is a qsizetype written in decimal, such as "(300 characters, …)".
    return QStringLiteral("it is longer than a file name can be (%1 characters, a run of \"*\" "
                          "counted as one)")
        .arg(count);
}

QString maskHasTooManyStars(qsizetype count)
{
    return QStringLiteral("it holds more than %1 separate \"*\", too many for the file filter "
                          "to test")
        .arg(count);
}

QString noTargetFolderGiven()
{
    return QStringLiteral("No target folder is given");
}

QString filterCouldNotBeTested(const QString& error)
{
    return QStringLiteral("Not listed: the file filter could not be tested on this path (%1)")
        .arg(error);
}

QString folderPathTooLong(qsizetype bytes)
{
    return QStringLiteral("Not listed: the folder's path is longer than the system allows (%1 "
                          "bytes)")
        .arg(bytes);
}

QString workerStopped(const QString& message)
{
    // Joined with +, so the worker's message is shown unchanged.
    return QStringLiteral("A worker stopped: ") + message;
}

// --- Shards ---

QString shardNotUnderstood(const QString& value)
{
    // Only %1 is a marker; "2/8" and "0 <= i < n" are literal text.
    return QStringLiteral("Shard=%1 is not a shard: write Shard=i/n with 0 <= i < n (Shard=2/8 "
                          "is the third of eight shards), or Shard=env/n to take i from the "
                          "scheduler")
        .arg(value);
}

QString shardCountBelowOne(const QString& value)
{
    return QStringLiteral("Shard=%1: there must be at least one shard").arg(value);
}

QString shardIndexOutOfRange(const QString& value, qint64 index, qint64 count)
{
    // count - 1 fills %4, so the range ends at the last valid index: value "9/8", index 9 and
    // count 8 give "shard 9 does not exist, the 8 shards are numbered 0 to 7".
    return QStringLiteral("Shard=%1: shard %2 does not exist, the %3 shards are numbered 0 to %4")
        .arg(value)
        .arg(index)
        .arg(count)
        .arg(count - 1);
}

QString shardNoIndexInEnvironment(const QString& value, qint64 count)
{
    return QStringLiteral("Shard=%1 takes the shard number from JOB_COMPLETION_INDEX "
                          "(Kubernetes) or SLURM_ARRAY_TASK_ID (Slurm), and neither is set: "
                          "name the shard with Shard=i/%2")
        .arg(value)
        .arg(count);
}

QString shardBadEnvironment(const QString& value, const QString& variable, const QString& text)
{
    return QStringLiteral("Shard=%1: %2=%3 is not a shard number").arg(value, variable, text);
}

QString shardSlurmArrayMismatch(const QString& value, qint64 count, const QString& what)
{
    // %2 appears twice, and the arg that fills %2 replaces both. Then count - 1 fills %3 and what
    // fills %4. A count of 4 gives "exactly 4 tasks", "--array=0-3" and
    // "Shard=$SLURM_ARRAY_TASK_ID/4".
    return QStringLiteral("Shard=%1 needs a Slurm array of exactly %2 tasks numbered one after "
                          "the other (such as --array=0-%3), and this one is %4. To run some "
                          "shards again, name each one: Shard=$SLURM_ARRAY_TASK_ID/%2")
        .arg(value)
        .arg(count)
        .arg(count - 1)
        .arg(what);
}

QString slurmArrayOfTasks(qint64 tasks)
{
    return QStringLiteral("an array of %1 tasks").arg(tasks);
}

QString slurmTasksNumbered(qint64 first, qint64 last)
{
    return QStringLiteral("numbered %1 to %2").arg(first).arg(last);
}

QString shardSummary(qint64 index, qint64 count, qint64 kept, qint64 listed)
{
    // Index, count, kept and listed fill %1 to %4 in that order: 0, 2, 500 and 1000 give "shard
    // 0/2: kept 500 of 1000 listed files".
    return QStringLiteral("shard %1/%2: kept %3 of %4 listed files")
        .arg(index)
        .arg(count)
        .arg(kept)
        .arg(listed);
}

// --- Downloads ---

QString cannotDownload(const QString& address, const QString& reason)
{
    return QStringLiteral("Cannot download \"%1\": %2").arg(address, reason);
}

QString downloadNotAnAddress()
{
    return QStringLiteral("it is not a valid web address");
}

QString downloadNoApplication()
{
    return QStringLiteral("the program has no application object for network transfers");
}

QString downloadNoTemporaryFile(const QString& error)
{
    // The error text is appended after the colon with +, unchanged.
    return QStringLiteral("cannot create a temporary file: ") + error;
}

QString downloadCannotWrite(const QString& error)
{
    return QStringLiteral("cannot write the temporary file: ") + error;
}

QString downloadTooLarge(const QString& megabytes)
{
    // The limit arrives as text, so its digits appear exactly as the caller formatted them: "25"
    // gives "limit of 25 MB".
    return QStringLiteral("the workbook is larger than the download limit of %1 MB "
                          "(DownloadMaxMB)")
        .arg(megabytes);
}

QString downloadPastDeadline(const QString& seconds)
{
    return QStringLiteral("the download took longer than its limit of %1 seconds "
                          "(DownloadMaxSeconds)")
        .arg(seconds);
}

QString downloadIdle(const QString& seconds)
{
    return QStringLiteral("the server sent nothing for %1 seconds").arg(seconds);
}

// Status 404 with "Not Found" gives "the server answered 404 Not Found"; trimmed also drops spaces
// at the outer ends of the phrase.
QString downloadServerAnswered(int status, const QString& phrase)
{
    // A server may send no reason phrase: no space is left hanging then.
    return QStringLiteral("the server answered %1 %2").arg(status).arg(phrase).trimmed();
}

// --- Automation and the engine's server ---

QString automationCreationFailed(const QString& text, const QString& progId)
{
    return QStringLiteral("%1, ProgID: \"%2\"").arg(text, progId);
}

QString automationUnknownMember(const QString& name)
{
    return QStringLiteral("Method '%1' not supported by automation object").arg(name);
}

QString automationMemberMisused(const QString& name)
{
    return QStringLiteral("Member not found: '%1' cannot be used that way").arg(name);
}

QString automationNoObject()
{
    return QStringLiteral("Variant does not reference an automation object");
}

QString automationCannotConvert(const QString& from, const QString& to)
{
    return QStringLiteral("Cannot convert a value of type %1 to %2").arg(from, to);
}

QString automationOutOfRange(const QString& from, const QString& to)
{
    return QStringLiteral("The value of type %1 is out of the range of %2").arg(from, to);
}

QString argumentMissing(const QString& member, const QString& what)
{
    return QStringLiteral("%1 needs %2").arg(member, what);
}

QString argumentNotText(const QString& member, const QString& what, const QString& type)
{
    // Member, what and type fill %1 to %3 in one pass.
    return QStringLiteral("%1 needs %2 as text, not a value of type %3").arg(member, what, type);
}

QString tooManyArguments(const QString& member, qint64 count)
{
    // The member fills %1 first, then the count fills %2.
    return QStringLiteral("%1 takes at most %2 arguments").arg(member).arg(count);
}

QString targetFileNameArgument()
{
    return QStringLiteral("the target file name");
}

QString workbookFileNameArgument()
{
    return QStringLiteral("the workbook's file name");
}

QString savedFormats(int platformText, int csv, int csvUtf8, int unicodeText)
{
    // The four codes fill %1 to %4 in order as signed decimals, so a negative code keeps its minus
    // sign.
    return QStringLiteral("%1 (text for the current platform), %2 (CSV), %3 (CSV in UTF-8) and "
                          "%4 (Unicode text)")
        .arg(platformText)
        .arg(csv)
        .arg(csvUtf8)
        .arg(unicodeText);
}

QString saveAsNeedsFormat(const QString& formats)
{
    return QStringLiteral("SaveAs needs the file format: only %1 can be saved").arg(formats);
}

QString saveAsFormatNotNumber(const QString& type)
{
    return QStringLiteral("SaveAs needs the file format as a number, not a value of type %1")
        .arg(type);
}

QString fileFormatNotSupported(const QString& format, const QString& formats)
{
    return QStringLiteral("File format %1 is not supported: only %2 can be saved")
        .arg(format, formats);
}

QString workbookClosed(const QString& name)
{
    return QStringLiteral("The workbook \"%1\" has been closed").arg(name);
}

QString sheetsNeedsNumber()
{
    return QStringLiteral("Sheets needs the sheet's number, counted from 1");
}

QString sheetsNumberNotNumber(const QString& type)
{
    return QStringLiteral("Sheets needs the sheet's number, not a value of type %1").arg(type);
}

QString sheetsNumberNotWhole(const QString& number)
{
    // The number arrives as text, so a fraction keeps the caller's digits, such as "2.5".
    return QStringLiteral("Sheets needs a whole sheet number, not %1").arg(number);
}

// --- Converting ---

QString noConverterNamed()
{
    return QStringLiteral("No converter is available: the project names no converter class");
}

QString noSuchConverter(const QString& name)
{
    return QStringLiteral("No converter is available: the converter class \"%1\" is not part of "
                          "this program")
        .arg(name);
}

QString createDirFailed(const QString& folder)
{
    // Joined with + so the fixed prefix stays exactly as it is, whatever the folder holds.
    return QStringLiteral("CreateDir Failed: ") + folder;
}

QString foreignLinkInTarget(const QString& link)
{
    return QStringLiteral("Nothing is written through \"%1\": it is a symbolic link that another "
                          "user made in the target folder")
        .arg(link);
}

QString targetIsSource(const QString& path)
{
    return QStringLiteral("The target file is the source file itself, so it is not converted: %1")
        .arg(path);
}

QString applicationGaveNoWorkbook(const QString& fileName)
{
    return QStringLiteral("The spreadsheet application opened \"%1\" but gave no workbook")
        .arg(fileName);
}

// --- The window ---

QString windowNeedsDisplay()
{
    // No markers: the sample command line is literal text.
    return QStringLiteral("the window needs a display (none found: DISPLAY and WAYLAND_DISPLAY "
                          "are not set or the display cannot be reached); a project with "
                          "PureConsole=1 converts without one, for example "
                          "tabulix -P:Source=DIR/*.xls?,Target=OUT,PureConsole=1");
}

QString errorBoxTitle()
{
    return QStringLiteral("Tabulix Converter: error");
}

} // namespace wording
