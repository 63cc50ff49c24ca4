#pragma once

#include <QString>

// Path texts, built on the native delimiter "/". Folder texts that the program builds end in
// the delimiter. The functions that touch the file system take names as FileNames.h encodes
// them, so a name that is not UTF-8 keeps its bytes.
namespace platform {

inline constexpr QChar PathDelimiter = u'/';

// The folder part of a path up to and including its last delimiter; empty when there is none.
QString ExtractFilePath(const QString& path);

// The name part after the last delimiter.
QString ExtractFileName(const QString& path);

// Replaces the extension of the name part (from its last "." on) with ext, which carries its own
// dot; a name without extension gets ext appended. A leading dot of a hidden name is part of
// the name, not an extension.
QString ChangeFileExt(const QString& path, const QString& ext);

// path with a delimiter at the end (unchanged when it has one already, or is empty).
QString IncludeTrailingPathDelimiter(const QString& path);

// path without a delimiter at the end, the root "/" excepted.
QString ExcludeTrailingPathDelimiter(const QString& path);

// Creates the folder and its missing parents. True when the folder exists afterwards.
bool ForceDirectories(const QString& folder);

// Creates `folder` and its missing parents, as ForceDirectories, where `folder` lies below
// `base` (a target folder), without passing through a symbolic link that another user made, at
// `base` itself or below it: in a shared target, such a link would send the texts into a folder
// of that user's choosing. Links of this user or of root are followed. Each folder is opened
// from the one above it, without following a link that was not checked. True when the folder
// is there; false otherwise, with `foreignLink` set to the link's path when one was the cause.
bool ForceDirectoriesBelow(const QString& base, const QString& folder, QString* foreignLink);

// True when a file can be created in folder. Permission bits do not say it: root passes them,
// while a read-only mount, an immutable folder or an access list stops everyone. So the folder
// is asked the way the program will use it: a file is created there and removed at once.
bool CanCreateFileIn(const QString& folder);
// Removes a file; true when it went.
bool RemoveFile(const QString& path);
// Gives a file a new name, never replacing a file that has that name already; true when done.
bool RenameWithoutReplacing(const QString& from, const QString& to);

// An address of the web that can be downloaded (http:, https:, letter case ignored), as
// opposed to a path. ftp: is not one: the network layer has no such protocol, and an ftp:
// source accepted here only failed later, item by item, with "Protocol "ftp" is unknown".
bool IsWebAddress(const QString& text);

// The scheme of a text that begins like an address of any scheme ("htps://host/x" gives
// "htps"), other than the web's (IsWebAddress) and "file:"; empty otherwise.
QString UrlScheme(const QString& text);

// True when path names a folder (following symbolic links).
bool IsFolder(const QString& path);

} // namespace platform
