#include "removal/files/file_identity.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tamsel {

namespace {

constexpr mode_t kModeBits = 07777;

// Only a file's owner and group can be set through fchown by an ordinary
// user, and then only to a group the user is in.
bool SameOwnerAndGroup(int fd, const struct stat& original) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) return false;
    if (mine.st_uid == original.st_uid && mine.st_gid == original.st_gid) return true;
    return ::fchown(fd, original.st_uid, original.st_gid) == 0;
}

// fchmod quietly drops the set-group-ID bit for a group the user is not in,
// so the result is checked.
bool SameMode(int fd, const struct stat& original) {
    struct stat mine {};
    if (::fchmod(fd, original.st_mode & kModeBits) != 0 || ::fstat(fd, &mine) != 0) return false;
    return (mine.st_mode & kModeBits) == (original.st_mode & kModeBits);
}

// The old file's access ACL, or for one without, the ACL its mode gives:
// either way no entry the folder's default ACL gave the new file stays.
bool SameAccessAcl(int fd, const std::string& original) {
    const acl_t acl = ::acl_get_file(original.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr) return errno == ENOTSUP;  // no file there has one
    const bool copied = ::acl_set_fd(fd, acl) == 0;
    ::acl_free(acl);
    return copied;
}

// user.*, security.* and, for root, trusted.* attributes; ACLs are copied
// above and the names /etc/xattr.conf marks as not to be copied are left.
bool SameAttributes(const std::string& replacement, const std::string& original) {
    return ::attr_copy_file(original.c_str(), replacement.c_str(), nullptr, nullptr) == 0;
}

}  // namespace

bool MakeTwin(int fd, const std::string& replacement, const std::string& original) {
    struct stat info {};
    if (::stat(original.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) return false;
    return SameOwnerAndGroup(fd, info) && SameMode(fd, info) && SameAccessAcl(fd, original) &&
           SameAttributes(replacement, original);
}

}  // namespace tamsel
