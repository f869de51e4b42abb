/*
 * Expands a printf-style format whose string and arguments both lie in target memory. WriteF_Setup
 * must come first: it stores the memory reader and the target's type sizes in file-wide state that
 * the argument, string and format readers share. WriteF_Format then takes the format character by
 * character, collects each conversion in a SPEC and fetches arguments through one cursor that
 * moves forward through target memory. Output gathers in the caller's buffer, which is flushed
 * whenever it fills and once at the end.
 */
#include "core/semihost_writef.h"

#include <stdio.h>
#include <string.h>

/* The first five stand for flag characters in the format. WriteF_Format sets the last two itself:
   F_NEGATIVE because PrintNumber gets only a magnitude, F_UPPER for the X conversion. */
enum {
  F_LEFT = 0x1,
  F_PLUS = 0x2,
  F_BLANK = 0x4,
  F_HASH = 0x8,
  F_ZERO = 0x10,
  F_NEGATIVE = 0x20,
  F_UPPER = 0x40,
};

/* For the precision, -1 and 0 must stay distinct: an explicit 0 prints no digits for the value 0,
   while none prints one. */
typedef struct SPEC {
  int32_t flags;
  int32_t width;     /* -1: none */
  int32_t precision; /* -1: none */
  int32_t lCount;
  int32_t hCount;
} SPEC;

static WRITEF_SOURCE g_source;
static WRITEF_LAYOUT g_layout;

/* The two families' tables hold the same values; the RISC-V one stays apart so that it may differ. */
static const WRITEF_LAYOUT kLayoutArm = {WriteF_AlignArg, WriteF_SwapArg, 2, 4, 4, 8, 4, 8, 8};
static const WRITEF_LAYOUT kLayoutRiscv = {WriteF_AlignArg, WriteF_SwapArg, 2, 4, 4, 8, 4, 8, 8};

/* Clearing first means that a null source leaves no reader behind, and WriteF_Format then answers
   -3. */
void WriteF_Setup(const WRITEF_SOURCE* source, uint32_t coreFamily) {
  WriteF_Clear();
  if (source) g_source = *source;
  g_layout = coreFamily == 19 ? kLayoutRiscv : kLayoutArm;
}

void WriteF_Clear(void) {
  memset(&g_source, 0, sizeof g_source);
  memset(&g_layout, 0, sizeof g_layout);
}

void WriteF_AlignArg(uint64_t* offset, uint32_t type) {
  /* Rounds up to a multiple of a, which must be a power of two. For a double, 0x1004 becomes
     (0x1004 + 7) & ~7 = 0x1008; for an int it stays 0x1004. */
  const uint64_t a =
      type == WRITEF_TYPE_LONG_LONG || type == WRITEF_TYPE_DOUBLE || type == WRITEF_TYPE_LONG_DOUBLE ? 8 : 4;
  if (offset) *offset = (*offset + a - 1) & ~(a - 1);
}

/* Turns a big-endian argument into little-endian order in place, the order in which ReadArg
   assembles bytes. An int 00 00 00 2A becomes 2A 00 00 00 and reads as 42. */
void WriteF_SwapArg(uint8_t* value, uint32_t type) {
  if (!value || !(g_source.flags & WRITEF_SOURCE_BIG_ENDIAN)) return;
  uint32_t n;
  switch (type) {
    case WRITEF_TYPE_NONE:
    case WRITEF_TYPE_CHAR:
      return;
    /* A float passed as a variable argument has been promoted, so it takes the size of a double. */
    case WRITEF_TYPE_FLOAT:
    case WRITEF_TYPE_DOUBLE:
      n = g_layout.doubleSize;
      break;
    case WRITEF_TYPE_POINTER:
      n = g_layout.pointerSize;
      break;
    case WRITEF_TYPE_SHORT:
      n = g_layout.shortSize;
      break;
    case WRITEF_TYPE_LONG:
      n = g_layout.longSize;
      break;
    case WRITEF_TYPE_LONG_LONG:
      n = g_layout.longLongSize;
      break;
    case WRITEF_TYPE_LONG_DOUBLE:
      n = g_layout.longDoubleSize;
      break;
    default:
      n = g_layout.intSize;
      break;
  }
  if (n != 2 && n != 4 && n != 8) return;
  for (uint32_t i = 0; i < n / 2; ++i) {
    const uint8_t t = value[i];
    value[i] = value[n - 1 - i];
    value[n - 1 - i] = t;
  }
}

/* ---- output ------------------------------------------------------------------------------------ */

