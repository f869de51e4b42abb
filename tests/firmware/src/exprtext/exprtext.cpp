// Names and texts for the expression tests: macros that expand into further macros or back into
// themselves, one name declared in three nested scopes, and values for the text forms (a function
// pointer, characters, a character array without a terminating NUL).
#include "firmware.h"

#define TEXT_LIMIT 40
#define TEXT_ALIAS TEXT_LIMIT
#define TEXT_ALIAS_OF_ALIAS TEXT_ALIAS
#define TEXT_SELF TEXT_SELF
#define TEXT_PING TEXT_PONG
#define TEXT_PONG TEXT_PING

typedef int (*text_op_t)(int);

int level = 1;

namespace outer {
int level = 2;

namespace inner {
int level = 3;

int probe_inner(int x)
{
    return x + level;
}
} // namespace inner

int probe_outer(int x)
{
    return x * level + inner::probe_inner(x);
}
} // namespace outer

int probe_global(int x)
{
    return x - level + outer::probe_outer(x);
}

text_op_t text_op = probe_global;
signed char text_letter = 65;
unsigned char text_byte = 0xFF;
char text_unterminated[4] = { 'a', 'b', 'c', 'd' };
char text_lines[8] = "a\nb\rc";
int text_word = 0x11223344;

int main()
{
    int sum = text_op(text_letter + text_byte + text_word + TEXT_ALIAS_OF_ALIAS);
    sum += text_unterminated[3] + text_lines[1];
    fw_finish(static_cast<uint32_t>(sum));
}
