// The DLL's load and unload notification: whatever its reason, it succeeds
// and leaves the library's state alone.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <thread>

#include "host/memory_testing.h"
#include "jobs/job_registry.h"
#include "jobs/thread_records.h"
#include "kelvoran.h"
#include "library_loader.h"
#include "totals/report_functions.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

namespace {

constexpr uint32_t kJob = 0x5EED;

// Adds 5 to the total "Sales" of the job through RT, as a host would.
CallStatus AddToSales(uint32_t job) {
  char name[] = "Sales", operation[] = "sum", who[] = "Ann";
  ParamNode nodes[4] = {};
  nodes[0].value.text = name;
  nodes[1].value.text = operation;
  nodes[2].value.number = 5;
  nodes[3].value.text = who;
  for (int i = 0; i < 3; i++) nodes[i].next = &nodes[i + 1];
  ParamBlock block = {};
  block.parameters = &nodes[0];
  block.jobNumber = job;
  return kelvoran::RT(&block);
}

struct Notification {
  DWORD reason;
  LPVOID reserved;
  const char *when;
};

// The reserved argument is non-null for a DLL loaded with the process and
// for the detach at process exit.
const Notification kNotifications[] = {
    {DLL_PROCESS_ATTACH, nullptr, "loaded by LoadLibrary"},
    {DLL_PROCESS_ATTACH, reinterpret_cast<LPVOID>(1), "loaded at start"},
    {DLL_THREAD_ATTACH, nullptr, "a thread starts"},
    {DLL_THREAD_DETACH, nullptr, "a thread ends"},
    {DLL_PROCESS_DETACH, nullptr, "unloaded by FreeLibrary"},
    {DLL_PROCESS_DETACH, reinterpret_cast<LPVOID>(1), "the process exits"},
    {0x7F, nullptr, "a reason that no system sends"},
};

TEST(DllMain, EveryNotificationSucceedsAndChangesNothing) {
  UFStartJob(kJob);
  ASSERT_EQ(AddToSales(kJob), KELVORAN_STATUS_SUCCESS);
  int64_t allocations = kelvoran::Hooks().allocations;
  int64_t live = kelvoran::Hooks().live;

  for (const Notification &notification : kNotifications) {
    SCOPED_TRACE(notification.when);
    EXPECT_EQ(DllMain(nullptr, notification.reason, notification.reserved),
              TRUE);
  }

  EXPECT_EQ(kelvoran::Hooks().allocations, allocations);
  EXPECT_EQ(kelvoran::Hooks().live, live);
  // The job is still open and still holds its one total.
  void *snapshot = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(UF5SaveState(kJob, &snapshot, &size), KELVORAN_STATE_SUCCESS);
  EXPECT_EQ(size,
            KELVORAN_SNAPSHOT_HEADER_SIZE + KELVORAN_SNAPSHOT_RECORD_SIZE);
  UFEndJob(kJob);
}

// A call that a thread makes after its DLL_THREAD_DETACH (another DLL's
// notification, delivered later) goes through the shared record: neither
// the record that the notification gave back, which the next thread takes,
// nor a new one, which no notification would give back.
TEST(DllMain, ACallAfterItsThreadsDetachTakesNoRecord) {
  using kelvoran::IsSharedRecord;
  using kelvoran::ThisThreadsRecord;
  ASSERT_EQ(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), TRUE);
  UFStartJob(kJob);
  const kelvoran::ThreadRecord *own = nullptr, *next = nullptr, *late = nullptr;
  CallStatus lateStatus = KELVORAN_STATUS_FAILED;
  std::thread ending([&] {
    AddToSales(kJob);
    own = ThisThreadsRecord();
    DllMain(nullptr, DLL_THREAD_DETACH, nullptr);
    std::thread starting([&] {
      kelvoran::FindJob(kJob);
      next = ThisThreadsRecord();
    });
    starting.join();
    lateStatus = AddToSales(kJob);
    late = ThisThreadsRecord();
  });
  ending.join();
  EXPECT_FALSE(IsSharedRecord(own));
  EXPECT_EQ(next, own);  // the record given back, taken again
  EXPECT_EQ(lateStatus, KELVORAN_STATUS_SUCCESS);
  EXPECT_TRUE(IsSharedRecord(late));
  UFEndJob(kJob);
  EXPECT_EQ(DllMain(nullptr, DLL_PROCESS_DETACH, nullptr), TRUE);
}

DWORD WINAPI DoNothing(LPVOID) { return 0; }

// The loader itself delivers the notifications here: loading, a thread
// that starts and ends while the DLL is loaded, and unloading.
TEST(DllMain, TheLoadedDllKeepsItsJobsAcrossThreadNotifications) {
  using namespace kelvoran::loader;
  std::string error;
  Library library = OpenLibrary(KELVORAN_DLL_PATH, &error);
  ASSERT_NE(library.handle, nullptr) << error;
  auto start = FindFunction<UFJobFunction>(library, "UFStartJob");
  auto end = FindFunction<UFJobFunction>(library, "UFEndJob");
  auto save = FindFunction<UF5SaveStateFunction>(library, "UF5SaveState");
  ASSERT_TRUE(start != nullptr && end != nullptr && save != nullptr);
  start(kJob);

  HANDLE thread = CreateThread(nullptr, 0, DoNothing, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);

  void *snapshot = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(save(kJob, &snapshot, &size), KELVORAN_STATE_SUCCESS);
  EXPECT_EQ(size, KELVORAN_SNAPSHOT_HEADER_SIZE);
  end(kJob);
  CloseLibrary(&library);
}

}  // namespace
