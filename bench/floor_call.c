/* The least a call can cost: what SALUTRON does for one call on a board,
 * and nothing else, in plain C, linked statically. It takes the lock on
 * SALUTRON.LCK, reads SALUTRON.CFG, writes the next number to a new file,
 * syncs it, renames it over, syncs the directory, and expands the two
 * templates of the configured directory into the two outputs.
 *
 *   floor_call OUT.BBS OUT.ANS        (in the board directory) */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static char buffer[1 << 16];

static void fail(const char *what) {
  perror(what);
  exit(1);
}

static size_t readAll(const char *path, char *into, size_t room) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(path);
  size_t got = 0;
  ssize_t n;
  while (got < room && (n = read(fd, into + got, room - got)) > 0) got += (size_t)n;
  close(fd);
  return got;
}

/* Replaces the first of each token in every line, as the templates want. */
static void expand(const char *from, const char *to, const char *number, const char *clock) {
  static char in[1 << 16];
  static const char *tokens[] = {"@GREETING@", "@TIME@", "@NUMBER@"};
  const char *values[] = {"Good morning", clock, number};
  size_t size = readAll(from, in, sizeof in);
  int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) fail(to);
  size_t used = 0;
  for (size_t start = 0; start < size;) {
    const char *end = memchr(in + start, '\n', size - start);
    size_t length = end ? (size_t)(end - (in + start)) + 1 : size - start;
    char line[4096];
    size_t n = length < sizeof line - 256 ? length : sizeof line - 256;
    memcpy(line, in + start, n);
    line[n] = '\0';
    if (memchr(line, '@', n)) {
      for (int t = 0; t < 3; ++t) {
        char *at = strstr(line, tokens[t]);
        if (!at) continue;
        size_t tokenLength = strlen(tokens[t]), valueLength = strlen(values[t]);
        memmove(at + valueLength, at + tokenLength, strlen(at + tokenLength) + 1);
        memcpy(at, values[t], valueLength);
      }
      n = strlen(line);
    }
    if (used + n > sizeof buffer) {
      if (write(out, buffer, used) != (ssize_t)used) fail(to);
      used = 0;
    }
    memcpy(buffer + used, line, n);
    used += n;
    start += length;
  }
  if (used && write(out, buffer, used) != (ssize_t)used) fail(to);
  if (close(out) != 0) fail(to);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s OUT.BBS OUT.ANS\n", argv[0]);
    return 2;
  }
  int lock = open("SALUTRON.LCK", O_RDWR | O_CREAT | O_CLOEXEC, 0660);
  struct flock whole = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
  if (lock < 0 || fcntl(lock, F_OFD_SETLKW, &whole) != 0) fail("SALUTRON.LCK");

  char config[512];
  size_t size = readAll("SALUTRON.CFG", config, sizeof config - 1);
  config[size] = '\0';
  long number = strtol(config, NULL, 10) + 1;
  char *directory = strchr(config, '\n');
  directory = directory ? strchr(directory + 1, '\n') : NULL;
  if (!directory) fail("SALUTRON.CFG");
  ++directory;
  directory[strcspn(directory, "\r\n")] = '\0';
  size_t dirLength = strlen(directory);
  if (dirLength && (directory[dirLength - 1] == '\\' || directory[dirLength - 1] == '/')) directory[--dirLength] = '\0';

  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  char clock[16], next[600];
  snprintf(clock, sizeof clock, "%02d:%02d", local.tm_hour, local.tm_min);
  int length = snprintf(next, sizeof next, "%ld\r\n%s\r\n%s\\\r\n", number, clock, directory);
  int fresh = open(".SALUTRON.CFG.new", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fresh < 0 || write(fresh, next, (size_t)length) != length || fsync(fresh) != 0 || close(fresh) != 0)
    fail(".SALUTRON.CFG.new");
  if (rename(".SALUTRON.CFG.new", "SALUTRON.CFG") != 0) fail("rename");
  int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (here < 0 || fsync(here) != 0) fail(".");
  close(here);

  char numberText[32], from[600];
  snprintf(numberText, sizeof numberText, "%ldth", number);
  snprintf(from, sizeof from, "%s/SALUTRON.bbs", directory);
  expand(from, argv[1], numberText, clock);
  snprintf(from, sizeof from, "%s/SALUTRON.ans", directory);
  expand(from, argv[2], numberText, clock);
  close(lock);
  return 0;
}
