// Device events: the notification kinds and their delivery to every listener in registration order on the
// GUI thread, texts that travel with their events, a full ring, and the routing and stale-completion rules
// of job completions.
#include <QtGlobal>
#include <thread>

#include "device_test_util.h"

namespace {

// Qt calls the handler on the thread that logs, so another thread can add a message while a test
// searches the list; both go through this mutex.
std::mutex MessagesMutex;
std::vector<std::string> Messages;

void CaptureQtMessages(QtMsgType, const QMessageLogContext&, const QString& text) {
  std::lock_guard<std::mutex> lock(MessagesMutex);
  Messages.push_back(text.toStdString());
}

bool HasMessage(const std::string& part) {
  std::lock_guard<std::mutex> lock(MessagesMutex);
  for (const std::string& m : Messages) {
    if (m.find(part) != std::string::npos) return true;
  }
  return false;
}

class DeviceEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    SessionHookFixture::Install();
    device = CDevice::GetInstance();
    device->StartScheduler();
    DrainAll();
    {
      std::lock_guard<std::mutex> lock(MessagesMutex);
      Messages.clear();
    }
    // Comes last, after the queue was drained and the list cleared, so what earlier tests left
    // behind is not taken for a message of this one.
    previousHandler = qInstallMessageHandler(CaptureQtMessages);
  }
  void TearDown() override {
    DrainAll();
    qInstallMessageHandler(previousHandler);
    SessionHookFixture::MainWindow() = nullptr;
    SessionHookFixture::DataManager() = nullptr;
    SessionHookFixture::StartupAddress() = 0x1234;
  }
  CDevice* device = nullptr;
  QtMessageHandler previousHandler = nullptr;
};

TEST_F(DeviceEvents, NotificationsReachEveryListenerInRegistrationOrderOnTheGuiThread) {
  std::vector<std::string> order;
  // A listener registers by being constructed, and the three write into one list with their tag in
  // front, which makes the order across listeners visible.
  RecordingListener l1("1", &order), l2("2", &order), l3("3", &order);
  for (RecordingListener* l : {&l1, &l2, &l3}) l->noteLogs = true;
  // The callbacks run on a thread other than the GUI thread, which is blocked in join meanwhile:
  // they have to queue the event and return, as one that waited for delivery would never end.
  std::thread producer([] {
    const TARGET_TO_GUI_CALLBACKS& cb = TargetToGUI_Callbacks;
    cb.EvalBPCondition(0x8000);
    cb.ConfigParamChanged(6, 4000);
    cb.StartSimpleInstTraceFailed(1, 2);
    cb.ConnectionLost();
    cb.AboutToDisconnect();
    cb.AboutToResume(GO_RUN_TO);
    cb.AboutToStep();
    cb.EndianessChanged(1, 0);
    cb.LogMsg("probe says hello", 0x1041);
    cb.SetStatusMsg("CPU halted");
    cb.SetProgressMsg("Reading memory");
    cb.StartProgress(0, 100);
    cb.SetProgressValue(50);
    cb.EndProgress();
    cb.SemihostingRequest(4, 0x20000000);
  });
  producer.join();
  const std::vector<std::string> kinds = {
      "EvalBPCondition 32768",
      "ConfigParamChanged 6,4000",
      "StartSimpleInstTraceFailed 1,2",
      "ConnectionLost",
      "AboutToDisconnect",
      "AboutToResume 1",
      "AboutToStep",
      "EndianessChanged 1,0",
      "Log probe says hello",
      "Status CPU halted",
      "ProgressMsg Reading memory",
      "StartProgress 0,100",
      "ProgressValue 50",
      "EndProgress",
      "Semihosting 4,536870912",
  };
  ASSERT_TRUE(DrainUntil([&] { return l3.calls.size() >= kinds.size(); }));
  std::vector<std::string> expected;
  // An event goes to the three listeners before the next one is taken: 1, 2, 3 for the first kind,
  // then 1, 2, 3 for the second, 45 entries in total.
  for (const std::string& k : kinds) {
    for (const char* tag : {"1", "2", "3"}) expected.push_back(std::string(tag) + ":" + k);
  }
  EXPECT_EQ(order, expected);
  EXPECT_EQ(l1.logs.at(0).second, 0x1041u);
  for (RecordingListener* l : {&l1, &l2, &l3}) EXPECT_FALSE(l->offGuiThread);
  EXPECT_EQ(TargetToGUI_Callbacks.reserved, nullptr);
}

