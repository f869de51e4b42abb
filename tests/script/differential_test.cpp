// Differential test against the C compiler: a seeded generator writes programs in the part of the script
// language whose meaning equals C with -fwrapv (every binary operation parenthesised, shift counts
// masked, divisors that are never 0 or -1, helper functions that write no globals so that the order of
// evaluation cannot matter). Each program is printed twice, as script and as C; all C programs go into one
// file, compiled once, and every interpreter result must equal the compiled program's.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "script_fixture.h"

namespace {

// The same fragment in both languages. The two texts are always extended together, from the same
// random draws, so they must keep the same meaning at each step.
struct CODE {
  std::string S;  // script text
  std::string C;  // C text
};

struct VAR {
  std::string Name;
  // Indexes ScriptTypes and CTypes alike. Type 4 maps to uint32_t in C because the script's int
  // reads back zero-extended: storing -1 gives 4294967295, not -1.
  int Type = 0;   // 0 __int64, 1 U32, 2 U16, 3 U8, 4 int (4 bytes, read zero-extended)
  int Count = 0;  // array element count, 0 for a scalar
  bool Global = false;
  bool Counter = false;  // loop counter: read only in loop bodies
};

const char* ScriptTypes[] = {"__int64", "U32", "U16", "U8", "int"};
const char* CTypes[] = {"I64", "uint32_t", "uint16_t", "uint8_t", "uint32_t"};

// Writes one random program as script and C. Generate appends to globals_ and helpers_ without
// clearing them, so an object serves for one program only.
class ProgramGen {
 public:
  ProgramGen(U64 seed, int id) : rng_(seed), id_(id) {}

  // Emits globals, then helpers, then t(), the entry point. The program starts with its globals
  // unwritten, so a match relies on the script zeroing them as C does for statics.
  void Generate(std::string* script, std::string* c) {
    std::string s, cc;
    int nGlobals = 2 + int(R(4));
    for (int i = 0; i < nGlobals; ++i) {
      VAR v;
      v.Name = "G" + std::to_string(i);
      v.Type = int(R(5));
      v.Global = true;
      globals_.push_back(v);
    }
    int nArrays = int(R(3));
    for (int i = 0; i < nArrays; ++i) {
      VAR v;
      v.Name = "A" + std::to_string(i);
      v.Type = R(2) ? 0 : int(R(5));
      // The count must be a power of two, because indexes are brought into range by masking with
      // Count - 1.
      v.Count = R(2) ? 4 : 8;
      v.Global = true;
      globals_.push_back(v);
    }
    for (const VAR& v : globals_) {
      s += std::string(ScriptTypes[v.Type]) + " " + v.Name +
           (v.Count ? "[" + std::to_string(v.Count) + "]" : "") + ";\n";
      cc += "static " + std::string(CTypes[v.Type]) + " " + CName(v) +
            (v.Count ? "[" + std::to_string(v.Count) + "]" : "") + ";\n";
    }
    int nHelpers = int(R(4));
    for (int h = 0; h < nHelpers; ++h) {
      int nParams = int(R(4));
      std::string name = "h" + std::to_string(h);
      CODE head{"__int64 " + name + "(", "static I64 " + Prefix() + name + "("};
      // Parameters go into locals_ before the body is built, so the body can read and write them
      // like its other locals.
      locals_.clear();
      for (int p = 0; p < nParams; ++p) {
        VAR v;
        v.Name = "p" + std::to_string(p);
        locals_.push_back(v);
        head.S += std::string(p ? ", " : "") + "__int64 " + v.Name;
        head.C += std::string(p ? ", " : "") + "I64 " + v.Name;
      }
      // An empty parameter list is written as () or (void) in the script, so both spellings get
      // parsed; C always gets void.
      if (!nParams) head.S += R(2) ? "void" : "";
      if (!nParams) head.C += "void";
      head.S += ")\n";
      head.C += ")\n";
      CODE body = FunctionBody(false);
      s += head.S + body.S;
      cc += head.C + body.C;
      // Registered only after its body exists, so a helper can call just the helpers before it.
      // That rules out recursion, and with it calls that never end.
      helpers_.push_back(nParams);
    }
    locals_.clear();
    CODE body = FunctionBody(true);
    s += "__int64 t()\n" + body.S;
    cc += "static I64 " + Prefix() + "t(void)\n" + body.C;
    *script = s;
    *c = cc;
  }

