// UF5SaveState: writes all totals of a job into a new snapshot buffer,
// which the job keeps until it ends.
#include "containers/bounded_text.h"
#include "host/memory.h"
#include "jobs/job_registry.h"
#include "kelvoran.h"
#include "snapshot/snapshot_layout.h"
#include "totals/total_record.h"

namespace kelvoran {

namespace {

void WriteHeader(unsigned char *snapshot, uint32_t totalSize,
                 uint32_t records) {
  StoreLittleEndian32(snapshot + KELVORAN_SNAPSHOT_TOTAL_SIZE_OFFSET,
                      totalSize);
  StoreLittleEndian32(snapshot + KELVORAN_SNAPSHOT_RECORD_COUNT_OFFSET,
                      records);
  StoreLittleEndian32(snapshot + KELVORAN_SNAPSHOT_RECORD_SIZE_OFFSET,
                      kRecordSize);
}

// The map keeps its keys NUL-padded through byte 255, so the name is copied
// whole; the who texts are padded here.
void WriteRecord(unsigned char *at, const char *key,
                 const TotalRecord *record) {
  std::memcpy(at + KELVORAN_RECORD_NAME_OFFSET, key, kTextFieldSize);
  StoreLittleEndianBinary64(at + KELVORAN_RECORD_SUM_OFFSET, record->sum);
  StoreLittleEndianBinary64(at + KELVORAN_RECORD_MIN_OFFSET, record->min);
  StoreLittleEndianBinary64(at + KELVORAN_RECORD_MAX_OFFSET, record->max);
  StoreLittleEndian32(at + KELVORAN_RECORD_COUNT_OFFSET, record->count);
  WritePaddedText(reinterpret_cast<char *>(at + KELVORAN_RECORD_MIN_WHO_OFFSET),
                  kTextFieldSize, record->minWho);
  WritePaddedText(reinterpret_cast<char *>(at + KELVORAN_RECORD_MAX_WHO_OFFSET),
                  kTextFieldSize, record->maxWho);
}

// Writes one entry's record at its place in the walk order.
void WriteAtPlace(void *records, uint32_t place, const char *key,
                  TotalRecord *record) {
  WriteRecord(
      static_cast<unsigned char *>(records) + size_t{place} * kRecordSize, key,
      record);
}

// One record per entry, in the map's walk order. The map hands the entries
// out in the order their nodes lie in memory, each with its place in the
// walk: following the chains instead would wait on memory at every node.
void WriteRecords(unsigned char *snapshot, const TotalMap &totals) {
  totals.VisitInMemoryOrder(WriteAtPlace, snapshot + kHeaderSize);
}

}  // namespace

}  // namespace kelvoran

using namespace kelvoran;

extern "C" KELVORAN_EXPORT int32_t KELVORAN_CALL
UF5SaveState(uint32_t jobNumber, void **snapshotOut, uint32_t *sizeOut) {
  JobEntry *entry = FindJob(jobNumber);
  if (entry == nullptr) return KELVORAN_STATE_FAILED;
  *snapshotOut = nullptr;
  *sizeOut = 0;
  if (entry->state == nullptr) return KELVORAN_STATE_FAILED;

  JobState *state = entry->state;
  uint32_t records = state->totals.entryCount();
  uint64_t size = SnapshotSize(records);
  if (size > UINT32_MAX || size > SIZE_MAX) return KELVORAN_STATE_FAILED;
  auto *snapshot = static_cast<unsigned char *>(Allocate(size_t(size)));
  if (snapshot == nullptr) return KELVORAN_STATE_FAILED;
  WriteHeader(snapshot, static_cast<uint32_t>(size), records);
  WriteRecords(snapshot, state->totals);

  // The job must own the buffer before the host may hold it: a snapshot
  // that the list cannot take is freed and the save fails.
  if (!state->snapshots.StoreAt(state->snapshots.size(), snapshot)) {
    Release(snapshot);
    return KELVORAN_STATE_FAILED;
  }
  *snapshotOut = snapshot;
  *sizeOut = static_cast<uint32_t>(size);
  return KELVORAN_STATE_SUCCESS;
}
