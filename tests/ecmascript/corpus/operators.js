/* Every operator of the lexer,
   with and without blanks. */
a<<=b; a>>=b; a>>>=b; a&=b; a|=b; a^=b; a+=b; a-=b; a*=b; a/=b; a%=b;
x = a || b && c | d ^ e & f == g != h === i !== j < k > l <= m >= n;
y = a << 1 >> 2 >>> 3 + 4 - 5 * 6 / 7 % 8;
z = !a ? ~b : -c;
i++; j--; ++i; --j;
q = (a, b) ; r = o.p[q] ; s = {t: 1, "u": 2, 3: [4, 5,, 6,]};
v = typeof w === "string" ? void 0 : delete o.p;
for (k in obj) if (k != "x") continue; else break;
do { n = n - 1 } while (n > 0)
switch (n) { case 1: default: }
with (Math) { t = max(1, 2) / min(3, 4) }
label: for (;;) break label;
w = new Date(); this.x = null; f = function(a, b) { return a + b; };
xs = true; ys = false; zs = null; us = undefined;