TEST_F(DeviceEvents, AnnouncementsOnTheGuiThreadArriveBeforeTheCallReturns) {
  RecordingListener l;
  // Three of the announcements from the test above, but called on the GUI thread: nothing is
  // drained before the check, and the pending count of 0 shows that none is left in the queue.
  EXPECT_EQ(TargetToGUI_AboutToStep(), 0);
  EXPECT_EQ(TargetToGUI_AboutToDisconnect(), 0);
  EXPECT_EQ(TargetToGUI_AboutToResume(GO_USER), 0);
  EXPECT_EQ(l.calls, (std::vector<std::string>{"AboutToStep", "AboutToDisconnect", "AboutToResume 0"}));
  EXPECT_EQ(TargetToGUI_PendingCount(), 0u);
}

TEST_F(DeviceEvents, RegistrationOrderAfterUnlinkingAndListenersGoingAwayDuringDispatch) {
  std::vector<std::string> order;
  auto* first = new RecordingListener("1", &order);
  RecordingListener second("2", &order);
  delete first;                           // the head's listener goes
  RecordingListener fourth("4", &order);  // takes the free head place
  struct Killer : RecordingListener {
    using RecordingListener::RecordingListener;
    RecordingListener* victim = nullptr;
    // Deletes the listener registered behind it in the middle of a dispatch. The victim must not
    // hear even this event, and the dispatch must not touch it after it is gone. On the second
    // event the pointer is null and delete does nothing.
    void OnDeviceEndProgress() override {
      RecordingListener::OnDeviceEndProgress();
      delete victim;
      victim = nullptr;
    }
  } killer("K", &order);
  killer.victim = new RecordingListener("V", &order);
  TargetToGUI_EndProgress();
  TargetToGUI_EndProgress();
  // Three listeners times two events make six; the further drain would bring up a seventh entry if
  // the victim were still called.
  ASSERT_TRUE(DrainUntil([&] { return order.size() >= 6; }));
  DrainAll();
  EXPECT_EQ(order, (std::vector<std::string>{"4:EndProgress", "2:EndProgress", "K:EndProgress",
                                             "4:EndProgress", "2:EndProgress", "K:EndProgress"}));
}

TEST_F(DeviceEvents, TextsTravelWithTheirEvents) {
  RecordingListener l;
  const int count = 5000;  // far more texts than are drained at once
  // Each text is a temporary that is gone when the call returns, so the event has to carry a copy
  // of its own for the check below to hold.
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(TargetToGUI_SetStatusMsg(("status " + std::to_string(i)).c_str()), 0);
  const std::string longText(1500, 'x');
  TargetToGUI_SetProgressMsg(longText.c_str());
  ASSERT_TRUE(DrainUntil([&] { return l.calls.size() >= static_cast<size_t>(count + 1); }, 120000));
  for (int i = 0; i < count; ++i) ASSERT_EQ(l.calls[i], "Status status " + std::to_string(i));
  EXPECT_EQ(l.calls[count], "ProgressMsg " + std::string(DEVICE_EVENT_TEXT_MAX, 'x'));
}

TEST_F(DeviceEvents, FullRingDropsNotificationsButNeverACompletion) {
  RecordingListener l;
  // Nothing drains while the loop below runs, as this thread is the one that delivers; it ends at
  // the first refused notification.
  U32 pushed = 0;
  while (TargetToGUI_EndProgress() == 0) ++pushed;
  EXPECT_EQ(pushed + TargetToGUI_PendingCount() - pushed, TargetToGUI_PendingCount());
  // Notifications are refused at a limit of their own, which leaves places in the ring for
  // completions such as the one posted below.
  EXPECT_LE(pushed, DEVICE_EVENT_NOTIFY_LIMIT);
  EXPECT_TRUE(HasMessage("TargetToGUI event queue full. job not inserted"));
  device->PostJobEvent(JT_RESET_EXEC_STATE, JOB_STATUS_DONE, 0, 0, 0);  // still has room
  ASSERT_TRUE(DrainUntil([&] { return l.Has("ResetExecStateDone"); }, 120000));
}

