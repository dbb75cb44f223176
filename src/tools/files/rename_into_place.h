// The last step of writing an output natively: the complete temporary file
// takes its final name, replacing an existing file only when told to.
#pragma once

#include <string>

namespace opx::tool {

// A rename that fails with EEXIST instead of replacing an existing target:
// 0 on success, otherwise -1 with errno set, as the system call does.
using RenameNoReplaceCall = int (*)(const char* from, const char* to);

// renameat2(RENAME_NOREPLACE) where the system has it, otherwise a call that
// fails with ENOSYS.
int SystemRenameNoReplace(const char* from, const char* to);

// Renames `from` to `to`. With `replace`, an existing `to` is replaced.
// Without, `no_replace` is used; where the filesystem cannot do that (EPERM,
// ENOTSUP, EINVAL, ENOSYS: FAT, exFAT, many network and FUSE mounts), a
// plain rename after checking that `to` does not exist. False, with
// "already exists (--force replaces it)" or "cannot rename into place:
// REASON" in `error`, when the file keeps its temporary name.
bool RenameIntoPlace(const std::string& from, const std::string& to, bool replace, std::string& error,
                     RenameNoReplaceCall no_replace = SystemRenameNoReplace);

}  // namespace opx::tool
