#pragma once

// The wording of the messages the program's own layers (not the spreadsheet engine, which has
// sheets/Messages.h) put before a user, kept in one place so that they speak alike and can be
// read together. Each function's comment shows the sentence it gives. Tests compare many of
// these texts as they stand, and users' scripts may match them: change one only on purpose.

#include <QString>

namespace wording {

// --- Files ---------------------------------------------------------------------------------

// Cannot open file "<path>": <reason>
QString cannotOpenFile(const QString& path, const QString& reason);

// Cannot read file "<path>": <reason>
QString cannotReadFile(const QString& path, const QString& reason);

// Cannot write file "<path>": <reason>
QString cannotWriteFile(const QString& path, const QString& reason);

// it is not a regular file   (the reason given for a named pipe, a socket or a folder where a
// file is to be written: a pipe would wait for a reader for ever)
QString notARegularFile();

// Permission denied   (the reason given for a file the user made read-only, as the system
// words it)
QString permissionDenied();

// --- Errors of any kind ----------------------------------------------------------------------

// Not enough memory to finish this file
QString notEnoughMemory();

// Unexpected error: <what the exception says>
QString unexpectedError(const QString& what);

// Unexpected error of an unknown kind
QString unexpectedErrorOfUnknownKind();

// unknown error   (an error that carries no message of its own)
QString unknownError();

// regular expression error <code>   (a code the expression library has no text for)
QString regexErrorCode(int code);

// --- Start-up and the console run ------------------------------------------------------------

// The process objects exist already
QString processObjectsExist();

// cannot write to standard output
QString cannotWriteStandardOutput();

// <why the project could not be read>; the program goes on without its settings
QString projectNotRead(const QString& error);

// the Source is a web address, which needs a Target folder; nothing was converted. Set
// Target=<folder> in the project or with -P.
QString webSourceNeedsTarget();

// the Target "<target>" is a web address, not a folder; nothing was converted.
QString targetIsWebAddress(const QString& target);

// the project names no Target folder; nothing was converted. Set Target=<folder> in the
// project or with -P.
QString projectNamesNoTarget();

// the project names no Source; nothing was converted. Set Source=<folder>/*.xls? in the
// project or with -P.
QString projectNamesNoSource();

// <message>; nothing was converted.
QString nothingConverted(const QString& message);

// The log file "<path>" is one of the program's own files (its recent projects or usage
// counters), which the program writes again at its end
QString logFileIsOwnFile(const QString& path);

// Cannot keep the recent projects and usage counters in "<folder>": <reason>   (said once for
// both files, where neither can be written to their folder)
QString ownFilesNotSaved(const QString& folder, const QString& reason);

// the Source "<source>" names the scheme "<scheme>:", which this program cannot fetch (http: and
// https: can be); nothing is listed from it.
QString sourceSchemeUnknown(const QString& source, const QString& scheme);

// the Source folder "<folder>" does not exist; nothing is listed from it.
QString sourceFolderMissing(const QString& folder);

// 3 converted, 1 skipped, 0 failed
QString runCounts(qint64 converted, qint64 skipped, qint64 failed);
// ", 2 with formulas not calculated": added to the counts when some workbook had them.
QString notCalculatedCount(qint64 count);

// shard 3/8: kept 250 of 1000 listed files; 3 converted, 1 skipped, 0 failed; log: <file>
// (the summary line at a console run's end; the shard's part and the log are left out when
// empty)
QString runSummary(const QString& shardPart, const QString& counts, const QString& logFile);

// 120 of 4000 done, 2 failed   (the progress line on a terminal)
QString progressLine(qint64 done, qint64 count, qint64 failed);

// --- Projects ---------------------------------------------------------------------------------

// The project has no file name to be saved under
QString projectHasNoFileName();

// Support required for <title> <version> - <stamp>   (the subject of a mail to the support)
QString supportMailSubject(const QString& title, const QString& version, qint64 stamp);

// --- Listing and running the items -----------------------------------------------------------

// The address <address> names the host "<host>"; only files on this computer (file:///path) can
// be used
QString fileAddressNamesHost(const QString& address, const QString& host);

// The RegExt expression "<expression>" cannot be used, so nothing was converted: <error>
QString regExtUnusable(const QString& expression, const QString& error);

// The mask "<mask>" cannot be used, so nothing was converted: <reason>
QString maskUnusable(const QString& mask, const QString& reason);

// it is longer than a file name can be (<count> characters, a run of "*" counted as one)
QString maskLongerThanAName(qsizetype count);

// it holds more than <count> separate "*", too many for the file filter to test
QString maskHasTooManyStars(qsizetype count);

// No target folder is given
QString noTargetFolderGiven();

// Not listed: the file filter could not be tested on this path (<error>)
QString filterCouldNotBeTested(const QString& error);

// Not listed: the folder's path is longer than the system allows (<bytes> bytes)
QString folderPathTooLong(qsizetype bytes);

// A worker stopped: <message>
QString workerStopped(const QString& message);

// --- Shards -----------------------------------------------------------------------------------

// Shard=<value> is not a shard: write Shard=i/n with 0 <= i < n (Shard=2/8 is the third of
// eight shards), or Shard=env/n to take i from the scheduler.
QString shardNotUnderstood(const QString& value);

// Shard=<value>: there must be at least one shard.
QString shardCountBelowOne(const QString& value);

// Shard=<value>: shard <i> does not exist, the <n> shards are numbered 0 to <n-1>.
QString shardIndexOutOfRange(const QString& value, qint64 index, qint64 count);

// Shard=<value> takes the shard number from JOB_COMPLETION_INDEX (Kubernetes) or
// SLURM_ARRAY_TASK_ID (Slurm), and neither is set: name the shard with Shard=i/<n>.
QString shardNoIndexInEnvironment(const QString& value, qint64 count);

// Shard=<value>: <variable>=<text> is not a shard number.
QString shardBadEnvironment(const QString& value, const QString& variable, const QString& text);

// Shard=<value> needs a Slurm array of exactly <n> tasks numbered one after the other (such as
// --array=0-<n-1>), and this one is <what>. To run some shards again, name each one:
// Shard=$SLURM_ARRAY_TASK_ID/<n>.
QString shardSlurmArrayMismatch(const QString& value, qint64 count, const QString& what);

// an array of <n> tasks   (what a Slurm array is, in shardSlurmArrayMismatch)
QString slurmArrayOfTasks(qint64 tasks);

// numbered <first> to <last>   (what a Slurm array is, in shardSlurmArrayMismatch)
QString slurmTasksNumbered(qint64 first, qint64 last);

// shard 3/8: kept 250 of 1000 listed files   (the shard's part of a console run's summary)
QString shardSummary(qint64 index, qint64 count, qint64 kept, qint64 listed);

// --- Downloads --------------------------------------------------------------------------------

// Cannot download "<address>": <reason>   (the reasons follow)
QString cannotDownload(const QString& address, const QString& reason);

// it is not a valid web address
QString downloadNotAnAddress();

// the program has no application object for network transfers
QString downloadNoApplication();

// cannot create a temporary file: <error>
QString downloadNoTemporaryFile(const QString& error);

// cannot write the temporary file: <error>
QString downloadCannotWrite(const QString& error);

// the workbook is larger than the download limit of <megabytes> MB (DownloadMaxMB)
QString downloadTooLarge(const QString& megabytes);

// the download took longer than its limit of <seconds> seconds (DownloadMaxSeconds)
QString downloadPastDeadline(const QString& seconds);

// the server sent nothing for <seconds> seconds
QString downloadIdle(const QString& seconds);

// the server answered <status> <phrase>
QString downloadServerAnswered(int status, const QString& phrase);

// --- Automation and the engine's server --------------------------------------------------------

// <the system's text>, ProgID: "<progId>"   (fixed: users match the ProgID at its end)
QString automationCreationFailed(const QString& text, const QString& progId);

// Method '<name>' not supported by automation object   (fixed: the dispatcher's own words)
QString automationUnknownMember(const QString& name);

// Member not found: '<name>' cannot be used that way
QString automationMemberMisused(const QString& name);

// Variant does not reference an automation object
QString automationNoObject();

// Cannot convert a value of type <type> to <type>
QString automationCannotConvert(const QString& from, const QString& to);

// The value of type <type> is out of the range of <type>
QString automationOutOfRange(const QString& from, const QString& to);

// <member> needs <what>
QString argumentMissing(const QString& member, const QString& what);

// <member> needs <what> as text, not a value of type <type>
QString argumentNotText(const QString& member, const QString& what, const QString& type);

// <member> takes at most <count> arguments
QString tooManyArguments(const QString& member, qint64 count);

// the target file name   (what SaveAs needs, in argumentMissing and argumentNotText)
QString targetFileNameArgument();

// the workbook's file name   (what Open needs, in argumentMissing and argumentNotText)
QString workbookFileNameArgument();

// -4158 (text for the current platform), 6 (CSV), 62 (CSV in UTF-8) and 42 (Unicode text)
QString savedFormats(int platformText, int csv, int csvUtf8, int unicodeText);

// SaveAs needs the file format: only <formats> can be saved
QString saveAsNeedsFormat(const QString& formats);

// SaveAs needs the file format as a number, not a value of type <type>
QString saveAsFormatNotNumber(const QString& type);

// File format <format> is not supported: only <formats> can be saved
QString fileFormatNotSupported(const QString& format, const QString& formats);

// The workbook "<name>" has been closed
QString workbookClosed(const QString& name);

// Sheets needs the sheet's number, counted from 1
QString sheetsNeedsNumber();

// Sheets needs the sheet's number, not a value of type <type>
QString sheetsNumberNotNumber(const QString& type);

// Sheets needs a whole sheet number, not <number>
QString sheetsNumberNotWhole(const QString& number);

// --- Converting -------------------------------------------------------------------------------

// No converter is available: the project names no converter class
QString noConverterNamed();

// No converter is available: the converter class "<name>" is not part of this program
QString noSuchConverter(const QString& name);

// CreateDir Failed: <folder>   (fixed wording: logs and users' tools look for it as it is)
QString createDirFailed(const QString& folder);

// Nothing is written through "<link>": it is a symbolic link that another user made in the
// target folder
QString foreignLinkInTarget(const QString& link);

// The target file is the source file itself, so it is not converted: <path>
QString targetIsSource(const QString& path);

// The spreadsheet application opened "<file>" but gave no workbook
QString applicationGaveNoWorkbook(const QString& fileName);

// --- The window -------------------------------------------------------------------------------

// the window needs a display (none found: DISPLAY and WAYLAND_DISPLAY are not set or the display
// cannot be reached); a project with PureConsole=1 converts without one, for example tabulix
// -P:Source=DIR/*.xls?,Target=OUT,PureConsole=1
QString windowNeedsDisplay();

// Tabulix Converter: error   (the title of the box that shows an error no command handled)
QString errorBoxTitle();

} // namespace wording
