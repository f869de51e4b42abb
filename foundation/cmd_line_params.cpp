/*
 * Turns an argument list into a CCmdLineParams record. App_ParseCommandLine hands the process
 * arguments to App_ParseArgumentList, which resets the record and looks up each argument that
 * starts with a dash in kOptions; the kind in the matching row decides what happens to the
 * argument after it. Options are applied from left to right, so a later one overwrites what an
 * earlier one stored. The process arguments come from QCoreApplication, whose object must exist
 * before they are asked for.
 */
#include "foundation/cmd_line_params.h"

#include <QCoreApplication>
#include <QDir>

#include "foundation/text_utils.h"

// Must stay ahead of the global record that copies it: objects of one translation unit are
// initialised in order of definition.
const CCmdLineParams CmdLineParamsDefault;
CCmdLineParams CmdLineParams = CmdLineParamsDefault;

namespace {

QString CleanPath(const QString& path) {
  if (path.isEmpty()) return path;
  return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

enum OPTION_KIND { OPT_TEXT, OPT_PATH, OPT_FLAG, OPT_SELECT, OPT_USB, OPT_IP, OPT_TALDRIN };

struct OPTION {
  const char* name;
  OPTION_KIND kind;
  // Null for the kinds whose switch case does not use it.
  QString CCmdLineParams::*field;
};

const OPTION kOptions[] = {
    {"device", OPT_TEXT, &CCmdLineParams::Device},
    {"select", OPT_SELECT, nullptr},
    {"usb", OPT_USB, nullptr},
    {"ip", OPT_IP, nullptr},
    {"if", OPT_TEXT, &CCmdLineParams::TargetIF},
    {"speed", OPT_TEXT, &CCmdLineParams::Speed},
    {"datafile", OPT_PATH, &CCmdLineParams::ProgramFile},
    {"programfile", OPT_PATH, &CCmdLineParams::ProgramFile},
    {"project", OPT_PATH, &CCmdLineParams::ProjectFile},
    {"taldrin", OPT_TALDRIN, nullptr},
    {"logfile", OPT_PATH, &CCmdLineParams::LogFile},
    {"loginterval", OPT_TEXT, &CCmdLineParams::LogInterval},
    {"logtimestamps", OPT_PATH, &CCmdLineParams::LogTimestampsFile},
    {"debug", OPT_FLAG, nullptr},
    {"quorixscriptfile", OPT_TEXT, &CCmdLineParams::ProbeScriptFile},
    {"jtagconfig", OPT_TEXT, &CCmdLineParams::JtagConfig},
};

}  // namespace

CCmdLineParams* App_ParseArgumentList(const QStringList& args, CCmdLineParams* out) {
  if (!out) return out;
  *out = CmdLineParamsDefault;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    // Values also end up here on their own turn, because the loop does not step over them after
    // their option.
    if (!arg.startsWith(QLatin1Char('-'))) continue;
    qsizetype dashes = 0;
    while (dashes < arg.size() && arg[dashes] == QLatin1Char('-')) ++dashes;
    const QString name = arg.mid(dashes);

    // An argument with a leading dash counts as the next option, so "-speed -usb" leaves Speed as
    // it was.
    const bool hasValue = i + 1 < args.size() && !args[i + 1].startsWith(QLatin1Char('-'));
    const QString value = hasValue ? Util_UnquoteString(args[i + 1]).trimmed() : QString();

    for (const OPTION& opt : kOptions) {
      if (name.compare(QLatin1String(opt.name), Qt::CaseInsensitive) != 0) continue;
      switch (opt.kind) {
        case OPT_TEXT:
          if (hasValue) out->*opt.field = value;
          break;
        case OPT_PATH:
          if (hasValue) out->*opt.field = CleanPath(value);
          break;
        case OPT_FLAG:
          out->Debug = true;
          break;
        case OPT_SELECT:
          if (hasValue) {
            // "usb=123" sets HostIF to "USB" and HostAddr to "123"; a plain "ip" sets the
            // interface alone.
            const QStringList parts = value.split(QLatin1Char('='));
            if (parts[0].compare(QLatin1String("USB"), Qt::CaseInsensitive) == 0)
              out->HostIF = QStringLiteral("USB");
            else if (parts[0].compare(QLatin1String("IP"), Qt::CaseInsensitive) == 0)
              out->HostIF = QStringLiteral("IP");
            if (parts.size() > 1) out->HostAddr = Util_UnquoteString(parts[1]).trimmed();
          }
          break;
        case OPT_USB:
        case OPT_IP:
          out->HostIF = opt.kind == OPT_USB ? QStringLiteral("USB") : QStringLiteral("IP");
          if (hasValue) out->HostAddr = value;
          break;
        // A preset of three fields: -device, -if and -speed override it only when they come later.
        case OPT_TALDRIN:
          out->Device = QStringLiteral("MK66FN2M0XXX18");
          out->TargetIF = QStringLiteral("SWD");
          out->Speed = QStringLiteral("2000");
          break;
      }
      break;
    }
  }
  return out;
}

CCmdLineParams* App_ParseCommandLine(CCmdLineParams* out) {
  return App_ParseArgumentList(QCoreApplication::arguments(), out);
}

QStringList App_GetArguments() {
  QStringList args = QCoreApplication::arguments();
  if (!args.isEmpty()) args.removeFirst();
  return args;
}
