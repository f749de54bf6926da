/* The C library's read replaced, through LD_PRELOAD, by one that fails as
   a disk with a bad block does: the file named by KELVORAN_FAILING_READ_PATH
   (as the system resolves it) gives its bytes before the offset
   KELVORAN_FAILING_READ_OFFSET, and a read from that offset on fails with
   EIO. A read that starts before it ends there, as a read that reaches a
   bad block returns what it read before it. Every other descriptor reads
   as it would. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*ReadFunction)(int, void *, size_t);

static ReadFunction NextRead(void) {
  static ReadFunction next;
  if (next == NULL) next = (ReadFunction)dlsym(RTLD_NEXT, "read");
  return next;
}

/* Whether `fd` is open on the failing file. */
static int IsFailingFile(int fd) {
  const char *failing = getenv("KELVORAN_FAILING_READ_PATH");
  char link[64], path[PATH_MAX];
  if (failing == NULL) return 0;
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, path, sizeof path - 1);
  if (length < 0) return 0;
  path[length] = '\0';
  return strcmp(path, failing) == 0;
}

/* Where the failing file's bad block begins: 0 when it is not given. */
static off_t BadOffset(void) {
  const char *offset = getenv("KELVORAN_FAILING_READ_OFFSET");
  return offset == NULL ? 0 : (off_t)strtoll(offset, NULL, 10);
}

ssize_t read(int fd, void *bytes, size_t count) {
  if (IsFailingFile(fd)) {
    off_t at = lseek(fd, 0, SEEK_CUR);
    off_t bad = BadOffset();
    if (at >= bad) {
      errno = EIO;
      return -1;
    }
    if ((off_t)count > bad - at) count = (size_t)(bad - at);
  }
  return NextRead()(fd, bytes, count);
}

/* The checked form that _FORTIFY_SOURCE builds call where they know the
   buffer's size. */
ssize_t __read_chk(int fd, void *bytes, size_t count, size_t size) {
  if (count > size) abort();
  return read(fd, bytes, count);
}