/* Without a flush callback the buffer keeps what it holds for the caller. */
static void Flush(WRITEF_OUTPUT* o) {
  if (!o->flush) return;
  if (o->fill > 0) {
    const SEMIHOST_OUTPUT text = {o->buffer, o->size, o->fill};
    o->flush(&text);
  }
  o->fill = 0;
}

static void PutChar(WRITEF_OUTPUT* o, char c) {
  /* One byte stays free for the terminator: a buffer of 4 holds 3 characters. Without a flush
     callback further characters are dropped but still counted, so 5 characters leave 3 in the
     buffer and a count of 5. */
  if (o->fill + 1 < o->size) o->buffer[o->fill++] = c;
  if (o->fill + 1 >= o->size && o->flush) Flush(o);
  ++o->count;
}

static void PutRepeated(WRITEF_OUTPUT* o, char c, int32_t n) {
  while (n-- > 0) PutChar(o, c);
}

static void PutText(WRITEF_OUTPUT* o, const char* text) {
  while (*text) PutChar(o, *text++);
}

/* ---- arguments --------------------------------------------------------------------------------- */

/* Reads one argument of size bytes at the cursor, aligned for its type, in host order. 0, or -1 when the
 * target memory could not be read (the cursor still moves past it). */
static int ReadArg(uint64_t* cursor, uint32_t type, uint32_t size, uint64_t* value) {
  uint8_t b[8] = {0};
  *value = 0;
  if (size == 0 || size > 8) return -1;
  g_layout.align(cursor, type);
  const int32_t r = g_source.read(*cursor, b, size);
  *cursor += size;
  /* A short read counts as a failure, so a partly fetched value is never printed. */
  if (r < (int32_t)size) return -1;
  if (g_layout.swap) g_layout.swap(b, type);
  /* Built by shifts, so the result does not depend on the host's own byte order. */
  for (uint32_t i = 0; i < size; ++i) *value |= (uint64_t)b[i] << (8 * i);
  return 0;
}

/* Compares before narrowing, so a large value cannot wrap. It sets no lower bound; ReadStarArg
   handles that itself. */
static int32_t ClampWidth(int64_t v, int32_t max) { return v > max ? max : (int32_t)v; }

/* A width or precision given as "*": an int argument. A negative width means left alignment, a negative
 * precision none. -1 when it could not be read. */
static int ReadStarArg(uint64_t* cursor, int32_t* out) {
  uint64_t v = 0;
  if (ReadArg(cursor, WRITEF_TYPE_INT, g_layout.intSize, &v) != 0) return -1;
  int64_t s = (int64_t)v;
  const uint32_t bits = g_layout.intSize * 8;
  /* Extends the sign from the target's int: with 4 bytes, 0xFFFFFFFB becomes -5. The test for 64
     bits avoids a shift by the full width, which C leaves undefined. */
  if (bits < 64 && (v >> (bits - 1)) & 1) s = (int64_t)(v | (~0ull << bits));
  *out = s < -WRITEF_MAX_WIDTH ? -WRITEF_MAX_WIDTH : ClampWidth(s, WRITEF_MAX_WIDTH);
  return 0;
}

/* ---- conversions ------------------------------------------------------------------------------- */

static void PrintNumber(WRITEF_OUTPUT* o, uint64_t value, unsigned radix, const SPEC* s) {
  const char* digitSet = (s->flags & F_UPPER) ? "0123456789ABCDEF" : "0123456789abcdef";
  /* Radix 10 needs the most room: 20 digits for the largest 64-bit value. Digits are stored lowest
     first and printed backwards. */
  char digits[24];
  int32_t nd = 0;
  /* As in C, an explicit precision of 0 prints no digits for the value 0. */
  if (!(value == 0 && s->precision == 0)) {
    uint64_t v = value;
    do {
      digits[nd++] = digitSet[v % radix];
      v /= radix;
    } while (v);
  }
  /* Two characters and the terminator are enough: signs occur only with radix 10 and 0x only with
     radix 16. */
  char prefix[3] = {0};
  int32_t np = 0;
  if (s->flags & F_NEGATIVE)
    prefix[np++] = '-';
  else if (radix == 10 && (s->flags & F_PLUS))
    prefix[np++] = '+';
  else if (radix == 10 && (s->flags & F_BLANK))
    prefix[np++] = ' ';
  if (radix == 16 && (s->flags & F_HASH) && value != 0) {
    prefix[np++] = '0';
    prefix[np++] = (s->flags & F_UPPER) ? 'X' : 'x';
  }
  int32_t zeros = s->precision > nd ? s->precision - nd : 0;
  /* As in C, zero padding gives way to left alignment or an explicit precision. It goes between
     sign and digits: %05d of -42 has one prefix character and two digits, so two zeros make -0042. */
  if ((s->flags & F_ZERO) && !(s->flags & F_LEFT) && s->precision < 0 && s->width > np + nd)
    zeros = s->width - np - nd;
  const int32_t total = np + zeros + nd;
  const int32_t pad = s->width > total ? s->width - total : 0;
  if (!(s->flags & F_LEFT)) PutRepeated(o, ' ', pad);
  PutText(o, prefix);
  PutRepeated(o, '0', zeros);
  while (nd > 0) PutChar(o, digits[--nd]);
  if (s->flags & F_LEFT) PutRepeated(o, ' ', pad);
}

