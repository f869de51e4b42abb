/* File and console calls through the C library's semihosting layer, and raw calls, printing what each
 * returns. Run on the simulated boards and on QEMU, the printed lines and the files left must be equal.
 * The last word of the command line names the host: "qemu" runs no operation QEMU does not know (it
 * stops on them) and formats the SYS_WRITEF cases with the C library instead. */
#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "semi_call.h"

int on_qemu;

static void put(const char* text) { semi_call(SEMI_WRITE0, (uintptr_t)text); }

static void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void say(const char* format, ...) {
  char line[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  put(line);
}

/* The same text through the host's formatter (SYS_WRITEF) or, on QEMU, through the C library's. */
int writef(const char* format, ...) {
  va_list ap;
  int n;
  va_start(ap, format);
  if (on_qemu) {
    char text[512];
    n = vsnprintf(text, sizeof text, format, ap);
    put(text);
  } else {
    uintptr_t block[2] = {(uintptr_t)format, (uintptr_t)&ap};
    n = (int)semi_call(SEMI_WRITEF, (uintptr_t)block);
  }
  va_end(ap);
  return n;
}

extern void writef_cases(void);

static intptr_t raw_open(const char* name, uintptr_t mode) {
  uintptr_t block[3] = {(uintptr_t)name, mode, strlen(name)};
  return semi_call(SEMI_OPEN, (uintptr_t)block);
}

static intptr_t raw_one(int op, intptr_t handle) {
  uintptr_t block[1] = {(uintptr_t)handle};
  return semi_call(op, (uintptr_t)block);
}

static void command_line(void) {
  static char line[128];
  uintptr_t block[2] = {(uintptr_t)line, sizeof line};
  intptr_t r = semi_call(SEMI_GET_CMDLINE, (uintptr_t)block);
  char* last = strrchr(line, ' ');
  on_qemu = r == 0 && last && strcmp(last + 1, "qemu") == 0;
  if (last) *last = 0;
  say("cmdline %d \"%s\" length %u\n", (int)r, line, (unsigned)block[1] - (last ? (unsigned)strlen(last + 1) + 1 : 0));
}

static void stdio_files(void) {
  FILE* f = fopen("sh_text.txt", "w");
  say("fopen w %s\n", f ? "ok" : "failed");
  if (!f) return;
  fputs("first line\n", f);
  fprintf(f, "second %d %s\n", 42, "words");
  for (int i = 0; i < 40; ++i) fprintf(f, "row %02d of forty\n", i);
  say("fclose %d\n", fclose(f));

  f = fopen("sh_text.txt", "r");
  say("fopen r %s\n", f ? "ok" : "failed");
  if (!f) return;
  char line[64];
  for (int i = 0; i < 3 && fgets(line, sizeof line, f); ++i) say("read \"%.*s\"\n", (int)strcspn(line, "\n"), line);
  say("fseek set %d\n", fseek(f, 6, SEEK_SET));
  if (fgets(line, sizeof line, f)) say("after seek \"%.*s\"\n", (int)strcspn(line, "\n"), line);
  say("fseek end %d\n", fseek(f, 0, SEEK_END));
  say("ftell %ld\n", ftell(f));
  say("fclose %d\n", fclose(f));

  f = fopen("sh_text.txt", "a");
  if (f) {
    fputs("appended\n", f);
    fclose(f);
  }

  unsigned char bytes[300];
  for (unsigned i = 0; i < sizeof bytes; ++i) bytes[i] = (unsigned char)(i * 7 + 3);
  f = fopen("sh_bin.dat", "wb");
  if (f) {
    say("fwrite %u\n", (unsigned)fwrite(bytes, 1, sizeof bytes, f));
    fclose(f);
  }
  f = fopen("sh_bin.dat", "rb");
  if (f) {
    unsigned char back[400];
    size_t n = fread(back, 1, sizeof back, f);
    say("fread %u equal %d\n", (unsigned)n, n == sizeof bytes && memcmp(back, bytes, n) == 0);
    fclose(f);
  }

  errno = 0;
  f = fopen("sh_missing.txt", "r");
  say("fopen missing %s errno %d\n", f ? "ok" : "failed", errno);

  /* The library's rename() goes through link() and unlink(), which its monitor layer lacks. */
  static const char from[] = "sh_text.txt", to[] = "sh_renamed.txt";
  uintptr_t names[4] = {(uintptr_t)from, sizeof from - 1, (uintptr_t)to, sizeof to - 1};
  say("rename %d\n", (int)semi_call(SEMI_RENAME, (uintptr_t)names));
  f = fopen("sh_gone.txt", "w");
  if (f) fclose(f);
  say("remove %d\n", remove("sh_gone.txt"));
  say("remove again %d\n", remove("sh_gone.txt") != 0);
}

static void raw_calls(void) {
  say("connected %d\n", on_qemu ? 1 : (int)semi_call(SEMI_IS_CONNECTED, 0));
  intptr_t h = raw_open("sh_renamed.txt", 0);
  say("raw open %d\n", h >= 0);
  say("raw istty file %d\n", (int)raw_one(SEMI_ISTTY, h));
  say("raw flen %d\n", (int)raw_one(SEMI_FLEN, h));
  say("raw close %d\n", (int)raw_one(SEMI_CLOSE, h));
  say("raw missing %d\n", (int)raw_open("sh_none.txt", 0));
  say("raw errno %d\n", (int)semi_call(SEMI_ERRNO, 0));
  h = raw_open("sh_raw.txt", 4);
  static const char text[] = "written raw\n";
  uintptr_t block[3] = {(uintptr_t)h, (uintptr_t)text, sizeof text - 1};
  say("raw write %d\n", (int)semi_call(SEMI_WRITE, (uintptr_t)block));
  raw_one(SEMI_CLOSE, h);
}

int main(void) {
  semi_init();
  command_line();
  printf("stdout %s %d\n", "through the library", 7);
  fflush(stdout);
  stdio_files();
  raw_calls();
  writef_cases();
  say("done\n");
  semi_exit();
  return 0;
}