 private:
  // n must not be 0, since it is a divisor; callers check for empty lists first. Plain modulo on
  // the engine output also keeps the draws the same with any standard library, which a
  // distribution class would not promise.
  U64 R(U64 n) { return rng_() % n; }
  // Keeps the globals and functions of all programs apart in the single C file: G0 of program 12
  // becomes p12_G0. Locals need no prefix.
  std::string Prefix() const { return "p" + std::to_string(id_) + "_"; }
  std::string CName(const VAR& v) const { return v.Global ? Prefix() + v.Name : v.Name; }

  CODE Literal() {
    U64 v;
    switch (R(4)) {
      case 0:
        v = R(4);
        break;
      case 1:
        v = R(100);
        break;
      case 2:
        // Full 64-bit values and single bits reach the sign bit and the wraparound cases that
        // small numbers miss.
        v = R(2) ? rng_() : (U64(1) << R(64));
        break;
      default:
        v = R(1u << 20);
        break;
    }
    char s[40], c[48];
    if (R(3) == 0)
      snprintf(s, sizeof(s), R(2) ? "0x%llx" : "0x%llX", static_cast<unsigned long long>(v));
    else
      snprintf(s, sizeof(s), "%llu", static_cast<unsigned long long>(v));
    // C gets the bits as unsigned hex and then a cast, so values above the signed range wrap:
    // 18446744073709551615 in the script is -1 in C.
    snprintf(c, sizeof(c), "((I64)0x%llxULL)", static_cast<unsigned long long>(v));
    return {s, c};
  }

  CODE Lit(U64 v) { return {std::to_string(v), "((I64)" + std::to_string(v) + "ULL)"}; }

  // The pointers lead into globals_ and locals_ and hold only until one of these grows.
  // Expressions declare nothing, so they stay valid while one is being built.
  std::vector<const VAR*> Readable(bool scalarsOnly, bool arraysOnly) {
    std::vector<const VAR*> out;
    for (const std::vector<VAR>* list : {&globals_, &locals_})
      for (const VAR& v : *list) {
        if (scalarsOnly && v.Count) continue;
        if (arraysOnly && !v.Count) continue;
        if (v.Counter && !inLoop_) continue;
        out.push_back(&v);
      }
    return out;
  }

  // op indexes the ops table below, and SafeRight, the switch and the compound assignment table
  // all use these positions; reordering the table breaks them.
  CODE Binary(int op, const CODE& l, const CODE& r) {
    static const char* ops[] = {">=", "<=", "&&", "||", "==", "!=", "<<", ">>", "*",
                                "/",  "+",  "-",  ">",  "<",  "&",  "|",  "^"};
    std::string o = ops[op];
    CODE out;
    out.S = "(" + l.S + " " + o + " " + r.S + ")";
    switch (op) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 12:
      case 13:
        // Comparisons and logical operators yield a 32-bit int in C. The cast widens the result,
        // so that an enclosing shift or ~ works on 64 bits as in the script.
        out.C = "((I64)((" + l.C + ") " + o + " (" + r.C + ")))";
        break;
      case 6:
        // Shifting through U64 keeps a left shift of a negative value defined in C. Right shifts
        // take the default branch and stay signed, so they copy the sign bit.
        out.C = "((I64)((U64)(" + l.C + ") << (" + r.C + ")))";
        break;
      default:
        out.C = "((" + l.C + ") " + o + " (" + r.C + "))";
        break;
    }
    return out;
  }

