#pragma once

#include <string>

// A file is given new content by writing it to a temporary beside it that then takes its name.
// The program's own files (platform::FileReplacement) and the texts the engine saves
// (sheets::Workbook) name and lock that temporary the same way, here, so that a run that was
// killed part-way leaves a file that the next writer of the same target, whichever it is,
// recognises and sweeps, and never one of another target or of a writer still at work.
namespace base {

// Creates and locks (flock) the temporary of `target`, ".NAME.tabulix.part" beside it, or
// ".NAME.tabulix-N.part" (N up to 9) while another writer holds that one, and past those a
// name with a random suffix (".NAME.tabulix-0123456789abcdef.part"), however many are taken.
// Unlocked regular files of those names were left by a process that ended before it could finish,
// and go on the way. Returns the open descriptor and sets `temporary` to its path; -1 with errno
// set when no name can be had. The lock holds until the descriptor is closed.
int createPartFile(const std::string& target, std::string* temporary);

} // namespace base
