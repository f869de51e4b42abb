// Hashes of the expression layer's caches. They are fixed functions of their input, unlike Qt's
// per-process seeded hash, so a key means the same in every run.
#pragma once

#include <QString>

#include "foundation/types.h"

// FNV-1a over the text's UTF-8 bytes.
U64 Expr_HashText64(const QString& text);
// Folds a value into a hash; the order of the values matters.
U64 Expr_HashCombine64(U64 hash, U64 value);
