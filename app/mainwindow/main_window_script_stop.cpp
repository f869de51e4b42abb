#include "app/mainwindow/main_window_script_stop.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "script/script_host.h"
#include "ui/widgets/message_box.h"

namespace {

const QString kTitle = QStringLiteral("Project Script Running");

QPointer<CMessageBox> g_offer;
U64 g_nextOfferMs = MAIN_WINDOW_SCRIPT_STOP_OFFER_MS;
U64 g_runningMs = 0;
bool g_processing = false;

void CloseOffer() {
  if (!g_offer) return;
  CMessageBox* box = g_offer;
  g_offer = nullptr;
  box->disconnect();
  box->hide();
  box->deleteLater();
}

// Shown without a loop of its own: the script goes on running while the box waits for the user, who can
// reach nothing but the box (it is modal) until the script ends or is stopped.
void ShowOffer(U64 runningMs, const QString& function) {
  const QString text = QStringLiteral(
                           "The project script's function %1 has been running for %2 seconds.\n\n"
                           "Stop it? The script then stays stopped until the project is opened "
                           "again.")
                           .arg(function.isEmpty() ? QStringLiteral("(unnamed)") : function)
                           .arg(runningMs / 1000);
  CMessageBox* box = CMessageBox::Create(kTitle, text, 0, QStringLiteral("warning-48.png"),
                                         QDialogButtonBox::Yes | QDialogButtonBox::No);
  box->GetMessageLabel()->setTextFormat(Qt::PlainText);
  box->setObjectName(QStringLiteral("ScriptStopOffer"));
  box->GetButtonBox()->button(QDialogButtonBox::Yes)->setText(QStringLiteral("&Stop Script"));
  box->GetButtonBox()->button(QDialogButtonBox::No)->setText(QStringLiteral("&Keep Running"));
  box->setWindowModality(Qt::ApplicationModal);
  QObject::connect(box, &QDialog::finished, box, [box] {
    const bool stop = box->GetClickedButton() == QDialogButtonBox::Yes;
    CloseOffer();
    if (stop)
      Script_StopRunning();
    else
      g_nextOfferMs = g_runningMs + MAIN_WINDOW_SCRIPT_STOP_REOFFER_MS;
  });
  g_offer = box;
  box->show();
}

}  // namespace

void MainWindow_ScriptRunning(U64 runningMs, const QString& function) {
  // A script an event runs from here polls inside this call: it leaves the window to the outer one.
  if (g_processing) return;
  g_runningMs = runningMs;
  if (!g_offer && runningMs >= g_nextOfferMs && !CMessageBox::IsOpen() && !Script_IsAppClosing())
    ShowOffer(runningMs, function);
  g_processing = true;
  // Until the offer shows, what the user types waits for the script; with the offer up, only the box takes
  // it.
  QCoreApplication::processEvents(g_offer ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
  g_processing = false;
}

void MainWindow_ScriptEnded() {
  CloseOffer();
  g_nextOfferMs = MAIN_WINDOW_SCRIPT_STOP_OFFER_MS;
}
