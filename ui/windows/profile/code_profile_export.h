// The code profile export's writers, free of widgets: which nodes a scope admits, the rows of a CSV export
// and their order, the CSV fields, the fixed-width text report, and the item-name lists that select
// functions by name. They read the tree and its filtered statistics as the caller built them. GUI thread.
#pragma once

#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "ui/windows/profile/code_profile_node.h"

enum CODE_PROFILE_EXPORT_FLAGS : U32 {
  EXPORT_FILE_PATHS = 1,
  EXPORT_AS_CSV = 2,
  EXPORT_CSV_FUNCS = 4,
  EXPORT_CSV_LINES = 8,
  EXPORT_CSV_INSTS = 16,
  EXPORT_SELECTED_FUNCS = 0x20,
  EXPORT_WHOLE_APPLICATION = 0x40,
};

enum : int { CSV_FUNCS = 0, CSV_LINES = 1, CSV_INSTS = 2 };

struct CODE_PROFILE_EXPORT_JOB {
  CCodeProfileNode* Root = nullptr;
  U32 Options = 0;
  // Null: the whole application. Otherwise the check state (0, 1 partially, 2 checked) of a node.
  std::function<int(CCodeProfileNode&)> CheckState;
  // Called now and then with a progress value; may be null.
  std::function<void(int)> Progress;
  QString ProjectPath;
  QString ProgramPath;
  QString Date;  // the report's date text
};

class CCodeProfileDataModel;

// One instruction row of an export that walks the functions instead of building the complete tree: what
// the row reads of the instruction's node.
struct CODE_PROFILE_INST_ROW {
  U64 Start = 0;
  U64 Size = 0;
  CSrcLoc Loc;
};

struct CODE_PROFILE_REPORT_TOTALS {
  U32 InstCount = 0;
  U32 LineCount = 0;
  U64 CoveredInstCount = 0;
  U64 CoveredLineCount = 0;
  U64 RunCount = 0;
  U64 FetchCount = 0;
  U64 ExecCount = 0;
};

namespace CodeProfileExport {

bool IsAdmitted(CCodeProfileNode& node, const CODE_PROFILE_EXPORT_JOB& job);
// The admitted nodes of the kinds the options ask for, parents first, children in tree order.
QList<CCodeProfileNode*> CollectRows(const CODE_PROFILE_EXPORT_JOB& job);
void SortRows(QList<CCodeProfileNode*>& rows, U32 options);
QString CsvHeader(U32 options);
// The nine fields of a row, joined by "," and ended by "\n"; empty without a kind bit.
QString CsvRow(CCodeProfileNode& node, U32 options);
// Every byte handed to the device; false on a write error.
bool WriteCsv(QIODevice* out, const QList<CCodeProfileNode*>& rows, U32 options,
              const std::function<void(int)>& progress);

// ---- instruction rows without the complete tree ----
// Whether the instruction rows can be had without the complete tree: an instruction CSV of the whole
// application under filter sets without patterns. A pattern is matched against every node of the tree
// (instructions by their text), so filtered exports keep the tree.
bool CanCollectInstRows(U32 options, const QStringList& items, const CODE_PROFILE_FILTER_SET& load,
                        const CODE_PROFILE_FILTER_SET& coverage);
// The rows CollectRows gives for the instructions of the complete, sorted tree of the model's options, in
// the same order, from its outline (BuildOutline) with each function's lines and instructions walked in
// passing.
std::vector<CODE_PROFILE_INST_ROW> CollectInstRows(CCodeProfileDataModel& model, CCodeProfileNode& outline);
// SortRows for them: ascending addresses, of equal addresses the row met last.
void SortInstRows(std::vector<CODE_PROFILE_INST_ROW>& rows);
// The rows of CollectInstRows as SortInstRows leaves them, walked function by function in address order:
// the tree's order is only asked where two functions' rows share an address.
std::vector<CODE_PROFILE_INST_ROW> CollectSortedInstRows(CCodeProfileDataModel& model,
                                                         CCodeProfileNode& outline);
// The rows of CollectSortedInstRows collected function by function while they are written, where no two
// functions' address ranges meet (CollectSortedInstRowsInTurn). The functions are tasks in address order;
// the rows of a run of tasks may be collected on any thread that may ask the code queries, and are then
// adopted in task order, as More collects them on the calling thread.
class INST_ROW_FEED {
 public:
  struct STATE;
  INST_ROW_FEED(std::shared_ptr<STATE> state, std::vector<CODE_PROFILE_INST_ROW>& rows);
  ~INST_ROW_FEED();
  INST_ROW_FEED(const INST_ROW_FEED&) = delete;
  INST_ROW_FEED& operator=(const INST_ROW_FEED&) = delete;

