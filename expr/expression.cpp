#include "expr/expression.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <vector>

#include "debuginfo/dwarf_state.h"
#include "expr/expr_operand.h"
#include "expr/expr_token.h"
#include "foundation/conversions.h"

namespace {

// Deeper trees are refused at parse time: evaluation walks the tree recursively.
constexpr int kMaxTreeDepth = 256;

const QString kPostfixError = QStringLiteral("error converting expression to postfix notation");

std::atomic<U64> g_serial{1};

// Further owners of each shared result tree. GUI thread only, like the expressions themselves.
std::unordered_map<const CExprOperand*, int>& ShareCounts() {
  static std::unordered_map<const CExprOperand*, int> counts;
  return counts;
}

bool IsIdentifierChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_' ||
         u == u'~' || u == u' ';
}

bool IsWordChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_';
}

bool IsNumberRunChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || u == u'X' || u == u'x' || (u >= u'A' && u <= u'F') ||
         (u >= u'a' && u <= u'f') || u == u'.' || u == u',';
}

bool IsSuffixChar(QChar c) { return c == u'l' || c == u'L' || c == u'u' || c == u'U'; }

// The end (one past the closing ">") of a template argument list starting at the "<" at open, or -1.
// It continues the name only when it pairs up, holds nothing but type words, numbers, ",", "::", "*",
// "&" and array brackets, and is followed by nothing that would continue an operand: so vector<int> and
// RingBuffer<int, 8>::capacity are names while i<10, a<b>c and x<<1 are comparisons and shifts.
qsizetype TemplateArgsEnd(const QString& text, qsizetype open) {
  // Type texts are at most 511 characters; a longer run is no argument list and is not scanned, so
  // that many "<" stay cheap.
  const qsizetype n = std::min<qsizetype>(text.size(), open + 512);
  int depth = 0;
  bool content = false;
  for (qsizetype k = open; k < n; ++k) {
    const QChar c = text[k];
    if (c == u'<') {
      ++depth;
    } else if (c == u'>') {
      if (--depth > 0) continue;
      if (!content) return -1;
      qsizetype next = k + 1;
      while (next < text.size() && text[next] == u' ') ++next;
      if (next < text.size()) {
        const QChar f = text[next];
        if (IsWordChar(f) || f == u'(' || f == u'<' || f == u'>' || f == u'=' || f == u'~') return -1;
      }
      return k + 1;
    } else if (IsWordChar(c)) {
      content = true;
    } else if (c != u' ' && c != u',' && c != u':' && c != u'*' && c != u'&' && c != u'`' && c != u'[' &&
               c != u']') {
      return -1;  // (the type descriptor hands over its stars as "`")
    }
  }
  return -1;
}

// How an operator appears to the user: the internal tokens stand for what was typed.
QString DisplayText(const QString& token) {
  if (token == u"$") return QStringLiteral("cast");
  if (token == u"@") return QStringLiteral("&");
  if (token == u"`") return QStringLiteral("*");
  if (token == u"#") return QStringLiteral("+");
  if (token == u"'") return QStringLiteral("-");
  return token;
}

struct STACKED_OPERATOR {
  CExprToken token;
  int pos;
};

// Casts that follow each other directly, "(int)(long)(char)x", as the tokens arrive.
struct CAST_CHAIN {
  qsizetype Length = 0;
  qsizetype LastOpen = -1;   // the "(" of the chain's last cast
  qsizetype LastClose = -2;  // and its ")"
};

// Whether the token just appended completes a cast (its ")" and the token after it are in), and records
// it in the chain: 1 more when it starts right after the chain's last cast, else a new chain of 1.
bool ExtendsCastChain(const QStringList& tokens, CAST_CHAIN* chain) {
  const qsizetype close = tokens.size() - 2;
  if (close < 1 || tokens[close] != u")") return false;
  // A cast's type is a few words, counts and stars: the "(" is near, with no bracket in between.
  qsizetype open = close - 1;
  while (open > 0 && close - open < 16 && tokens[open] != u"(" && tokens[open] != u")") --open;
  if (tokens[open] != u"(" || !Expr_IsCastAt(tokens, static_cast<int>(open))) return false;
  chain->Length = open == chain->LastClose + 1 ? chain->Length + 1 : 1;
  chain->LastOpen = open;
  chain->LastClose = close;
  return true;
}

}  // namespace

