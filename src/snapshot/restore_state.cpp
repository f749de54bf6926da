// UF5RestoreState: merges the records of a snapshot into an open job, one
// record at a time. The snapshot is only read.
#include "containers/bounded_text.h"
#include "jobs/job_registry.h"
#include "kelvoran.h"
#include "snapshot/snapshot_layout.h"
#include "totals/total_record.h"

namespace kelvoran {

namespace {

// totalSize must be exactly 12 + recordCount * 796 (a product beyond 32
// bits never matches) and recordSize 796. The host vouches only for the
// totalSize bytes, so a totalSize too small to hold the header is refused
// before the rest of the header is read.
bool HeaderIsValid(const unsigned char *snapshot, uint32_t *records) {
  uint32_t totalSize =
      LoadLittleEndian32(snapshot + KELVORAN_SNAPSHOT_TOTAL_SIZE_OFFSET);
  if (totalSize < kHeaderSize) return false;
  *records =
      LoadLittleEndian32(snapshot + KELVORAN_SNAPSHOT_RECORD_COUNT_OFFSET);
  uint32_t recordSize =
      LoadLittleEndian32(snapshot + KELVORAN_SNAPSHOT_RECORD_SIZE_OFFSET);
  return recordSize == kRecordSize && totalSize == SnapshotSize(*records);
}

const char *TextField(const unsigned char *record, uint32_t offset) {
  return reinterpret_cast<const char *>(record + offset);
}

// How many records ahead the merge asks for the memory that its lookups
// will read: the totals of a job lie scattered, and the few records merged
// meanwhile give the memory time to arrive.
constexpr uint32_t kLookahead = 8;

const unsigned char *RecordAt(const unsigned char *snapshot, uint32_t i) {
  return snapshot + kHeaderSize + size_t{i} * kRecordSize;
}

// The key of the record's name, after asking the memory system for what
// its lookup will read. Reads the name before its byte 255 is checked, but
// only up to it.
MapKey MakeKeyAndPrefetchLookup(const TotalMap &totals,
                                const unsigned char *at) {
  MapKey key = MakeMapKey(TextField(at, KELVORAN_RECORD_NAME_OFFSET));
  totals.PrefetchLookup(key);
  return key;
}

// Creates or overwrites the total of the record whose name has `key`.
// False when its name has no NUL in byte 255, or when a new total cannot
// be allocated.
bool MergeRecord(TotalMap &totals, const unsigned char *at, const MapKey &key) {
  const char *name = TextField(at, KELVORAN_RECORD_NAME_OFFSET);
  if (name[kMaxTextLength] != '\0') return false;
  TotalRecord *record = FindOrMakeTotal(totals, key);
  if (record == nullptr) return false;
  LoadLittleEndianBinary64(at + KELVORAN_RECORD_SUM_OFFSET, &record->sum);
  LoadLittleEndianBinary64(at + KELVORAN_RECORD_MIN_OFFSET, &record->min);
  LoadLittleEndianBinary64(at + KELVORAN_RECORD_MAX_OFFSET, &record->max);
  record->count = LoadLittleEndian32(at + KELVORAN_RECORD_COUNT_OFFSET);
  StoreWhoTexts(record, TextField(at, KELVORAN_RECORD_MIN_WHO_OFFSET),
                TextField(at, KELVORAN_RECORD_MAX_WHO_OFFSET));
  return true;
}

}  // namespace

}  // namespace kelvoran

using namespace kelvoran;

extern "C" KELVORAN_EXPORT int32_t KELVORAN_CALL
UF5RestoreState(uint32_t jobNumber, const void *snapshot) {
  JobEntry *entry = FindJob(jobNumber);
  if (entry == nullptr || snapshot == nullptr) return KELVORAN_STATE_FAILED;
  const auto *bytes = static_cast<const unsigned char *>(snapshot);
  uint32_t records;
  if (!HeaderIsValid(bytes, &records)) return KELVORAN_STATE_FAILED;
  if (records == 0) return KELVORAN_STATE_SUCCESS;
  if (entry->state == nullptr) return KELVORAN_STATE_FAILED;

  // keys[i % kLookahead] holds record i's key, made kLookahead records
  // before record i is merged.
  TotalMap &totals = entry->state->totals;
  MapKey keys[kLookahead];
  for (uint32_t i = 0; i < records && i < kLookahead; i++)
    keys[i] = MakeKeyAndPrefetchLookup(totals, RecordAt(bytes, i));
  for (uint32_t i = 0; i < records; i++) {
    MapKey key = keys[i % kLookahead];
    if (records - i > kLookahead)
      keys[i % kLookahead] =
          MakeKeyAndPrefetchLookup(totals, RecordAt(bytes, i + kLookahead));
    if (!MergeRecord(totals, RecordAt(bytes, i), key))
      return KELVORAN_STATE_FAILED;
  }
  return KELVORAN_STATE_SUCCESS;
}
