// Numbers in every form the lexer takes.
var n = [0, 1, 2, 3, 4, 5, 17, 017, 0.5, .5, 5e-1, 5E+1, 1e3, 1.5e10, 12345678901234567890, 0x0, 0xff, 0XABCDEF, 0x7fffffff,
  3.14159265358979, 1e-7, 2.5e+300, 00, 0.0, 1.5.toString()];
// Strings with escapes.
var s = ["plain", 'single', "tab\there", "nl\nnl", "cr\rcr", "bs\\bs", "q\"q", 'q\'q', "hex\x41\x7e", "uni\u0041\u00e9\u4e2d",
  "oct\101\0\7\12\377", "back\b\f", "", '', "é日本", "\x80", "\u0000", "a\u12345"];
// Identifiers.
var $dollar = 1, _under = 2, camelCase3 = 3, ALLCAPS = 4, a1b2c3 = 5, $ = 6, _ = 7;
var Typeof = 8, Null = 9, True = 10, instanceof_ = 11;