// ---- construction, copies and the shared result tree ----

CExpression::CExpression() : m_Serial(g_serial.fetch_add(1)) {
  m_IsCpp = ELFW_GetSourceLanguage() == ELF_LANG_CPP ? 1 : 0;
}

CExpression::CExpression(const QString& text) : CExpression() { m_Status = Parse(text); }

namespace {
QByteArray& CurrentMemZone() {
  static QByteArray zone;
  return zone;
}
}  // namespace

CExprMemZoneScope::CExprMemZoneScope(const QString& zone) : m_previous(CurrentMemZone()) {
  CurrentMemZone() = zone.toUtf8();
}

CExprMemZoneScope::~CExprMemZoneScope() { CurrentMemZone() = m_previous; }

const char* CExprMemZoneScope::Current() {
  const QByteArray& zone = CurrentMemZone();
  return zone.isEmpty() ? nullptr : zone.constData();
}

CExpression::CExpression(const CExpression& other) { CopyFrom(other); }

CExpression& CExpression::operator=(const CExpression& other) {
  if (this == &other) return *this;
  ReleaseTree();
  CopyFrom(other);
  return *this;
}

CExpression::~CExpression() { ReleaseTree(); }

void CExpression::CopyFrom(const CExpression& other) {
  m_ReadRanges = other.m_ReadRanges;
  m_Extra = other.m_Extra;
  m_Tree = other.m_Tree;
  if (m_Tree) ++ShareCounts()[m_Tree];
  m_Tokens = other.m_Tokens;
  m_Postfix = other.m_Postfix;
  m_ErrorText = other.m_ErrorText;
  m_Text = other.m_Text;
  m_MemZone = other.m_MemZone;
  m_Context = other.m_Context;
  m_Serial = other.m_Serial;
  m_Status = other.m_Status;
  m_IsCpp = other.m_IsCpp;
  m_RegisterLocal = other.m_RegisterLocal;
  m_FixedLocation = other.m_FixedLocation;
  m_ErrorPos = other.m_ErrorPos;
}

void CExpression::ReleaseTree() {
  if (!m_Tree) return;
  auto& counts = ShareCounts();
  auto it = counts.find(m_Tree);
  if (it == counts.end() || it->second <= 0) {
    if (it != counts.end()) counts.erase(it);
    delete m_Tree;
  } else if (--it->second == 0) {
    counts.erase(it);
  }
  m_Tree = nullptr;
}

int CExpression::GetTreeShareCount(const CExprOperand* root) {
  auto it = ShareCounts().find(root);
  return it == ShareCounts().end() ? 0 : it->second;
}

int CExpression::EnsureResultTree() {
  if (m_Tree) return 0;
  const int rc = BuildTree(m_Postfix, &m_Tree);
  if (rc != 0) {
    m_Status = rc;
    if (m_ErrorText.isEmpty()) m_ErrorText = QStringLiteral("syntax error");
  }
  return rc;
}

int CExpression::Fail(const QString& message, int position) {
  m_ErrorText = message;
  m_ErrorPos = position;
  return EXPR_ERR_SYNTAX;
}

// ---- tokens ----

