// Evaluation of expression trees: the identifier resolvers tried on every leaf, in a fixed order, and
// the choice among equally named symbols by the scope of a source location or of the selected frame.
#pragma once

#include <QList>
#include <QString>

#include "debuginfo/elfw.h"

class CExprOperand;

// Each fills the node's value and returns 0, or returns non-zero when the text is not its kind of name.
typedef int (*EXPR_RESOLVER)(CExprOperand& node, bool cpp, const CSrcLoc& context);
int Expr_ResolveNumber(CExprOperand& node, bool cpp, const CSrcLoc& context);
int Expr_ResolveLocal(CExprOperand& node, bool cpp, const CSrcLoc& context);
int Expr_ResolveGlobal(CExprOperand& node, bool cpp, const CSrcLoc& context);
int Expr_ResolveTypeName(CExprOperand& node, bool cpp, const CSrcLoc& context);
int Expr_ResolveMacro(CExprOperand& node, bool cpp, const CSrcLoc& context);
int Expr_ResolveSysVar(CExprOperand& node, bool cpp, const CSrcLoc& context);
int Expr_ResolveScriptConst(CExprOperand& node, bool cpp, const CSrcLoc& context);

enum : int { EXPR_RESOLVER_COUNT = 7 };
// The resolvers in the order they are tried.
const EXPR_RESOLVER* Expr_GetResolvers();

// A scope's name as candidates' enclosing scope names are compared with it: a compile unit's file name,
// else its qualified name.
QString Expr_GetScopeFunctionName(ELF_SYM_HANDLE scope);
// The innermost scope symbol owning code at a source location; 0 when none.
ELF_SYM_HANDLE Expr_GetScopeAtSrcLoc(const CSrcLoc& loc);
// Candidates by the distance of their enclosing scope from the scope (declared in it first), those
// outside it last, equal distances in the order found.
QList<ELF_SYM_HANDLE> Expr_OrderByScope(const QList<ELF_SYM_HANDLE>& candidates, ELF_SYM_HANDLE scope);
// The same for the scope of a source location, or with no context for the selected frame's PC.
QList<ELF_SYM_HANDLE> Expr_ChooseByScope(const QList<ELF_SYM_HANDLE>& candidates, const CSrcLoc& context);
