// Value nodes of every global and local variable of the C, C++, -O2, big-endian and RISC-V fixtures
// against gdb's view of the same program file (expected/<fixture>.nodes.txt, written by
// make_expected.sh): for every node down to five levels, with arrays cut to 16 elements and one pointer
// followed per path, the name, the C expression, the type, the bit offset from the variable or pointer
// target, the bit-field width, the size and the number of children.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <map>
#include <optional>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/symbol_store.h"
#include "expr/symbol.h"
#include "expr_test_support.h"

namespace {

using exprtest::StoreTest;

constexpr int kMaxDepth = 5;
constexpr U32 kMaxElements = 16;
const QString kInherited = QStringLiteral("<inherited members>");

// Both sides' type texts in one spelling: the symbol store writes "class Rect" and "unsigned long"
// where gdb writes "corvane::geometry::Rect" and "long unsigned int"; qualifiers and the aggregate
// keywords say nothing about layout and are left out.
QString NormalizeType(QString t) {
  static const QRegularExpression words(
      QStringLiteral("\\b(const|volatile|static|struct|class|union|enum)\\b"));
  static const QRegularExpression scopes(QStringLiteral("\\b\\w+::"));
  static const QRegularExpression unsignedArgs(QStringLiteral("\\b(\\d+)u\\b"));
  t.remove(words);
  t.remove(scopes);
  t.replace(unsignedArgs, QStringLiteral("\\1"));
  t = t.simplified();
  for (int i = 0; i < 16; ++i) {
    const QString next = CTypeDesc::NormalizeBaseTypeSpelling(t);
    if (next == t) break;
    t = next;
  }
  t.replace(QStringLiteral("_Bool"), QStringLiteral("bool"));
  t.remove(u' ');
  return t;
}

struct Row {
  QString expression, name, type, offset, bitSize, size, children;
};
typedef std::map<QString, std::map<QString, Row>> Table;  // root -> path -> row

QString PathKey(const QString& part) {
  if (part.startsWith(kInherited + QLatin1Char(':')))
    return kInherited + QLatin1Char(':') + NormalizeType(part.mid(kInherited.size() + 1));
  return part;
}

bool LoadTable(const QString& path, Table* table) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.startsWith(u'#') || line.isEmpty()) continue;
    const QStringList f = line.split(u'\t');
    if (f.size() != 9) return false;
    QStringList parts = f[1] == u"." ? QStringList() : f[1].split(u'/');
    for (QString& p : parts) p = PathKey(p);
    (*table)[f[0]][parts.join(u'/')] = Row{f[2], f[3], NormalizeType(f[4]), f[5], f[6], f[7], f[8]};
  }
  return true;
}

// Bit offset from the variable or from the pointer target the node lies in; none for a node placed
// on its own (a static member).
std::optional<I64> AnchoredBits(const CSymbol& node) {
  I64 bytes = 0;
  for (const CSymbol* n = &node; n->GetParent(true) != nullptr; n = n->GetParent(true)) {
    const ELF_SYM_LOC& loc = n->GetLocation();
    if (loc.count == 0) return std::nullopt;
    const U32 kind = loc.pieces[0].kind;
    if (kind != ELF_LOC_PARENT_LOC_OFFSET && kind != ELF_LOC_PARENT_VALUE_OFFSET) return std::nullopt;
    bytes += loc.pieces[0].offset;
    if (kind == ELF_LOC_PARENT_VALUE_OFFSET) break;
  }
  return bytes * 8 + static_cast<I64>(node.GetBitSize() ? node.GetBitOffset() : 0);
}

bool IsAggregate(const CSymbol& n) {
  const I32 k = n.GetTypeKind();
  return k == CSYMBOL_KIND_STRUCT || k == CSYMBOL_KIND_UNION || k == CSYMBOL_KIND_CLASS;
}

// Children as a window lists them, without member functions (gdb lists those apart from the data).
int DataChildCount(CSymbol& n) {
  if (!IsAggregate(n)) return static_cast<int>(n.GetChildCount());
  int count = 0;
  for (U32 i = 0; i < n.GetChildCount(); ++i) {
    CSymbol& c = n.GetChild(i, true);
    if (c.IsValid() && c.GetKind() != CSYMBOL_KIND_FUNCTION) ++count;
  }
  return count;
}