  // The right operand made safe for the operator: shift counts 0..63, divisors never 0 or -1.
  CODE SafeRight(int op, const CODE& r) {
    if (op == 6 || op == 7) return Binary(14, r, Lit(63));
    if (op != 9) return r;
    // Gives small divisors of both signs. (r & 255) | 3 lies in 3..255 and ends in binary 11, so
    // subtracting 129 gives -126..126. Results 0 and -1 would need 129 or 128, which end in 01 and
    // 00. For r = 0 the divisor is -126.
    if (R(2)) return Binary(11, Binary(15, Binary(14, r, Lit(255)), Lit(3)), Lit(129));
    // Gives large positive divisors: clearing the sign bit and setting bit 0 leaves an odd number
    // of at least 1, so r = -1 becomes the largest signed value.
    return Binary(15, Binary(14, r, {"0x7FFFFFFFFFFFFFFF", "((I64)0x7FFFFFFFFFFFFFFFULL)"}), Lit(1));
  }

  CODE Expr(int depth) {
    if (depth <= 0 || R(3) == 0) return Primary(depth);
    int op = int(R(17));
    // The operands are built in separate statements because the order of argument evaluation is
    // unspecified in C++; the draws, and so the program, would otherwise depend on the compiler.
    CODE l = Expr(depth - 1);
    CODE r = SafeRight(op, Expr(depth - 1));
    return Binary(op, l, r);
  }

  // Draws again when the chosen kind is not possible here, such as an array read without arrays.
  // Literals are always possible, so the loop ends.
  CODE Primary(int depth) {
    for (;;) {
      switch (R(7)) {
        case 0:
        case 1:
          return Literal();
        case 2:
        case 3: {
          auto vars = Readable(true, false);
          if (vars.empty()) continue;
          const VAR* v = vars[R(vars.size())];
          return {v->Name, "((I64)" + CName(*v) + ")"};
        }
        case 4: {
          auto arrays = Readable(false, true);
          if (arrays.empty()) continue;
          const VAR* a = arrays[R(arrays.size())];
          // With a count of 8 an index of -1 becomes 7, so each access stays inside the array. An
          // index can itself read an array even at depth 0; such nesting ends by chance, not by
          // the depth limit.
          CODE index = Binary(14, Expr(depth - 1), Lit(U64(a->Count - 1)));
          return {a->Name + "[" + index.S + "]", "((I64)" + CName(*a) + "[" + index.C + "])"};
        }
        case 5: {
          // Also keeps R from being called with 0 when no helper exists yet.
          if (helperLimit_ == 0 || depth <= 0) continue;
          int h = int(R(U64(helperLimit_)));
          CODE call{"h" + std::to_string(h) + "(", Prefix() + "h" + std::to_string(h) + "("};
          for (int p = 0; p < helpers_[h]; ++p) {
            CODE a = Expr(depth - 1);
            call.S += (p ? ", " : "") + a.S;
            call.C += (p ? ", " : "") + a.C;
          }
          call.S += ")";
          call.C += ")";
          return call;
        }
        default: {
          static const char* ops[] = {"++", "--", "!", "~", "-", "+"};
          int op = int(R(6));
          CODE x = depth > 0 ? Expr(depth - 1) : Literal();
          // The operand is always in parentheses, so two minus signs in a row cannot merge into a
          // decrement.
          CODE out{std::string(ops[op]) + "(" + x.S + ")", ""};
          switch (op) {
            case 0:
              // The operand is a value here, not a variable to change: ++(l0) with l0 = 5 is
              // expected to give 6 and leave l0 at 5.
              out.C = "((" + x.C + ") + 1)";
              break;
            case 1:
              out.C = "((" + x.C + ") - 1)";
              break;
            case 2:
              out.C = "((I64)!(" + x.C + "))";
              break;
            default:
              out.C = "(" + std::string(ops[op]) + "(" + x.C + "))";
              break;
          }
          return out;
        }
      }
    }
  }

