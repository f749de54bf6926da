/* The C library's fsync replaced, through LD_PRELOAD, by one that fails as
   a disk that cannot keep the bytes does (EIO): what the host does when a
   flush fails, with its own code and its own calls. */
#include <errno.h>

int fsync(int fd) {
  (void)fd;
  errno = EIO;
  return -1;
}