  // Appends the rows of the next tasks to the rows; false once none are left.
  bool More();
  size_t TaskCount() const;
  // The first task whose rows are not in the rows yet.
  size_t NextTask() const;
  // The most rows a task can have (its bytes in aligned steps), to size runs of tasks.
  U64 MostRows(size_t task) const;
  // The rows of tasks [first, end) onto out, on any thread. false where a row's order needs what only the
  // calling thread may ask (the display names of a function's lines that share addresses): out is then
  // incomplete, and the run is to be collected again there with onCallingThread.
  bool Collect(size_t first, size_t end, std::vector<CODE_PROFILE_INST_ROW>& out, bool onCallingThread) const;
  // Rows of tasks [NextTask(), end) collected by Collect, appended to the rows.
  void Adopt(size_t end, const std::vector<CODE_PROFILE_INST_ROW>& collected);

 private:
  std::shared_ptr<STATE> state_;
  std::vector<CODE_PROFILE_INST_ROW>& rows_;
};

// rows gets room for every row and is filled as the answer's rows are collected. Null where the functions'
// ranges meet, with rows filled by CollectSortedInstRows. *expected: the rows to be expected, for a
// progress bar.
std::unique_ptr<INST_ROW_FEED> CollectSortedInstRowsInTurn(CCodeProfileDataModel& model,
                                                           CCodeProfileNode& outline,
                                                           std::vector<CODE_PROFILE_INST_ROW>& rows,
                                                           size_t* expected);
// WriteCsv for them, with the counts of the filtered record under the load set's excluded ids; the same
// bytes whichever threads make them. threads 0: everything in turn on the calling thread; 1: the rows'
// disassembly asked on the calling thread while a thread of its own formats the fields; 2 or more: a
// pool of that many threads decodes and formats batches of rows ahead while the calling thread writes,
// where the plug-in decodes concurrently and no disassembly script may answer (else as with 1); negative:
// a pool as large as the machine's cores allow. The device is written on the calling thread only.
// feed, where set, collects the rows while they are written: the pool collects runs of its tasks on its
// threads; without a pool every row is collected first.
bool WriteInstCsv(QIODevice* out, const std::vector<CODE_PROFILE_INST_ROW>& rows, U32 options,
                  const CODE_PROFILE_FILTER_SET& load, const std::function<void(int)>& progress,
                  int threads = -1, INST_ROW_FEED* feed = nullptr);

// ---- the report ----
int NameWidth(const CODE_PROFILE_EXPORT_JOB& job);
QString FormatCount(U64 value);
QString FormatPercent(U64 covered, U64 total);
QString TableRow(const QStringList& cells, int w1, int w2, int w3);
QString SeparatorLine(int w1, int w2, int w3);
QString CoverageDataRow(const QString& name, int w1, int w2, int w3, const CODE_PROFILE_REPORT_TOTALS& t);
QString ProfileDataRow(const QString& name, int w1, int w2, int w3, const CODE_PROFILE_REPORT_TOTALS& t);
bool WriteReport(QIODevice* out, const CODE_PROFILE_EXPORT_JOB& job);

// ---- item names ----
// Joined with ","; a ",", a blank or a backslash inside a name is preceded by a backslash.
QString JoinItemNames(const QStringList& names);
// The reverse: split at unescaped ","; unescaped blanks are removed; empty items are dropped.
QStringList SplitItemNames(const QString& text);
// Whether the name selects the node (display name, qualified-name tail after "::", or file name).
bool NameSelects(CCodeProfileNode& node, const QString& item);

// A path an export can write: not a folder, below folders that exist or can be created.
bool IsValidOutputPath(const QString& path);
// The output file's name with the extension of the format, cut only inside the file name.
QString ReplaceExtension(const QString& path, bool csv);

}  // namespace CodeProfileExport