int CExpression::Tokenize(const QString& text, int& pos, QString& token) {
  token.clear();
  const qsizetype n = text.size();
  qsizetype p = pos < 0 ? 0 : pos;
  while (p < n && text[p] == u' ') ++p;
  pos = static_cast<int>(p);
  if (p >= n) return -1;
  const QChar c = text[p];

  if (c.isNumber()) {
    qsizetype e = p;
    while (e < n && IsNumberRunChar(text[e])) ++e;
    while (e < n && IsSuffixChar(text[e])) ++e;
    token = text.mid(p, e - p);
    pos = static_cast<int>(e);
    return Util_IsNumberText(token, true) ? 0 : -2;
  }

  // A file name in double quotes, for names the plain form cannot spell (a.b.c, my-file.c).
  if (c == u'"') {
    const qsizetype close = text.indexOf(u'"', p + 1);
    if (close < 0) return -2;
    token = text.mid(p, close - p + 1);
    pos = static_cast<int>(close + 1);
    return 0;
  }

  const bool tildeOperator = c == u'~' && p + 1 < n && (text[p + 1] == u' ' || text[p + 1].isDigit());
  if (IsIdentifierChar(c) && !tildeOperator) {
    qsizetype e = p;
    while (e < n) {
      if (IsIdentifierChar(text[e])) {
        ++e;
        continue;
      }
      if (text[e] == u'<' && e > p && IsWordChar(text[e - 1])) {
        const qsizetype end = TemplateArgsEnd(text, e);
        if (end > e) {
          e = end;
          continue;
        }
      }
      break;
    }
    token = text.mid(p, e - p).trimmed();
    pos = static_cast<int>(e);
    return 0;
  }

  if (p + 1 < n && Expr_IsOperatorText(text.mid(p, 2))) {
    token = text.mid(p, 2);
    pos = static_cast<int>(p + 2);
    return 0;
  }
  if (Expr_IsOperatorText(text.mid(p, 1))) {
    token = text.mid(p, 1);
    pos = static_cast<int>(p + 1);
    return 0;
  }
  return -2;
}

// ---- parsing ----

int CExpression::Parse(const QString& text) {
  Expr_InitOperatorTable();
  m_Text = text;
  m_ErrorText.clear();
  m_ErrorPos = -1;
  if (text.isEmpty()) return 0;

  QStringList tokens;
  QList<int> positions;
  int failure = -1;
  QString failureText;
  CAST_CHAIN castChain;
  for (int pos = 0;;) {
    int start = pos;
    while (start < text.size() && text[start] == u' ') ++start;
    QString token;
    const int rc = Tokenize(text, pos, token);
    if (rc == -1) break;
    if (rc != 0) {
      failure = start;
      if (text[start] == u'"')
        failureText = QStringLiteral("missing closing double quote");
      else if (text[start].isNumber())
        failureText = QStringLiteral("invalid number '%1'").arg(token);
      else
        failureText = QStringLiteral("unexpected character '%1'").arg(text[start]);
      break;
    }
    if (token.startsWith(u'"')) {
      const QString name = token.mid(1, token.size() - 2);
      int next = pos;
      while (next < text.size() && text[next] == u' ') ++next;
      const bool scoped = QStringView(text).mid(next).startsWith(QLatin1String("::"));
      if (name.isEmpty() || Expr_IsOperatorText(name) || !scoped) {
        failure = start;
        failureText = QStringLiteral("a file name in double quotes must be followed by ::");
        break;
      }
      token = name;
    }
    tokens << token;
    positions << start;
    if (ExtendsCastChain(tokens, &castChain) && castChain.Length >= kMaxTreeDepth) {
      // Each cast of a chain nests the tree one level deeper: the text cannot be parsed, and the rest of
      // a long chain is not worth cutting into tokens.
      failure = positions[castChain.LastOpen];
      failureText = QStringLiteral("expression nested too deeply");
      break;
    }
  }

  ResolveCasts(tokens, &positions);
  ResolveAmbiguousOperators(tokens);
  ResolveFileScopes(tokens, &positions);
  m_Tokens = tokens;
  // Tokens up to a failure are kept: the type descriptor reads the declarators of a type text that
  // way, and a caller may show what was understood.
  if (failure >= 0) return Fail(failureText, failure);

  QStringList postfix;
  QList<int> postfixPositions;
  int errorPos = -1;
  if (ToPostfix(tokens, postfix, &positions, &postfixPositions, &errorPos) != 0)
    return Fail(kPostfixError, errorPos);
  m_Postfix = postfix;

  QString message;
  if (CheckPostfix(postfix, postfixPositions, &message, &errorPos) != 0) return Fail(message, errorPos);
  return 0;
}

