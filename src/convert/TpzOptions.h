#pragma once

// The project's options as the layers below the application core read them. The workers read
// their options through this interface (pzOptions) instead of reaching up for the project, so
// the conversion depends on nothing above it. The project (core/TpzProject) is the one real
// implementation; start-up points pzOptions at it.
//
// Every typed accessor reads its key through GetOption and parses it at each read, so a change
// of the settings is seen by the next read; a missing or unparsable value gives the default
// named beside the accessor. A new typed option is one more accessor here.

#include "batch/pzBatch.h"

#include <QString>

// What to do with a target file that exists already.
enum class TpzOverwrite : int {
    Rename = 0,    // write under a second name
    Overwrite = 1, // replace it
    Skip = 9,      // leave the item unconverted
};

class TpzOptions {
public:
    TpzOptions() = default;
    virtual ~TpzOptions() = default;
    TpzOptions(const TpzOptions&) = delete;
    TpzOptions& operator=(const TpzOptions&) = delete;

    // The value of the first settings line whose key matches (letter case ignored), or empty.
    // Safe on any thread.
    virtual QString GetOption(const QString& key) const = 0;

    // Product constants the conversion needs: the name under which the product's converter
    // class is registered, the target extension and the product's short name.
    virtual QString ConverterClass() const = 0;
    virtual QString TargetExt() const = 0;
    virtual QString ShortName() const = 0;

    // --- typed options ------------------------------------------------------------------
    QString Source() const;
    QString Target() const;
    QString RenameSource() const;
    bool Subdir() const;            // default false
    bool KeepTargetSubdirs() const; // default true
    bool KeepFileTime() const;      // default false
    bool DeleteSource() const;      // default false
    bool PureConsole() const;       // default false
    int ThreadsCount() const;       // default 1
    int Daemon() const;             // default 0
    // The file format the workbooks are saved in, by the spreadsheet application's number:
    // -4158 (text for the current platform, the default), 6 or 62 (CSV, in the locale's
    // character set or in UTF-8), 42 (Unicode text). Other numbers are passed on as they are,
    // for the application to refuse.
    int FileFormat() const;
    // The limits of a web source's download: its size in MiB (default 2048) and its time in
    // all, in seconds (default 900); a value below 1 gives the default.
    int DownloadMaxMB() const;
    int DownloadMaxSeconds() const;
    // "skip" in any letter case gives Skip; otherwise a Boolean, default true: true gives
    // Overwrite, false Rename.
    TpzOverwrite IsOverwrite() const;
    // RunAndClose, or PureConsole, or Daemon > 0.
    bool IsAutoRun() const;
    // RegExt (default empty) and SkipHidden (default false), as TpzBatch::Search takes them.
    TpzSearchOptions SearchOptions() const;
    // Shard (default none: the whole listing): the part of the listing this run keeps, as
    // TpzShard::Parse reads it. Throws Exception with the message for a value that is no shard.
    TpzShard Shard() const;
    // The option read as Boolean or integer with the given default, for the keys without an
    // accessor of their own (SkipHidden, ReadOnly, SkipPassword, AllSheets, Sheet, ...).
    bool GetBoolOption(const QString& key, bool defaultValue) const;
    int GetIntOption(const QString& key, int defaultValue) const;
};

// The process's options: the project, from start-up to program end; none otherwise (readers
// then use the defaults).
extern TpzOptions* pzOptions;
