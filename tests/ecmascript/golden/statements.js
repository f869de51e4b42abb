//--- if and else
if (a) b = 1; else b = 2
//--- while, do, for with the fused test
while (a) f()
do { g() } while (b)
for (i = 0; i < n; i++) h()
for (;;) break
for (; a > b; ) f()
//--- for-in loops use compiler temporaries for their enumerators
for (k in o) {}
for (k in p) {}
for (var m in q) o.x = m
for (o.y in q) ;
//--- switch without a match and without default: no value stays on the stack
switch (x) { case 1: f(); case 2: g() }
//--- a default clause in the middle takes unmatched values and falls through
switch (x) { case 1: f(); break; default: g(); case 2: h() }
//--- break inside a switch inside a loop leaves the switch; continue goes to the loop
while (a) { switch (b) { case 1: break; case 2: continue } f() }
//--- labels: break out of a block; continue to the condition of a labelled loop
L: { f(); break L; g() }
M: while (c) { continue M; }
N: for (;;) { for (;;) { break N } }
//--- with: names inside are looked up by name
with (o) { x = y; f(); z++ }
//--- the program's value is that of its last expression statement, also inside a block
a = 1; { b = 2; 3 }
//--- a program that ends with another statement is undefined
q = 1; if (q) q = 2
