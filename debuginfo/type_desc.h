// Descriptor of a C type given as text (a cast in a watch expression, a symbol's type text) or as a base
// type code: base type, size, signedness, array dimensions, storage class, qualifiers and declarators.
// Descriptors are plain values; a process-wide cache keeps them for as long as one program file is
// loaded. GUI thread only: the cache has no lock.
#pragma once

#include <QString>
#include <QStringList>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/elf.h"
#include "foundation/ctype_info.h"
#include "foundation/types.h"

class CTypeDesc {
 public:
  CTypeDesc();
  CTypeDesc(ELF_SYM_HANDLE context, const QString& text);
  CTypeDesc(ELF_SYM_HANDLE context, int baseType);
  CTypeDesc(const CTypeDesc&) = default;
  CTypeDesc(CTypeDesc&&) = default;
  CTypeDesc& operator=(const CTypeDesc&) = default;
  CTypeDesc& operator=(CTypeDesc&&) = default;
  ~CTypeDesc() = default;

  U32 GetDwarfTag() const;
  // The type one declarator level in; empty when there is none.
  void GetTargetType(CTypeDesc* out) const;
  bool IsScalar() const;
  bool IsPointer() const;
  bool IsSinglePointer() const;
  bool IsReference() const;
  bool IsArray() const;
  bool IsEnum() const;
  bool IsIntegerOrPointer() const;
  U64 ComputeSize() const;

  // Descriptor cached for a base type code (text null), or for the text whose hash is key; null when
  // none. Drops the whole cache first when the current program file changed.
  static const CTypeDesc* LookupCache(U64 key, const QString* text = nullptr);
  static QString NormalizeBaseTypeSpelling(const QString& text);
  static QString StripDeclarators(const QString& text);
  // 0, or -1 (info zeroed) for more than 10 dimensions.
  static int ParseArrayInfo(const QString& text, U32 context, U32 baseType, ELF_ARRAY_INFO* info);
  static void ParseDeclaration(CTypeDesc* d, const QString& text);
  static int ParseQualifiers(const QStringList& tokens, QStringList* qualifiers);
  static int ParseStorageClass(const QStringList& tokens, QString* storageClass);
  static U32 ParseBaseType(const QString& name);

  // Splits a declaration into the expression evaluator's tokens. The built-in splitter follows the
  // evaluator's token rules; the evaluator installs its own once it is there. Null restores the default.
  typedef QStringList (*TOKENIZER)(const QString& text);
  static void SetTokenizer(TOKENIZER tokenizer);
  static TOKENIZER GetTokenizer();
  static QStringList Tokenize(const QString& text);

  U32 BaseType = 0;
  U64 ByteSize = 0;
  I32 TypeAttribute = 0;
  U8 IsSigned = 0;
  U32 TypeContext = 0;
  ELF_ARRAY_INFO ArrayInfo = {};
  QString StorageClass;
  QStringList Qualifiers;
  QStringList Declarators;  // last declarator of the text first
  QString TypeName;
  QString BareTypeName;
  QString TypeText;

 private:
  QString Outermost() const { return Declarators.isEmpty() ? QString() : Declarators.last(); }
};