  // A store of value into v (element index for arrays), converted as the variable's size requires.
  CODE Store(const VAR& v, const CODE& index, const CODE& value) {
    std::string target = index.S.empty() ? v.Name : v.Name + "[" + index.S + "]";
    std::string ctarget = index.C.empty() ? CName(v) : CName(v) + "[" + index.C + "]";
    // The cast cuts the value to the variable's size: 70000 stored in a U16 reads back as 4464.
    return {target + " = " + value.S + ";\n", ctarget + " = (" + CTypes[v.Type] + ")(" + value.C + ");\n"};
  }

  // Counters are left out so that a loop body cannot change its own end condition. Globals are
  // offered only in t(), which keeps helper calls free of side effects.
  std::vector<const VAR*> Writable() {
    std::vector<const VAR*> out;
    if (allowGlobalWrites_)
      for (const VAR& v : globals_) out.push_back(&v);
    for (const VAR& v : locals_)
      if (!v.Counter) out.push_back(&v);
    return out;
  }

  CODE Statement(int depth, int indent) {
    std::string pad(size_t(indent) * 2, ' ');
    CODE out;
    // At depth 0 only assignments remain, which ends the nesting of blocks.
    U64 kind = depth > 0 ? R(10) : R(4);
    if (kind <= 3) {
      auto vars = Writable();
      if (vars.empty()) return {"", ""};
      const VAR& v = *vars[R(vars.size())];
      if (v.Count) {
        CODE index = Binary(14, Expr(2), Lit(U64(v.Count - 1)));
        out = Store(v, index, Expr(3));
      } else if (kind == 3) {
        // Positions in Binary's operator table, in the same order as texts.
        static const int compound[] = {10, 11, 8, 9, 14, 15, 16, 6, 7};
        static const char* texts[] = {"+=", "-=", "*=", "/=", "&=", "|=", "^=", "<<=", ">>="};
        int k = int(R(9));
        CODE r = SafeRight(compound[k], Expr(2));
        CODE cur{v.Name, "((I64)" + CName(v) + ")"};
        // C spells the compound assignment out, so the operation runs on 64 bits and only the
        // store narrows: a U8 holding 200 with += 100 becomes 300, then 44.
        CODE combined = Binary(compound[k], cur, r);
        out.S = v.Name + " " + texts[k] + " " + r.S + ";\n";
        out.C = CName(v) + " = (" + CTypes[v.Type] + ")(" + combined.C + ");\n";
      } else {
        out = Store(v, {}, Expr(3));
      }
      out.S = pad + out.S;
      out.C = pad + out.C;
      return out;
    }
    if (kind <= 5) {
      CODE cond = Expr(2);
      CODE a = Block(depth - 1, indent);
      out.S = pad + "if (" + cond.S + ")\n" + a.S;
      out.C = pad + "if (" + cond.C + ")\n" + a.C;
      if (R(2)) {
        CODE b = Block(depth - 1, indent);
        out.S += pad + "else\n" + b.S;
        out.C += pad + "else\n" + b.C;
      }
      return out;
    }
    if (kind == 6) {
      CODE cond = Expr(2);
      CODE value = Expr(2);
      out.S = pad + "if (" + cond.S + ") { return " + value.S + "; }\n";
      out.C = pad + "if (" + cond.C + ") { return " + value.C + "; }\n";
      return out;
    }
    if (kind == 7 && helperLimit_ > 0) {
      CODE call = Primary(2);
      // Only helper calls start with h; variables start with other letters. Any other expression
      // is dropped and a loop is made instead.
      if (call.S[0] == 'h') {
        out.S = pad + call.S + ";\n";
        out.C = pad + call.C + ";\n";
        return out;
      }
    }
    // A bounded loop over a fresh counter.
    VAR* counter = nullptr;
    // Names in busyCounters_ belong to enclosing loops. Statements start at depth 2 and each block
    // lowers it, so loops nest at most two deep and the two counters suffice.
    for (VAR& v : locals_)
      if (v.Counter && !v.Name.empty() && busyCounters_.find(v.Name) == std::string::npos) {
        counter = &v;
        break;
      }
    if (!counter) return {"", ""};
    std::string c = counter->Name;
    busyCounters_ += c + ",";
    // A limit of 0 makes the while form run no times and the do form once.
    U64 n = R(4);
    bool wasInLoop = inLoop_;
    inLoop_ = true;
    CODE body = Block(depth - 1, indent + 1);
    inLoop_ = wasInLoop;
    std::string step = pad + "  " + c + " = (" + c + " + 1);\n";
    std::string cstep = pad + "  " + c + " = (" + c + " + ((I64)1ULL));\n";
    std::string limit = std::to_string(n);
    if (R(2)) {
      out.S = pad + c + " = 0;\n" + pad + "while ((" + c + " < " + limit + "))\n" + pad + "{\n" + body.S +
              step + pad + "}\n";
      out.C = pad + c + " = 0;\n" + pad + "while ((" + c + " < " + limit + "))\n" + pad + "{\n" + body.C +
              cstep + pad + "}\n";
    } else {
      out.S = pad + c + " = 0;\n" + pad + "do\n" + pad + "{\n" + body.S + step + pad + "} while ((" + c +
              " < " + limit + "));\n";
      out.C = pad + c + " = 0;\n" + pad + "do\n" + pad + "{\n" + body.C + cstep + pad + "} while ((" + c +
              " < " + limit + "));\n";
    }
    // Loops close in reverse order of opening, so this counter is the last entry: "c0,c1," becomes
    // "c0,".
    busyCounters_.erase(busyCounters_.size() - c.size() - 1);
    return out;
  }