/* A limit that is not positive in the source falls back to 512 bytes. It bounds strings that have
   no zero byte. */
static int32_t StringLimit(void) { return g_source.limit > 0 ? g_source.limit : 512; }

/* The length of the string at address up to its zero byte, reading no more than max bytes in all. */
static int32_t MeasureString(uint64_t address, int32_t max, int32_t piece) {
  uint8_t buf[512];
  int32_t n = 0;
  if (piece > 512) piece = 512;
  if (piece < 1) piece = 1;
  while (n < max) {
    const int32_t want = max - n < piece ? max - n : piece;
    const int32_t r = g_source.read(address + (uint64_t)n, buf, (uint32_t)want);
    if (r <= 0) break;
    const uint8_t* z = memchr(buf, 0, (size_t)r);
    if (z) return n + (int32_t)(z - buf);
    n += r;
    /* Fewer bytes than asked for means the memory beyond could not be read, so the string ends
       here. */
    if (r < want) break;
  }
  return n;
}

static void PrintString(WRITEF_OUTPUT* o, uint64_t address, const SPEC* s) {
  const int32_t limit = StringLimit();
  /* A precision of 0 or none prints the whole string. */
  const int32_t max = s->precision > 0 && s->precision < limit ? s->precision : limit;
  int32_t length = 0;
  /* Right alignment needs the length before the first character goes out, so the string is read
     twice when a width is given. Without one the extra pass over target memory is saved. */
  if (s->width > 0) length = MeasureString(address, max, s->width < limit ? s->width : limit);
  const int32_t pad = s->width > length ? s->width - length : 0;
  if (!(s->flags & F_LEFT)) PutRepeated(o, ' ', pad);
  uint8_t buf[512];
  int32_t done = 0;
  while (done < max) {
    const int32_t want = max - done < 512 ? max - done : 512;
    const int32_t r = g_source.read(address + (uint64_t)done, buf, (uint32_t)want);
    if (r <= 0) break;
    int32_t i = 0;
    while (i < r && buf[i]) PutChar(o, (char)buf[i++]);
    done += i;
    /* Stops at the zero byte (i < r) or where target memory ended (r < want). Otherwise the next
       piece follows, until max. */
    if (i < r || r < want) break;
  }
  if (s->flags & F_LEFT) PutRepeated(o, ' ', pad);
}

static void PrintFloat(WRITEF_OUTPUT* o, uint64_t* cursor, char conversion, const SPEC* s) {
  const int longDouble = s->lCount >= 2;
  const uint32_t size = longDouble ? g_layout.longDoubleSize : g_layout.doubleSize;
  /* Without 8-byte doubles on the target there is nothing a host double could show. */
  if (size < 5) return;
  uint64_t bits = 0;
  if (ReadArg(cursor, longDouble ? WRITEF_TYPE_LONG_DOUBLE : WRITEF_TYPE_DOUBLE, size, &bits) != 0) return;
  double value;
  /* ReadArg delivers the bits in host order, so copying them yields the host's double without
     conversion. */
  memcpy(&value, &bits, sizeof value);
  char format[32];
  int n = 0;
  /* Rebuilds the conversion for the host's snprintf with bounded numbers. The l modifiers are left
     out because the value is already a plain double: %-8.3llf becomes %-8.3f. */
  format[n++] = '%';
  if (s->flags & F_LEFT) format[n++] = '-';
  if (s->flags & F_PLUS) format[n++] = '+';
  if (s->flags & F_BLANK) format[n++] = ' ';
  if (s->flags & F_HASH) format[n++] = '#';
  if (s->flags & F_ZERO) format[n++] = '0';
  if (s->width >= 0)
    n += snprintf(format + n, sizeof format - (size_t)n, "%d",
                  s->width > WRITEF_MAX_FLOAT_WIDTH ? WRITEF_MAX_FLOAT_WIDTH : s->width);
  if (s->precision >= 0)
    n += snprintf(format + n, sizeof format - (size_t)n, ".%d",
                  s->precision > WRITEF_MAX_FLOAT_WIDTH ? WRITEF_MAX_FLOAT_WIDTH : s->precision);
  format[n++] = conversion;
  format[n] = 0;
  /* The largest double in %f with the bounded width and precision fits: 309 digits, point, 100 places. */
  char text[512];
  snprintf(text, sizeof text, format, value);
  PutText(o, text);
}

