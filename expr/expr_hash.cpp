#include "expr/expr_hash.h"

#include <QByteArray>

namespace {

// The finaliser of splitmix64: every input bit reaches every output bit.
U64 Avalanche(U64 x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

}  // namespace

U64 Expr_HashText64(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  U64 h = 0xCBF29CE484222325ull;
  for (char c : bytes) {
    h ^= static_cast<U8>(c);
    h *= 0x100000001B3ull;
  }
  return h;
}

U64 Expr_HashCombine64(U64 hash, U64 value) {
  return Avalanche(hash ^ Avalanche(value + 0x9E3779B97F4A7C15ull));
}
