#include "convert/TpzOptions.h"

#include "platform/OptionValues.h"

TpzOptions* pzOptions = nullptr;

bool TpzOptions::GetBoolOption(const QString& key, bool defaultValue) const
{
    return platform::ParseBoolean(GetOption(key), defaultValue);
}

int TpzOptions::GetIntOption(const QString& key, int defaultValue) const
{
    return platform::ParseInteger(GetOption(key), defaultValue);
}

QString TpzOptions::Source() const
{
    return GetOption(QStringLiteral("Source"));
}

QString TpzOptions::Target() const
{
    return GetOption(QStringLiteral("Target"));
}

QString TpzOptions::RenameSource() const
{
    return GetOption(QStringLiteral("RenameSource"));
}

bool TpzOptions::Subdir() const
{
    return GetBoolOption(QStringLiteral("Subdir"), false);
}

bool TpzOptions::KeepTargetSubdirs() const
{
    return GetBoolOption(QStringLiteral("KeepTargetSubdirs"), true);
}

bool TpzOptions::KeepFileTime() const
{
    return GetBoolOption(QStringLiteral("KeepFileTime"), false);
}

bool TpzOptions::DeleteSource() const
{
    return GetBoolOption(QStringLiteral("DeleteSource"), false);
}

bool TpzOptions::PureConsole() const
{
    return GetBoolOption(QStringLiteral("PureConsole"), false);
}

int TpzOptions::ThreadsCount() const
{
    return GetIntOption(QStringLiteral("ThreadsCount"), 1);
}

int TpzOptions::Daemon() const
{
    return GetIntOption(QStringLiteral("Daemon"), 0);
}

int TpzOptions::FileFormat() const
{
    return GetIntOption(QStringLiteral("FileFormat"), -4158);
}

int TpzOptions::DownloadMaxMB() const
{
    const int value = GetIntOption(QStringLiteral("DownloadMaxMB"), 2048);
    return value < 1 ? 2048 : value;
}

int TpzOptions::DownloadMaxSeconds() const
{
    const int value = GetIntOption(QStringLiteral("DownloadMaxSeconds"), 900);
    return value < 1 ? 900 : value;
}

TpzOverwrite TpzOptions::IsOverwrite() const
{
    const QString value = GetOption(QStringLiteral("IsOverwrite"));
    if (value.compare(u"skip", Qt::CaseInsensitive) == 0) {
        return TpzOverwrite::Skip;
    }
    return platform::ParseBoolean(value, true) ? TpzOverwrite::Overwrite : TpzOverwrite::Rename;
}

bool TpzOptions::IsAutoRun() const
{
    return GetBoolOption(QStringLiteral("RunAndClose"), false) || PureConsole() || Daemon() > 0;
}

TpzSearchOptions TpzOptions::SearchOptions() const
{
    return {GetOption(QStringLiteral("RegExt")),
            GetBoolOption(QStringLiteral("SkipHidden"), false)};
}

TpzShard TpzOptions::Shard() const
{
    return TpzShard::Parse(GetOption(QStringLiteral("Shard")));
}
