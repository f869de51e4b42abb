// The dialog gallery under Xvfb: the "Project Load Diagnostics" dialog with findings and their fix-ups,
// and the "System Variables" dialog, each opened over a main window, grabbed from the screen once drawn,
// checked not blank and read back from its widget tree, then closed by its own button. With
// --screenshots DIR the grabs are written there as PNG files. Exit code 0 when every check passes.
#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <cstdio>

#include "app/wiring.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "tests/ui_widgets/screen_grab.h"
#include "ui/dialogs/settings/sys_vars_editor.h"
#include "ui/dialogs/warnings_dialog.h"

namespace {

QString Finding(I32 id, const char* arg = nullptr) {
  char b[1024];
  return QString::fromUtf8(arg ? Msg_Format(id, b, sizeof b, arg) : Msg_Format(id, b, sizeof b));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString dir = ScreenshotDir(argc, argv);
  Msg_InitCatalogue();
  Wiring_InstallAll();
  SysVar_ResetToDefaults();
  SysVar_SetValue(SysVar_GetInfo(VAR_RESET_MODE), 2);

  QMainWindow window;
  ShowHostWindow(window, QStringLiteral("Dialog gallery"));

  const QStringList findings{
      Finding(136, "Project.SetDevice"), Finding(134), Finding(135),
      Finding(90, "STM32F407.svd"),      Finding(175), Finding(177, "\"GHS 2019.1.4\"")};
  int result = -1;
  U32 clicked = 0;
  GrabModal(
      QStringLiteral("project_load_diagnostics"), dir,
      [&] { result = WarningsDialog_ShowLoadDiagnostics(findings, &clicked); },
      [&](QDialog* dialog) {
        auto* d = qobject_cast<CWarningsDialog*>(dialog);
        Expect(d && d->windowTitle() == "Project Load Diagnostics", QStringLiteral("diagnostics: title"));
        if (!d) return;
        Expect(d->GetWarningsList()->count() == findings.size(),
               QStringLiteral("diagnostics: every finding"));
        Expect(d->GetSuggestionsList()->count() == 6, QStringLiteral("diagnostics: five remedies and hide"));
        Expect(d->GetButtonBox()->button(QDialogButtonBox::Ignore)->text() == " Continue ",
               QStringLiteral("diagnostics: Continue"));
        d->GetButtonBox()->button(QDialogButtonBox::Ignore)->click();
      });
  Expect(result == 1 && clicked == QDialogButtonBox::Ignore, QStringLiteral("diagnostics: continued"));

  GrabModal(
      QStringLiteral("system_variables"), dir,
      [&] {
        CSysVarsDialog dialog(&window);
        dialog.exec();
      },
      [&](QDialog* dialog) {
        auto* d = qobject_cast<CSysVarsDialog*>(dialog);
        Expect(d && d->windowTitle() == "System Variables", QStringLiteral("system variables: title"));
        if (!d) return;
        Expect(d->GetEditor()->rowCount() == 12, QStringLiteral("system variables: twelve rows"));
        Expect(d->GetButtonBox()->button(QDialogButtonBox::Save)->text() == "  Save to Project  ",
               QStringLiteral("system variables: Save to Project"));
        d->GetButtonBox()->button(QDialogButtonBox::Close)->click();
      });

  Wiring_RemoveAll();
  std::printf("%d failures\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
