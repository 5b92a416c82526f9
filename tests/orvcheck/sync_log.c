// Preloaded into orvcheck by a test: appends to $ORVTEST_SYNC_LOG one line
// per sync ("syncfs PATH", "fsync PATH": what the descriptor names) and per
// rename ("rename NEW-NAME"), then makes the call, so that the test sees
// what was synced before the journal's line.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void LogLine(const char* what, const char* path) {
  const char* log_path = getenv("ORVTEST_SYNC_LOG");
  if (log_path == NULL) return;
  FILE* log = fopen(log_path, "a");
  if (log == NULL) return;
  fprintf(log, "%s %s\n", what, path);
  fclose(log);
}

static void LogDescriptor(const char* what, int fd) {
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  path[length > 0 ? length : 0] = '\0';
  LogLine(what, path);
}

int syncfs(int fd) {
  LogDescriptor("syncfs", fd);
  int (*real_syncfs)(int) = (int (*)(int))dlsym(RTLD_NEXT, "syncfs");
  return real_syncfs(fd);
}

int fsync(int fd) {
  LogDescriptor("fsync", fd);
  int (*real_fsync)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return real_fsync(fd);
}

int rename(const char* from, const char* to) {
  LogLine("rename", to);
  int (*real_rename)(const char*, const char*) =
      (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  return real_rename(from, to);
}
