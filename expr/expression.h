// A C expression as users, breakpoint conditions and scripts type it: the text cut into tokens, casts,
// unary operators and file scopes resolved, converted to postfix order, and checked so that every
// malformed text is refused with a message and the position it was found at. Evaluation builds its
// tree from the postfix list (BuildTree) and shares it between copies. GUI thread only.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "debuginfo/elfw.h"
#include "expr/value_extra.h"
#include "foundation/types.h"

class CExprOperand;
class CSymbol;

// Result codes of parsing and evaluation.
enum : int {
  EXPR_ERR_UNSPECIFIED = -1,
  EXPR_ERR_SYNTAX = -2,
  EXPR_ERR_EVALUATION = -3,
  EXPR_ERR_READOUT = -4,
  EXPR_ERR_BUFFER_SIZE = -5,
  EXPR_ERR_UNKNOWN_OPERAND = -6,
};

// The memory zone of the probe that an evaluation's target reads go through; empty reads through the
// default view. A scope sets it for its lifetime and puts the previous one back. GUI thread only.
class CExprMemZoneScope {
 public:
  explicit CExprMemZoneScope(const QString& zone);
  ~CExprMemZoneScope();
  CExprMemZoneScope(const CExprMemZoneScope&) = delete;
  CExprMemZoneScope& operator=(const CExprMemZoneScope&) = delete;
  // The zone for the data manager's reads: null for the default view.
  static const char* Current();

 private:
  QByteArray m_previous;
};

class CExpression {
 public:
  CExpression();
  explicit CExpression(const QString& text);
  CExpression(const CExpression& other);
  CExpression& operator=(const CExpression& other);
  ~CExpression();

  // Parses the text into the token and postfix lists: 0, or EXPR_ERR_SYNTAX with the error text and
  // position set. An empty text gives 0 and empty lists.
  int Parse(const QString& text);

  // Reads the token at pos (a negative pos counts as 0) and moves pos past it: 0 with the token, -1 at
  // the end of the text, -2 when the text at pos begins no token.
  static int Tokenize(const QString& text, int& pos, QString& token);

  // The parsing stages, each on a token list. Positions, when given, run parallel to the tokens (the
  // character index each token came from) and are kept in step.
  static int ResolveCasts(QStringList& tokens, QList<int>* positions = nullptr);
  static int ResolveAmbiguousOperators(QStringList& tokens);
  static int ResolveFileScopes(QStringList& tokens, QList<int>* positions = nullptr);
  // 0, or -2 for brackets that do not pair up; errorPos then holds the position of the offending one.
  static int ToPostfix(const QStringList& tokens, QStringList& postfix, const QList<int>* positions = nullptr,
                       QList<int>* postfixPositions = nullptr, int* errorPos = nullptr);
  // Whether every operator of a postfix list finds its operands and exactly one value remains: 0, or -2
  // with a message and the position of the operator or operand at fault.
  static int CheckPostfix(const QStringList& postfix, const QList<int>& positions, QString* message,
                          int* errorPos);
  // The expression tree of a postfix list: 0 with the root, or -2 (nothing allocated).
  static int BuildTree(const QStringList& postfix, CExprOperand** root);

  // Builds the result tree from the postfix list unless there is one (the first step of evaluation):
  // 0, or -2 with the status and error text set.
  int EnsureResultTree();
  const CExprOperand* GetResultTree() const { return m_Tree; }

  // Evaluates the expression in the scope of a source location (no context: line 0, or a file number of
  // 0 or all ones): the number of value bytes of the result, or a negative result code with the status
  // and the error text set.
  int Evaluate(const CSrcLoc& context);
  // The root's value; with no tree a process-wide empty node, reset on every such call.
  CSymbol& GetResultSymbol();
  // Stores the code as the status and writes its text unless a text is already set.
  void SetErrorText(int code);
  static QString GetResultCodeText(int code);
  // Used by a nested evaluation that must not look for members of "this".
  void SetCpp(bool cpp) { m_IsCpp = cpp ? 1 : 0; }
  // Further owners of a result tree besides the first (0 when it is not shared).
  static int GetTreeShareCount(const CExprOperand* root);

  const QString& GetText() const { return m_Text; }
  const QStringList& GetTokens() const { return m_Tokens; }
  const QStringList& GetPostfix() const { return m_Postfix; }
  const QString& GetErrorText() const { return m_ErrorText; }
  // Character index in the text where the last parse failure was found, -1 when none.
  int GetErrorPosition() const { return m_ErrorPos; }
  int GetStatus() const { return m_Status; }
  U64 GetSerial() const { return m_Serial; }
  bool IsCpp() const { return m_IsCpp != 0; }
  bool HasRegisterLocal() const { return m_RegisterLocal != 0; }
  bool HasFixedLocation() const { return m_FixedLocation != 0; }
  const QList<EXPR_RANGE>& GetReadRanges() const { return m_ReadRanges; }
  const CSrcLoc& GetContext() const { return m_Context; }
  // The memory zone its reads go through (empty: the default view); evaluation hands it to them.
  void SetMemZone(const QString& zone) { m_MemZone = zone; }
  const QString& GetMemZone() const { return m_MemZone; }
  ExprValueExtra& MemoryImage() { return m_Extra; }

 private:
  void ReleaseTree();
  int EvaluateNode(CExprOperand* node);
  int EvaluateLeaf(CExprOperand* node);
  int EvaluateOperator(CExprOperand* node);
  void CopyFrom(const CExpression& other);
  int Fail(const QString& message, int position);

  QList<EXPR_RANGE> m_ReadRanges;
  ExprValueExtra m_Extra;
  CExprOperand* m_Tree = nullptr;
  QStringList m_Tokens;
  QStringList m_Postfix;
  QString m_ErrorText;
  QString m_Text;
  QString m_MemZone;
  CSrcLoc m_Context;
  U64 m_Serial = 0;
  int m_Status = 0;
  U8 m_IsCpp = 0;
  U8 m_RegisterLocal = 0;
  U8 m_FixedLocation = 1;
  int m_ErrorPos = -1;
};