int CExpression::ResolveCasts(QStringList& tokens, QList<int>* positions) {
  // One pass into new lists: editing the middle of the old ones for each cast made a chain of casts
  // quadratic.
  QStringList out;
  QList<int> outPositions;
  out.reserve(tokens.size());
  if (positions) outPositions.reserve(positions->size());
  const auto positionAt = [positions](qsizetype i) {
    return positions && i < positions->size() ? positions->at(i) : 0;
  };
  for (qsizetype i = 0; i < tokens.size();) {
    // The ")" of a cast lies among the few tokens that Expr_IsCastAt joined.
    const qsizetype b =
        Expr_IsCastAt(tokens, static_cast<int>(i)) ? tokens.indexOf(QStringLiteral(")"), i) : -1;
    if (b < 0) {
      out << tokens[i];
      if (positions) outPositions << positionAt(i);
      ++i;
      continue;
    }
    QString type;
    for (qsizetype k = i + 1; k < b; ++k) type += tokens[k] + QLatin1Char(' ');
    out << type.trimmed() << QStringLiteral("$");
    if (positions) outPositions << (i + 1 < b ? positionAt(i + 1) : positionAt(i)) << positionAt(i);
    i = b + 1;
  }
  tokens = std::move(out);
  if (positions) *positions = std::move(outPositions);
  return 0;
}

int CExpression::ResolveAmbiguousOperators(QStringList& tokens) {
  for (int i = 0; i < tokens.size(); ++i) {
    if (i > 0) {
      const QString& prev = tokens[i - 1];
      if (prev == u")" || prev == u"]") continue;
      if (!Expr_IsOperatorText(prev)) continue;
    }
    QString& t = tokens[i];
    if (t == u"*")
      t = QStringLiteral("`");
    else if (t == u"&")
      t = QStringLiteral("@");
    else if (t == u"+")
      t = QStringLiteral("#");
    else if (t == u"-")
      t = QStringLiteral("'");
  }
  return 0;
}

int CExpression::ResolveFileScopes(QStringList& tokens, QList<int>* positions) {
  // Only a dot with a token on both sides and a scope operator after it joins; a trailing a.b has
  // nothing at i + 1.
  for (int i = 2; i - 1 < tokens.size(); ++i) {
    if (i + 1 >= tokens.size()) break;
    if (tokens[i - 1] != u"." || tokens[i + 1] != u"::") continue;
    tokens[i - 2] = tokens[i - 2] + tokens[i - 1] + tokens[i];
    tokens.removeAt(i);
    tokens.removeAt(i - 1);
    if (positions) {
      positions->removeAt(i);
      positions->removeAt(i - 1);
    }
  }
  return 0;
}