TEST_F(DeviceEvents, CompletionRoutingAndStaleCompletions) {
  RecordingListener mainWindow("M"), dataManager("D"), window("W");
  SessionHookFixture::MainWindow() = &mainWindow;
  SessionHookFixture::DataManager() = &dataManager;
  // The halts below carry this value as their result; a halt whose result differs from the cached
  // PC counts as stale.
  const U64 pc = device->GetCachedPC();  // not connected: unknown, all ones
  ASSERT_EQ(pc, ~0ull);
  struct Case {
    const char* name;
    U32 type;
    U64 input1;
    I64 result;
    U64 result2;
    std::vector<std::string> toMain, toWindow;
  };
  // A reset that is delivered gives two calls, ResetDone and AfterResetDone, with the mode as
  // their number. Empty lists stand for completions that the listener in question must not hear.
  const std::vector<Case> cases = {
      {"reset with its second phase",
       JT_RESET,
       RM_RESET_HALT,
       -1,
       0,
       {"ResetDone 0", "AfterResetDone 0"},
       {"ResetDone 0", "AfterResetDone 0"}},
      {"reset for the main window",
       JT_RESET,
       RM_MAIN_WINDOW_ONLY,
       -1,
       0,
       {"ResetDone 3", "AfterResetDone 3"},
       {}},
      {"bare hardware reset", JT_RESET, RM_HARDWARE_ONLY, -1, 0, {}, {}},
      {"connect", JT_CONNECT, CM_ATTACH, 0, 0, {"ConnectDone 1"}, {"ConnectDone 1"}},
      {"Exec.Connect", JT_CONNECT, CM_SIMPLE, 0, 0, {}, {}},
      {"halt", JT_HALT, 0, static_cast<I64>(pc), HR_HALT, {"HaltDone 0"}, {"HaltDone 0"}},
      {"halt at another pc", JT_HALT, 0, 0x100, HR_HALT, {}, {}},
      {"halt by reset", JT_HALT, 0, static_cast<I64>(pc), HR_RESET, {}, {}},
      {"hidden breakpoint elsewhere",
       JT_HALT,
       0,
       static_cast<I64>(pc),
       HR_HIDDEN_BREAKPOINT,
       {"HaltDone 3"},
       {"HaltDone 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (RecordingListener* l : {&mainWindow, &dataManager, &window}) l->Clear();
    device->PostJobEvent(c.type, JOB_STATUS_DONE, c.input1, c.result, c.result2);
    DrainAll();
    EXPECT_EQ(mainWindow.calls, c.toMain);
    EXPECT_EQ(window.calls, c.toWindow);
  }
  EXPECT_TRUE(HasMessage("Skipping job event JT_HALT"));

  // a hidden-breakpoint halt at a start-up address goes to the main window only
  SessionHookFixture::StartupAddress() = pc;
  mainWindow.Clear();
  window.Clear();
  device->PostJobEvent(JT_HALT, JOB_STATUS_DONE, 0, static_cast<I64>(pc), HR_HIDDEN_BREAKPOINT);
  DrainAll();
  EXPECT_EQ(mainWindow.calls, std::vector<std::string>{"HaltDone 3"});
  EXPECT_TRUE(window.calls.empty());

  // two step completions back to back: the first is stale
  window.Clear();
  {
    ProbePause pause;  // keeps the worker from seeing the first before the second is queued
    // Both carry the cached PC, so the address is not what makes the first one stale; it is the
    // second step waiting behind it. One StepInstDone and one Stepped are left.
    device->PostJobEvent(JT_STEP_INST, JOB_STATUS_DONE, 0, static_cast<I64>(pc), 0);
    device->PostJobEvent(JT_STEP_INST, JOB_STATUS_DONE, 0, static_cast<I64>(pc), 0);
  }
  DrainAll();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"StepInstDone", "Stepped"}));
  EXPECT_TRUE(HasMessage("Skipping job event JT_STEP_INST")) << [] {
    std::string all;
    for (auto& m : Messages) all += m + "\n";
    return all;
  }();

  // register and memory reads reach the data cache only
  window.Clear();
  mainWindow.Clear();
  dataManager.Clear();
  // Without a connection both reads fail, and it is the failures that show the route.
  DEVICE_JOB read = MakeJob(JT_READ_MEM, {8, 8});
  read.input2 = 8;
  ASSERT_EQ(device->ScheduleJob(&read, 3), 0);
  DEVICE_JOB regs = MakeJob(JT_READ_REGS, {4, 8, 1});
  regs.input1 = 1;
  ASSERT_EQ(device->ScheduleJob(&regs, 3), 0);
  ASSERT_TRUE(DrainUntil([&] { return dataManager.calls.size() >= 2; }));
  // The wait ends with the cache's second call; draining the rest gives a wrongly routed one the
  // chance to show up before the lists are checked.
  DrainAll();
  EXPECT_EQ(dataManager.calls, (std::vector<std::string>{"ReadMemFailed", "ReadRegsFailed"}));
  EXPECT_TRUE(window.calls.empty());
  EXPECT_TRUE(mainWindow.calls.empty());
}

}  // namespace

