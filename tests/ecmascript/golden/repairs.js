//--- break and continue out of a with body leave its scope first
while (a) { with (o) { if (b) break; continue } }
L: with (o) { with (p) { break L } }
for (k in q) { with (o) { with (p) { continue } } }
//--- increments of members and elements keep the stack balanced
a.b++; ++a.b; a.b--; --a.b
x = o[k]++; y = ++o[k]; z = o.p--; w = --o['p']
//--- a value on the stack can be called
f()(); (function () { return 1 })(); g(1)(2, 3); z = o.m()(4)
//--- an inner eval adds no instruction of its own
function outer() { function inner() { return eval('1') } return inner() }
