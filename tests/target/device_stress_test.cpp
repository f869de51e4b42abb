// Eight threads schedule 100,000 mixed jobs while the GUI thread drains the events: every job completes
// exactly once and every slot is empty again afterwards.
#include <atomic>
#include <random>
#include <thread>
#include <unordered_map>

#include "device_test_util.h"

namespace {

// Producer threads draw jobs from six kinds, tag each with their own number and keep the ids the
// scheduler hands back. The listener, run on the thread that drains events, raises an atomic
// counter per producer, and a producer reads its counter to see how far ahead it is. Once the
// total has arrived, the test joins the threads, drains again and takes the hooks away before it
// compares ids and looks at the job slots.
constexpr int Producers = 8;
constexpr int JobsPerProducer = 100000 / Producers;
constexpr int MaxOutstanding = 1000;  // per producer, so no ring runs full

// Sees every completion once: it is a listener and also the data cache that read completions go to.
class CountingListener : public CDeviceEventListener {
 public:
  std::vector<U64> ids;
  std::atomic<int> perProducer[Producers] = {};
  int badRecords = 0;
  void OnDeviceJobProcessed(DEVICE_JOB* job) override {
    ids.push_back(job->id);
    // Producer 3 sends 0xC0DE03: the low byte gives 3 and the rest must be 0xC0DE. The range test
    // below also guards the index into perProducer.
    const U64 producer = job->input3 & 0xFF;
    if ((job->input3 >> 8) != 0xC0DE || producer >= Producers || JobIsPending(job))
      ++badRecords;
    else
      perProducer[producer].fetch_add(1);
    if (job->type == JT_READ_MEM && (job->paramSize[0] != 33 || job->paramSize[1] != 33)) ++badRecords;
  }
};

// The hook lambda captures nothing, so it reaches the test's local listener through this pointer.
CountingListener* Counter = nullptr;

TEST(DeviceStress, EightThreadsOneHundredThousandMixedJobs) {
  TestApp();
  CDevice* device = CDevice::GetInstance();
  device->StartScheduler();
  DrainAll();
  CountingListener counter;
  Counter = &counter;
  static const DEVICE_SESSION_HOOKS hooks = [] {
    DEVICE_SESSION_HOOKS h = {};
    h.GetDataManagerListener = [] { return static_cast<CDeviceEventListener*>(Counter); };
    return h;
  }();
  Device_SetSessionHooks(&hooks);

  // Sized before the threads start, so each producer appends to its own element without a lock.
  std::vector<std::vector<U64>> scheduled(Producers);
  std::atomic<int> refusals{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < Producers; ++p) {
    threads.emplace_back([&, p] {
      std::mt19937 rng(1234 + p);
      int done = 0;
      while (done < JobsPerProducer) {
        // With 1000 scheduled and none completed the producer waits; one completion makes it 999
        // and it goes on.
        if (done - counter.perProducer[p].load() >= MaxOutstanding) {
          QThread::yieldCurrentThread();
          continue;
        }
        DEVICE_JOB job = {};
        U32 prio = 3;
        switch (rng() % 6) {
          case 0:
            job.type = JT_RESET_EXEC_STATE;
            prio = rng() % 3;
            break;
          case 1:
            job.type = JT_READ_MEM;
            CDevice::AllocJobParam(&job, 0, 32);
            CDevice::AllocJobParam(&job, 1, 32);
            job.input2 = 32;
            break;
          case 2:
            job.type = JT_WRITE_MEM;
            CDevice::AllocJobParam(&job, 0, 16);
            job.input2 = 16;
            prio = 0;
            break;
          case 3:
            job.type = JT_READ_REGS;
            CDevice::AllocJobParam(&job, 0, 8);
            CDevice::AllocJobParam(&job, 1, 16);
            CDevice::AllocJobParam(&job, 2, 2);
            job.input1 = 2;
            break;
          case 4:
            job.type = JT_READ_BYTE;
            break;
          default:
            job.type = JT_WRITE_BYTE;
            prio = 2;
            break;
        }
        job.input3 = (0xC0DEull << 8) | static_cast<U64>(p);
        U64 id = 0;
        if (device->ScheduleJob(&job, prio, &id) == 0) {
          scheduled[p].push_back(id);
          ++done;
        } else {
          refusals.fetch_add(1);
          QThread::yieldCurrentThread();
        }
      }
    });
  }
  const int total = Producers * JobsPerProducer;
  const bool allArrived = DrainUntil([&] { return static_cast<int>(counter.ids.size()) >= total; }, 600000);
  // A completion can be counted before its producer has stored the id, so the lists are complete
  // only after the join.
  for (std::thread& t : threads) t.join();
  // Gives a second completion of some job the chance to arrive before the exact count is checked.
  DrainAll();
  // Hooks and pointer are taken back before the first ASSERT, which could return and leave them
  // pointing at a dead local.
  Device_SetSessionHooks(nullptr);
  Counter = nullptr;
  ASSERT_TRUE(allArrived) << counter.ids.size();

  EXPECT_EQ(refusals.load(), 0);
  EXPECT_EQ(counter.badRecords, 0);
  ASSERT_EQ(counter.ids.size(), static_cast<size_t>(total));  // nothing completed twice
  std::unordered_map<U64, int> seen;
  for (U64 id : counter.ids) ++seen[id];
  for (const std::vector<U64>& list : scheduled) {
    for (U64 id : list) ASSERT_EQ(seen[id], 1) << id;  // nothing lost
  }
  // As many distinct ids as completions leaves no room for an id that no producer scheduled.
  EXPECT_EQ(seen.size(), static_cast<size_t>(total));
  // every slot is free again
  for (U32 ring = 0; ring <= DEVICE_JOB_RINGS; ++ring) {
    for (U32 i = 0; i < DEVICE_JOB_RING_SIZE; ++i)
      ASSERT_EQ(JobAtomicType(device->GetJobSlot(ring, i)), 0u) << ring << ":" << i;
  }
}

}  // namespace
