//--- a function with locals: the loop test reads locals and the update increments in place
function f(n) { var i; for (i = 0; i < n; i++) { } return i }
//--- a closure: the outer function's variables move into an activation object
function outer() { var c = 0; return function () { c = c + 1; }; }
//--- parameters, a named function expression, a nested declaration called by name
function g(a, b) { var h = function inner(x) { return x * a }; function k() { return b } return h(k()) }
//--- arguments puts the function's variables into an activation object
function args(a) { return arguments }
//--- a function that mentions eval marks its enclosing function for a second pass
function host() { var v = 1; function user() { return eval('v') } return user }
//--- two parameters with one name: the last one is the one the name means
function twice(a, a) { return a }
//--- declarations are hoisted to the start of their statement list
r = h2(); function h2() { return 2 }
//--- increments of parameters and locals, and a by-name increment inside with
function incs(a) { var l = 0; a++; --l; with (a) { l++ } return l }