class Walk {
 public:
  explicit Walk(std::map<QString, Row>* rows) : m_Rows(rows) {}

  void Node(CSymbol& n, const QString& path, int depth, int follow) {
    const std::optional<I64> bits = AnchoredBits(n);
    (*m_Rows)[path] = Row{n.GetExpression(),
                          n.GetName(),
                          NormalizeType(n.GetType().TypeText),
                          bits ? QString::number(*bits) : QStringLiteral("-"),
                          QString::number(n.GetBitSize()),
                          QString::number(n.GetSize()),
                          QString::number(DataChildCount(n))};
    if (depth >= kMaxDepth) return;
    const QString prefix = path.isEmpty() ? QString() : path + QLatin1Char('/');
    const I32 k = n.GetTypeKind();
    if (IsAggregate(n)) {
      for (U32 i = 0; i < n.GetChildCount(); ++i) {
        CSymbol& c = n.GetChild(i, true);
        if (!c.IsValid() || c.GetKind() == CSYMBOL_KIND_FUNCTION) continue;
        const QString key = c.GetName() == kInherited
                                ? kInherited + QLatin1Char(':') + NormalizeType(c.GetType().TypeText)
                                : c.GetName();
        Node(c, prefix + key, depth + 1, follow);
      }
    } else if (k == CSYMBOL_KIND_ARRAY) {
      for (U32 i = 0; i < n.GetMemberCount() && i < kMaxElements; ++i) {
        CSymbol& c = n.GetChild(i, true);
        if (c.IsValid()) Node(c, prefix + c.GetName(), depth + 1, follow);
      }
    } else if (k == CSYMBOL_KIND_POINTER || k == CSYMBOL_KIND_REFERENCE) {
      if (follow >= 1) return;
      CSymbol& c = n.GetChild(0, true);
      if (c.IsValid() && NormalizeType(c.GetType().TypeText) != u"void")
        Node(c, prefix + c.GetName(), depth + 1, 1);
    }
  }

 private:
  std::map<QString, Row>* m_Rows;
};

// gdb counts a bit field's position from the first bit in memory; a node keeps the start of the
// storage unit (a field-sized word) and the shift that brings the field down once the word is read in
// the target's byte order. The two agree on little-endian targets; on big-endian ones, this is gdb's
// position in the node's terms.
QString ShiftOfBitField(const Row& r) {
  bool ok = false;
  const I64 pos = r.offset.toLongLong(&ok);
  const I64 width = r.bitSize.toLongLong();
  const I64 unit = 8 * r.size.toLongLong();
  if (!ok || width == 0 || unit == 0) return r.offset;
  return QString::number(pos / unit * unit + (unit - pos % unit - width));
}

QString Describe(const Row& r) {
  return QStringLiteral("expr=%1 name=%2 type=%3 bits=%4 width=%5 size=%6 children=%7")
      .arg(r.expression, r.name, r.type, r.offset, r.bitSize, r.size, r.children);
}

// A function inlined everywhere: it has no code of its own, and its locals live in the inlined
// instances, which gdb lists under the functions they were inlined into.
bool IsInlinedOnly(ELF_SYM_HANDLE f) {
  Dwarf_Die die = nullptr;
  return ELF_GetHandleDie(f, nullptr, &die) && ELF_HasOwnAttr(die, DW_AT_inline) &&
         !ELF_HasOwnAttr(die, DW_AT_low_pc) && !ELF_HasOwnAttr(die, DW_AT_ranges);
}

