// Reserved words and keywords that the language refuses later, as the lexer sees them.
if (a) b = 1; else c = 2;
try { throw x; } catch (e) { debugger; } finally { }
class const enum export extends import super;
a instanceof b; a in b;
var v = this; new F;
while (false) continue;
return;
