// What makes a file the same file beyond its contents, for replacing one by
// renaming a new file over it.
#pragma once

#include <string>

namespace tamsel {

// Gives the new file `replacement` (open as `fd`) the owner, group, mode,
// access ACL and extended attributes of `original`, so that renaming it over
// `original` changes nothing but the contents and the inode. False when
// `original` is not a regular file with one name (the rename would split its
// names), or when this process cannot give the new file all of it (a group it
// is not in, another user's file, an attribute it may not set): `original`
// must then be written in place. `original` is never changed.
bool MakeTwin(int fd, const std::string& replacement, const std::string& original);

}  // namespace tamsel