  CODE Block(int depth, int indent) {
    std::string pad(size_t(indent) * 2, ' ');
    CODE out{pad + "{\n", pad + "{\n"};
    int n = 1 + int(R(3));
    for (int i = 0; i < n; ++i) {
      CODE s = Statement(depth, indent + 1);
      out.S += s.S;
      out.C += s.C;
    }
    out.S += pad + "}\n";
    out.C += pad + "}\n";
    return out;
  }

  CODE FunctionBody(bool main) {
    allowGlobalWrites_ = main;
    // Counts only the helpers finished so far, as the one being built is not yet in the list.
    helperLimit_ = int(helpers_.size());
    CODE out{"{\n", "{\n"};
    int nLocals = 1 + int(R(3));
    std::vector<VAR> declared;
    for (int i = 0; i < nLocals; ++i) {
      VAR v;
      v.Name = "l" + std::to_string(i);
      v.Type = int(R(5));
      declared.push_back(v);
    }
    for (int i = 0; i < 2; ++i) {
      VAR v;
      v.Name = "c" + std::to_string(i);
      v.Counter = true;
      declared.push_back(v);
    }
    for (const VAR& v : declared) {
      out.S += "  " + std::string(ScriptTypes[v.Type]) + " " + v.Name + ";\n";
      out.C += "  " + std::string(CTypes[v.Type]) + " " + v.Name + ";\n";
    }
    // Locals start with whatever the heap held: give each a value before anything reads it.
    for (const VAR& v : declared) {
      CODE value = Literal();
      CODE st = Store(v, {}, value);
      out.S += "  " + st.S;
      out.C += "  " + st.C;
      // Added only once it has a value. The initial values are literals, so none of them reads a
      // local that is still unset.
      locals_.push_back(v);
    }
    int n = 2 + int(R(5));
    for (int i = 0; i < n; ++i) {
      CODE s = Statement(2, 1);
      out.S += s.S;
      out.C += s.C;
    }
    if (main) {
      out.S += "  __int64 rr;\n  rr = 0;\n";
      out.C += "  I64 rr;\n  rr = 0;\n";
      std::vector<CODE> parts;
      for (const std::vector<VAR>* list : {&globals_, &locals_})
        for (const VAR& v : *list) {
          if (v.Counter) continue;
          for (int k = 0; k < (v.Count ? v.Count : 1); ++k) {
            std::string idx = v.Count ? "[" + std::to_string(k) + "]" : "";
            parts.push_back({v.Name + idx, "((I64)" + CName(v) + idx + ")"});
          }
        }
      for (const CODE& p : parts) {
        // Folds the final state into one number, so a wrong store shows even if no later code
        // reads it. The multiplication makes order count: 2 then 3 gives 2000005, 3 then 2 gives
        // 3000011. An early return in t() skips this.
        out.S += "  rr = ((rr * 1000003) ^ " + p.S + ");\n";
        out.C += "  rr = ((rr * ((I64)1000003ULL)) ^ " + p.C + ");\n";
      }
      out.S += "  return rr;\n}\n";
      out.C += "  return rr;\n}\n";
    } else {
      CODE value = Expr(3);
      out.S += "  return " + value.S + ";\n}\n";
      out.C += "  return " + value.C + ";\n}\n";
    }
    return out;
  }