/* ---- the format -------------------------------------------------------------------------------- */

typedef struct FORMAT_READER {
  uint64_t address; /* of window[0] */
  uint8_t window[64];
  int32_t available;
  int32_t pos;
  int64_t total;
} FORMAT_READER;

/* The next format character; -1 when the format string cannot be read. */
static int NextChar(FORMAT_READER* f) {
  if (f->pos >= f->available) {
    /* Moves on by what was received, not by the window size, so nothing is skipped after a short
       read. A -1 must end the parsing, as another call would advance the address again. */
    if (f->available > 0) f->address += (uint64_t)f->available;
    /* Stops a format without a zero byte. The test runs only on a refill, so the total can pass
       the limit by less than one window. */
    if (f->total >= WRITEF_MAX_FORMAT) return -1;
    const int32_t r = g_source.read(f->address, f->window, sizeof f->window);
    if (r <= 0) return -1;
    f->available = r > (int32_t)sizeof f->window ? (int32_t)sizeof f->window : r;
    f->pos = 0;
  }
  ++f->total;
  /* The byte is unsigned, so characters above 127 cannot be mistaken for the -1 of a failed read. */
  return f->window[f->pos++];
}

static int IsDigit(int c) { return c >= '0' && c <= '9'; }

int32_t WriteF_Format(WRITEF_OUTPUT* o, uint64_t format, uint64_t arguments) {
  /* One byte is reserved for the terminator, so a smaller buffer could hold no text. */
  if (!o || !o->buffer || o->size < 2) return -1;
  /* A missing align function marks a layout that was never set up. Sizes above 8 would not fit the
     64-bit value ReadArg builds. */
  if (!g_layout.align || g_layout.shortSize > 8 || g_layout.intSize > 8 || g_layout.longSize > 8 ||
      g_layout.longLongSize > 8 || g_layout.pointerSize > 8 || g_layout.doubleSize > 8 ||
      g_layout.longDoubleSize > 8)
    return -2;
  if (!g_source.read) return -3;
  /* Only the count restarts; fill is kept, so output is appended to text already in the buffer. */
  o->count = 0;
  FORMAT_READER f;
  memset(&f, 0, sizeof f);
  f.address = format;
  uint64_t cursor = arguments;
  int c = NextChar(&f);
  for (;;) {
    if (c < 0) return -1;
    if (c == 0) break;
    if (c != '%') {
      PutChar(o, (char)c);
      c = NextChar(&f);
      continue;
    }
    SPEC s = {0, -1, -1, 0, 0};
    c = NextChar(&f);
    /* Flags may come in any order and repeat. A leading 0 is taken here, so %08d gives F_ZERO and
       a width of 8. */
    for (;; c = NextChar(&f)) {
      if (c == '-')
        s.flags |= F_LEFT;
      else if (c == '+')
        s.flags |= F_PLUS;
      else if (c == ' ')
        s.flags |= F_BLANK;
      else if (c == '#')
        s.flags |= F_HASH;
      else if (c == '0')
        s.flags |= F_ZERO;
      else
        break;
    }
    if (c == '*') {
      int32_t w = 0;
      if (ReadStarArg(&cursor, &w) == 0) {
        if (w < 0) {
          s.flags |= F_LEFT;
          /* ReadStarArg bounds the value on both sides, so the negation cannot overflow. */
          w = -w;
        }
        s.width = w;
      }
      c = NextChar(&f);
    } else if (IsDigit(c)) {
      int64_t w = 0;
      /* Digits past the limit are consumed but no longer added, so a long number cannot overflow
         and its rest is not printed as text. */
      for (; IsDigit(c); c = NextChar(&f))
        if (w <= WRITEF_MAX_WIDTH) w = w * 10 + (c - '0');
      s.width = ClampWidth(w, WRITEF_MAX_WIDTH);
    }
    if (c == '.') {
      c = NextChar(&f);
      /* A point without digits means precision 0, as in C. */
      s.precision = 0;
      if (c == '*') {
        int32_t p = 0;
        if (ReadStarArg(&cursor, &p) == 0) s.precision = p < 0 ? -1 : p;
        c = NextChar(&f);
      } else {
        int64_t p = 0;
        for (; IsDigit(c); c = NextChar(&f))
          if (p <= WRITEF_MAX_WIDTH) p = p * 10 + (c - '0');
        s.precision = ClampWidth(p, WRITEF_MAX_WIDTH);
      }
    }
    for (; c == 'l' || c == 'h'; c = NextChar(&f)) {
      if (c == 'l' && s.lCount < 2) ++s.lCount;
      if (c == 'h' && s.hCount < 2) ++s.hCount;
    }
    if (c < 0) return -1;
    if (c == 0) {
      /* The format ends inside a conversion: show what was typed. */
      PutChar(o, '%');
      break;
    }
    uint64_t value = 0;
    switch (c) {
      case 'd':
      case 'u':
      case 'x':
      case 'X': {
        /* A char or short travels promoted to int: read the int and keep its low bytes, which works for
           either byte order. */
        uint32_t type = WRITEF_TYPE_INT, size = g_layout.intSize, keep = 0;
        if (s.hCount >= 2)
          keep = 1;
        else if (s.hCount == 1)
          keep = g_layout.shortSize;
        /* With h or hh the type stays int, and any l beside it has no effect. */
        if (keep) {
        } else if (s.lCount == 1) {
          type = WRITEF_TYPE_LONG;
          size = g_layout.longSize;
        } else if (s.lCount >= 2) {
          type = WRITEF_TYPE_LONG_LONG;
          size = g_layout.longLongSize;
        }
        /* On failure the conversion prints nothing, but the format goes on with the next argument. */
        if (ReadArg(&cursor, type, size, &value) != 0) break;
        /* Drops the promoted upper bytes and moves the sign bit: %hhd of 0x1FF keeps 0xFF with
           size 1, which the sign test below turns into -1. */
        if (keep && keep < 8) {
          value &= (1ull << (8 * keep)) - 1;
          size = keep;
        }
        if (c == 'X') s.flags |= F_UPPER;
        /* Signs belong to signed conversions only. */
        if (c != 'd') s.flags &= ~(F_PLUS | F_BLANK);
        if (c == 'd' && size > 0 && ((value >> (8 * size - 1)) & 1)) {
          if (size < 8) value |= ~0ull << (8 * size);
          /* Unsigned negation gives the right magnitude even for the most negative 64-bit value,
             where a signed one would overflow. */
          value = 0 - value;
          s.flags |= F_NEGATIVE;
        }
        PrintNumber(o, value, c == 'x' || c == 'X' ? 16 : 10, &s);
        break;
      }
      case 'c': {
        /* Promoted to int like a short; the character is its low byte. */
        if (ReadArg(&cursor, WRITEF_TYPE_INT, g_layout.intSize, &value) != 0) break;
        const int32_t pad = s.width > 1 ? s.width - 1 : 0;
        if (!(s.flags & F_LEFT)) PutRepeated(o, ' ', pad);
        PutChar(o, (char)value);
        if (s.flags & F_LEFT) PutRepeated(o, ' ', pad);
        break;
      }
      case 's':
        /* A null pointer is shown as text without width or precision, and target address 0 is not
           read. */
        if (ReadArg(&cursor, WRITEF_TYPE_POINTER, g_layout.pointerSize, &value) != 0) break;
        if (value == 0)
          PutText(o, "(NULL)");
        else
          PrintString(o, value, &s);
        break;
      case 'p': {
        if (ReadArg(&cursor, WRITEF_TYPE_POINTER, g_layout.pointerSize, &value) != 0) break;
        SPEC p = {s.flags & F_LEFT, -1, (int32_t)g_layout.pointerSize, 0, 0};
        PrintNumber(o, value, 16, &p);
        break;
      }
      case 'f':
      case 'e':
      case 'g':
      case 'F':
      case 'E':
      case 'G':
        PrintFloat(o, &cursor, (char)c, &s);
        break;
      case '%':
        PutChar(o, '%');
        break;
      default:
        /* An unknown conversion is echoed without its flags and width and takes no argument: %5q
           prints %q. */
        PutChar(o, '%');
        PutChar(o, (char)c);
        break;
    }
    c = NextChar(&f);
  }
  /* Terminated before the last flush, so a caller without a flush callback finds a C string in the
     buffer. */
  if (o->fill < o->size) o->buffer[o->fill] = 0;
  Flush(o);
  return o->count;
}
