/*
 * Turns the platform's verdict on a file into wording by searching a constant table, so one row
 * serves both the trace option and the dump.
 */
#include "app/file_refusals.h"

#include "app/messages.h"

namespace {

using platform::ReplaceCheck;

// The format literals in the second column take one %s for the name; the third column's literals
// take none, so the columns cannot be swapped.
constexpr FileRefusal kRefusals[] = {
    {ReplaceCheck::EmptyName, messages::kOptionNeedsValue, messages::kTargetEmptyName},
    {ReplaceCheck::Directory, "--trace %s is a folder: name a file in it", "This is a folder: name a file in it."},
    {ReplaceCheck::Link, "--trace %s is a link: name the file itself", "This is a link: name the file itself."},
    {ReplaceCheck::NotAFile, "--trace %s is no regular file (a device, a FIFO or a socket)",
     "This is no regular file (a device, a FIFO or a socket)."},
    {ReplaceCheck::ReadOnly, "--trace %s is read-only", "This file is read-only and stays as it is."},
    {ReplaceCheck::InUse, "--trace %s is in use by another program", "This file is in use by another program."},
    {ReplaceCheck::NoFolder, "--trace %s: its folder does not exist", "The folder for this file does not exist."},
    {ReplaceCheck::FolderUnwritable, "--trace %s: its folder cannot be written",
     "The folder for this file cannot be written."},
    {ReplaceCheck::NameTooLong, "--trace %s: the name is too long", "The name is too long for the file system."},
};

}  // namespace

const FileRefusal* file_refusal(platform::ReplaceCheck check) {
  // Iterating by reference matters: the returned pointer must address the static table, not a loop
  // copy that dies on return.
  for (const FileRefusal& refusal : kRefusals) {
    if (refusal.check == check) return &refusal;
  }
  // Any value without a row ends here and reads as writable, so a new refusal reason needs its row
  // above.
  return nullptr;
}