int CExpression::ToPostfix(const QStringList& tokens, QStringList& postfix, const QList<int>* positions,
                           QList<int>* postfixPositions, int* errorPos) {
  postfix.clear();
  if (postfixPositions) postfixPositions->clear();
  std::vector<STACKED_OPERATOR> stack;
  auto output = [&](const QString& text, int pos) {
    postfix << text;
    if (postfixPositions) postfixPositions->append(pos);
  };
  auto fail = [&](int pos) {
    if (errorPos) *errorPos = pos;
    return EXPR_ERR_SYNTAX;
  };
  auto isBracket = [](const QString& t) { return t == u"(" || t == u")" || t == u"[" || t == u"]"; };

  for (int i = 0; i < tokens.size(); ++i) {
    const QString& text = tokens[i];
    const int pos = positions && i < positions->size() ? positions->at(i) : i;
    const CExprToken cur(text);
    if (text == u"(") {
      stack.push_back({cur, pos});
    } else if (text == u")" || text == u"]") {
      const char16_t open = text == u")" ? u'(' : u'[';
      while (!stack.empty() && stack.back().token.Text != QChar(open)) {
        output(stack.back().token.Text, stack.back().pos);
        stack.pop_back();
      }
      if (stack.empty()) return fail(pos);
      const int openPos = stack.back().pos;
      stack.pop_back();
      if (open == u'[') output(QStringLiteral("[]"), openPos);
    } else if (cur.Id != OP_NONE) {
      while (!stack.empty() && !isBracket(stack.back().token.Text)) {
        const CExprToken& top = stack.back().token;
        if (top.Precedence < cur.Precedence || (top.Precedence == cur.Precedence && cur.LeftToRight == 1)) {
          output(top.Text, stack.back().pos);
          stack.pop_back();
        } else {
          break;
        }
      }
      stack.push_back({cur, pos});
    } else {
      output(text, pos);
    }
  }
  while (!stack.empty()) {
    const STACKED_OPERATOR& top = stack.back();
    // A "[" left over has no "]": as malformed as an unpaired parenthesis.
    if (top.token.Text == u"(" || top.token.Text == u")" || top.token.Text == u"[") return fail(top.pos);
    output(top.token.Text, top.pos);
    stack.pop_back();
  }
  return 0;
}

int CExpression::CheckPostfix(const QStringList& postfix, const QList<int>& positions, QString* message,
                              int* errorPos) {
  struct SUBTREE {
    int depth;
    int start;  // position of the subtree's first token in the text
    QString first;
  };
  std::vector<SUBTREE> stack;
  auto fail = [&](const QString& text, int pos) {
    if (message) *message = text;
    if (errorPos) *errorPos = pos;
    return EXPR_ERR_SYNTAX;
  };
  for (int i = 0; i < postfix.size(); ++i) {
    const QString& text = postfix[i];
    const int pos = i < positions.size() ? positions[i] : -1;
    const CExprToken t(text);
    if (t.Id == OP_NONE) {
      stack.push_back({1, pos, text});
      continue;
    }
    const size_t needed = t.TwoOperands ? 2 : 1;
    if (stack.size() < needed)
      return fail(QStringLiteral("missing operand of operator %1").arg(DisplayText(text)), pos);
    SUBTREE node = stack.back();
    stack.pop_back();
    if (needed == 2) {
      const SUBTREE left = stack.back();
      stack.pop_back();
      node.depth = std::max(node.depth, left.depth);
      if (left.start <= node.start) {
        node.start = left.start;
        node.first = left.first;
      }
    }
    ++node.depth;
    if (pos >= 0 && pos < node.start) {
      node.start = pos;
      node.first = DisplayText(text);
    }
    if (node.depth > kMaxTreeDepth) return fail(QStringLiteral("expression nested too deeply"), pos);
    stack.push_back(node);
  }
  if (stack.size() > 1) {
    const SUBTREE& extra = stack[1];
    return fail(QStringLiteral("missing operator before '%1'").arg(extra.first), extra.start);
  }
  return 0;
}

int CExpression::BuildTree(const QStringList& postfix, CExprOperand** root) {
  *root = nullptr;
  std::vector<CExprOperand*> stack;
  auto fail = [&]() {
    for (CExprOperand* node : stack) delete node;
    return EXPR_ERR_SYNTAX;
  };
  for (const QString& text : postfix) {
    const CExprToken t(text);
    if (t.Id == OP_NONE) {
      stack.push_back(new CExprOperand(text));
      continue;
    }
    const size_t needed = t.TwoOperands ? 2 : 1;
    if (stack.size() < needed) return fail();
    auto* node = new CExprOperand(text);
    if (needed == 2) {
      node->Right = stack.back();
      stack.pop_back();
    }
    node->Left = stack.back();
    stack.pop_back();
    stack.push_back(node);
  }
  if (stack.size() != 1) return fail();
  *root = stack.front();
  return 0;
}