  std::mt19937_64 rng_;
  int id_;
  std::vector<VAR> globals_;
  std::vector<VAR> locals_;
  std::vector<int> helpers_;  // parameter count of each helper
  int helperLimit_ = 0;
  bool allowGlobalWrites_ = false;
  bool inLoop_ = false;
  std::string busyCounters_;
};

class ScriptDifferentialTest : public ScriptTest {};

TEST_F(ScriptDifferentialTest, ResultsEqualCompiledC) {
  QString gcc = QStandardPaths::findExecutable("gcc");
  if (gcc.isEmpty()) GTEST_SKIP() << "gcc not found";
  const int kPrograms = 3000;
  const U64 kSeed = 20261214;
  std::vector<std::string> scripts(kPrograms);
  std::string c =
      "#include <stdio.h>\n#include <stdint.h>\ntypedef long long I64;\ntypedef unsigned long long U64;\n";
  for (int i = 0; i < kPrograms; ++i) {
    std::string cprog;
    // Each program has its own seed, so program i stays the same when kPrograms changes.
    ProgramGen(kSeed + U64(i), i).Generate(&scripts[i], &cprog);
    c += cprog;
  }
  c += "int main(void)\n{\n";
  for (int i = 0; i < kPrograms; ++i) c += "  printf(\"%lld\\n\", p" + std::to_string(i) + "_t());\n";
  c += "  return 0;\n}\n";

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QString source = dir.filePath("programs.c"), exe = dir.filePath("programs");
  {
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.data(), qint64(c.size()));
  }
  QProcess cc;
  // Signed overflow must wrap as it does in the script, hence -fwrapv; -w silences warnings about
  // the generated code.
  cc.start(gcc, {"-O0", "-fwrapv", "-w", "-o", exe, source});
  ASSERT_TRUE(cc.waitForFinished(-1));
  ASSERT_EQ(0, cc.exitCode()) << cc.readAllStandardError().toStdString();
  QProcess run;
  run.start(exe, {});
  ASSERT_TRUE(run.waitForFinished(-1));
  ASSERT_EQ(0, run.exitCode());
  QList<QByteArray> expected = run.readAllStandardOutput().split('\n');
  // Line i belongs to program i. The newline after the last result adds an empty entry, so the
  // list is longer than kPrograms.
  ASSERT_GE(expected.size(), kPrograms);

  int mismatches = 0;
  for (int i = 0; i < kPrograms; ++i) {
    ASSERT_EQ(0, Load(scripts[i])) << Script_GetLastError().toStdString() << "\n" << scripts[i];
    I64 result = 0;
    ASSERT_EQ(0, Call("t", {}, &result)) << Script_GetLastError().toStdString() << "\n" << scripts[i];
    ASSERT_FALSE(Script_IsFailed()) << Script_GetLastError().toStdString() << "\n" << scripts[i];
    long long want = std::stoll(expected[i].toStdString());
    // The count goes up for each mismatch, but only the first three are printed with their script;
    // the check after the loop reports the total.
    if (result != want && mismatches++ < 3)
      ADD_FAILURE() << "program " << i << ": script " << result << ", C " << want << "\n" << scripts[i];
  }
  EXPECT_EQ(0, mismatches);
}

}  // namespace