namespace {

// Completions handed to a listener one by one, as the dispatch hands them.
DEVICE_JOB Done(U32 type, U64 input2 = 0) {
  DEVICE_JOB job;
  memset(&job, 0, sizeof job);
  job.type = type;
  job.status = JOB_STATUS_DONE;
  job.input1 = GO_USER;
  job.input2 = input2;
  return job;
}

}  // namespace

// The resume that answers a semihosting call is told apart only where the listener heard of no stop since
// its last resume: after a halt, step, reset or connect it is a resume like any other.
TEST_F(DeviceEvents, ASemihostingAnswersResumeIsToldApartOnlyWhereNoStopWasReported) {
  const U64 answer = DEVICE_CONTINUE_ANSWERS_SEMIHOSTING;
  const struct {
    const char* Name;
    std::vector<U32> Before;
    U64 Input2;
    const char* Heard;
  } cases[] = {
      {"first thing heard", {}, answer, "SemihostingResumeDone"},
      {"after a resume", {JT_CONTINUE}, answer, "SemihostingResumeDone"},
      {"after a halt", {JT_HALT}, answer, "ResumeDone"},
      {"after a step", {JT_STEP_OVER}, answer, "ResumeDone"},
      {"after a reset", {JT_RESET}, answer, "ResumeDone"},
      {"after a connect", {JT_CONNECT}, answer, "ResumeDone"},
      {"after a halt and its resume", {JT_HALT, JT_CONTINUE}, answer, "SemihostingResumeDone"},
      {"an ordinary resume", {}, 0, "ResumeDone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // What was last heard is kept per listener, so a fresh one in each case starts without a
    // history.
    RecordingListener listener;
    for (U32 type : c.Before) {
      DEVICE_JOB job = Done(type);
      listener.OnDeviceJobProcessed(&job);
    }
    // Drops the recorded calls but not the memory of a stop: otherwise the resume after a halt
    // would be told apart too.
    listener.Clear();
    DEVICE_JOB resume = Done(JT_CONTINUE, c.Input2);
    listener.OnDeviceJobProcessed(&resume);
    // The special call must be there in three of the cases and absent in the other five; the plain
    // one is expected in all eight.
    EXPECT_EQ(listener.Has("SemihostingResumeDone"), std::string(c.Heard) == "SemihostingResumeDone");
    EXPECT_TRUE(listener.Has("ResumeDone")) << "the default of the told-apart resume is any resume";
  }
}