class ValueNodesAgainstGdb : public StoreTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Our nodes of every global and of every local of every function, keyed like the table.
  Table BuildOurs() {
    Table ours;
    const QList<U64> globals = ELFW_State().GlobalVariableList;
    for (ELF_SYM_HANDLE h : globals) {
      if (ELFW_IsInFunctionScope(h)) continue;  // a static local: compared with its function's locals
      CSymbol root;
      root.SetFromSymbolHandle(h, ~0ull, 0, nullptr);
      const QString key = QStringLiteral("g:") + root.GetName();
      if (ours.count(key)) continue;
      Walk(&ours[key]).Node(root, QString(), 0, 0);
    }
    for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
      if (!f || ELF_IsElfSymbolHandle(f) || IsInlinedOnly(f)) continue;
      QList<U64> locals;
      ELFW_BuildLocalsList(locals, f);
      // Qualified as gdb names functions: namespaces and classes, not the file of a C function.
      QString function = ELFW_GetQualifiedSymbolName(f, true);
      const qsizetype scope = function.indexOf(QLatin1String("::"));
      if (scope > 0 && function.left(scope).contains(u'.')) function = function.mid(scope + 2);
      for (ELF_SYM_HANDLE h : locals) {
        if (!h) continue;
        CSymbol root;
        root.SetFromSymbolHandle(h, ~0ull, 0, nullptr);
        const QString key = QStringLiteral("l:%1:%2").arg(function, root.GetName());
        if (ours.count(key)) continue;
        Walk(&ours[key]).Node(root, QString(), 0, 0);
      }
    }
    return ours;
  }
};

TEST_P(ValueNodesAgainstGdb, AgreeNodeByNode) {
  const std::string fixture = GetParam();
  Table expected;
  ASSERT_TRUE(LoadTable(QString::fromStdString(exprtest::ExpectedPath(fixture + ".nodes.txt")), &expected));
  Open(fixture);
  const Table ours = BuildOurs();
  const bool bigEndian = ELFW_GetByteOrder() == 1;

  int compared = 0, failures = 0;
  for (const auto& [root, rows] : expected) {
    auto it = ours.find(root);
    if (it == ours.end()) {
      ADD_FAILURE() << fixture << ": no value node for " << root.toStdString();
      continue;
    }
    // gdb's table writes the variable's own expression as "@".
    const QString rootExpression =
        it->second.count(QString()) ? it->second.at(QString()).expression : QString();
    // A class's table pointer is listed, as gdb prints it; gdb's variable objects leave it out of the tree.
    const auto vptrChildren = [&](const QString& parent) {
      int n = 0;
      for (const auto& [p, r] : it->second) {
        const int slash = static_cast<int>(p.lastIndexOf(u'/'));
        if (r.name.startsWith(u"_vptr.") && (slash < 0 ? QString() : p.left(slash)) == parent) ++n;
      }
      return n;
    };
    for (const auto& [path, expectedRow] : rows) {
      Row want = expectedRow;
      want.expression.replace(u'@', rootExpression);
      if (bigEndian) want.offset = ShiftOfBitField(want);
      auto got = it->second.find(path);
      const std::string where = fixture + " " + root.toStdString() + " " + path.toStdString();
      if (got == it->second.end()) {
        if (++failures < 40) ADD_FAILURE() << where << ": missing; gdb: " << Describe(want).toStdString();
        continue;
      }
      const Row& have = got->second;
      const bool same = have.expression == want.expression && have.name == want.name &&
                        have.type == want.type && have.offset == want.offset &&
                        have.bitSize == want.bitSize &&
                        have.children.toInt() == want.children.toInt() + vptrChildren(path) &&
                        (have.size == want.size || want.size == u"0");
      if (!same && ++failures < 40)
        ADD_FAILURE() << where << "\n  ours: " << Describe(have).toStdString()
                      << "\n  gdb:  " << Describe(want).toStdString();
      ++compared;
    }
    for (const auto& [path, have] : it->second)
      if (!rows.count(path) && !path.contains(u"_vptr.") && ++failures < 40)
        ADD_FAILURE() << fixture << " " << root.toStdString() << " " << path.toStdString()
                      << ": not in gdb's tree: " << Describe(have).toStdString();
  }
  for (const auto& [root, rows] : ours)
    if (!expected.count(root) && ++failures < 40)
      ADD_FAILURE() << fixture << ": " << root.toStdString() << " is not a variable gdb knows";
  EXPECT_GT(compared, 200);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ValueNodesAgainstGdb,
                         ::testing::Values("cm4_o0", "cm4_o2", "cm4_cpp", "cr5_be", "rv32imac"));

}  // namespace
