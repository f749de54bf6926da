// Writing a file so that its old content stays whole until the new one is:
// the bytes go to a new file beside it, which is flushed to the disk and
// then renamed over it in one step. A write that fails (a full disk, a
// file-size limit, a folder that cannot be written) leaves the old file as
// it was and no new file behind.
#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace kelvoran::host {

// The new file is made under a name of its own that nobody had (O_CREAT |
// O_EXCL | O_NOFOLLOW on POSIX systems, CREATE_NEW on Windows), so that no
// link or file that another user put there is followed or reused; it gets
// mode 0600 whatever the umask, as it holds report data. A link at `path`
// is replaced, not followed. False, with *reason (the system's words) set,
// when it cannot be done.
bool ReplaceWithNewFile(const std::filesystem::path &path,
                        std::span<const unsigned char> bytes,
                        std::string *reason);

}  // namespace kelvoran::host
