//--- an undeclared global gets its slot at compile time; the program's value is the assignment's
x = 1
//--- constants and the program's value
1 + 2
//--- number table and one-byte constants
y = [0, 1, 2, 3, 4, 5, 2.5, 2.5, 1e21, 0x10]
//--- the right operand of > and >= is evaluated first
r = f() > g()
s = f() >= g()
//--- compound assignment on a member evaluates the right side before the object
a.b += f()
//--- compound assignment on a name and an element
n -= 2; o[k] *= v; q = (n <<= 1)
//--- a call's arguments are evaluated before its receiver
o.m(f())
//--- calls of every callee form
f(1, 2); o.m(); o[k](3); o['k'](4); o[7](5)
//--- new without and with an argument list; new F; as a statement has no side effect
new F;
new F();
z = new G(1, 2)
w = new a.b(c).d
//--- logical operators, conditional, comma
t = a && b || c
u = a ? b : c
v = (f(), g(), 3)
a ? f() : g()
//--- unary operators; ! and ~ become DROP when no value is wanted
p = !a; p = ~a; p = -a; p = +a; p = typeof a; p = void 0; p = void f()
!f(); ~g()
//--- delete forms: a declared global answers false, members and elements go through DELETEX
var dv; p = delete dv; delete o.m; delete o[k]
//--- increments of globals, in place; with and without a value
i++; ++i; j = i++; j = ++i; j = i--; j = --i
//--- literals
obj = {a: 1, 'b c': [1, , 3], 4: {}}; arr = [1, ]; nested = [[], {}]
