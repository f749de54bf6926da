/*
 * A stand-in library for the host's failure paths, built once for each way
 * of failing: FAKE_REFUSES answers the handshake with -1, FAKE_LACKS_EXPORTS
 * leaves out two exports, FAKE_MALFORMED lists a definition text of the
 * wrong form. Built with none of them it offers two functions that return
 * whatever status they are asked for, so that the host's handling of every
 * status can be seen.
 */
#include <string.h>

#include "kelvoran.h"

/* Number Status (Number): returns its parameter as the CallStatus; on 0 the
   result is 42.5, on -1 the ErrorCode is 5. */
static CallStatus KELVORAN_CALL Status(ParamBlock *block) {
  ParamNode *node = block->parameters;
  CallStatus status = node != NULL ? (CallStatus)node->value.number : 6;
  if (status == KELVORAN_STATUS_SUCCESS) block->result.number = 42.5;
  if (status == KELVORAN_STATUS_FAILED) block->result.errorCode = 5;
  return status;
}

/* String Echo (String): its text back, as a bounded copy of 255 bytes. */
static CallStatus KELVORAN_CALL Echo(ParamBlock *block) {
  ParamNode *node = block->parameters;
  const char *text = node != NULL ? node->value.text : NULL;
  char *buffer = block->result.buffer;
  if (node == NULL) return KELVORAN_STATUS_MISSING_PARAMETER;
  memset(buffer, 0, KELVORAN_TEXT_LENGTH);
  if (text != NULL) strncpy(buffer, text, KELVORAN_TEXT_LENGTH);
  return KELVORAN_STATUS_SUCCESS;
}

static const FunctionDefinition kDefinitions[] = {
#if defined(FAKE_MALFORMED)
    {"Number Status (Number,String)", Status, 0, 1, 1},
#else
    {"Number Status (Number)", Status, 0, 1, 1},
#endif
    {"String Echo (String)", Echo, 0, 1, 1},
    {NULL, NULL, 0, 0, 0},
};
static const char *const kTemplates[] = {"Status (!)", "Echo (!)", NULL};
static const char *const kExamples[] = {"\tStatus (Number)", "\tEcho (String)",
                                        NULL};

static const TableHeader kDefinitionHeader = {sizeof(TableHeader),
                                              {.definitions = kDefinitions}};
static const TableHeader kTemplateHeader = {sizeof(TableHeader),
                                            {.texts = kTemplates}};
static const TableHeader kExampleHeader = {sizeof(TableHeader),
                                           {.texts = kExamples}};

uint16_t KELVORAN_CALL UFGetVersion(void) { return KELVORAN_INTERFACE_VERSION; }

int32_t KELVORAN_CALL UF5Initialize(uint32_t hostVersion) {
#if defined(FAKE_REFUSES)
  (void)hostVersion;
  return KELVORAN_INITIALIZE_REFUSED;
#else
  return hostVersion >= KELVORAN_INTERFACE_VERSION
             ? KELVORAN_INITIALIZE_ACCEPTED
             : KELVORAN_INITIALIZE_REFUSED;
#endif
}

int32_t KELVORAN_CALL UFTerminate(void) { return 0; }

const char *KELVORAN_CALL UFErrorRecovery(ParamBlock *block, uint32_t unused) {
  (void)unused;
  return block->result.errorCode == 5 ? "Fake Failure." : "Other Failure.";
}

const TableHeader *KELVORAN_CALL UF5GetFunctionDefStrings(void) {
  return &kDefinitionHeader;
}
const TableHeader *KELVORAN_CALL UFGetFunctionTemplates(void) {
  return &kTemplateHeader;
}
const TableHeader *KELVORAN_CALL UFGetFunctionExamples(void) {
  return &kExampleHeader;
}

void KELVORAN_CALL UFStartJob(uint32_t jobNumber) { (void)jobNumber; }

/* A snapshot of one record whose header is wrong in two ways at once: its
   total size is neither what its one record takes (808) nor within the 808
   bytes handed over. */
static unsigned char twoFaults[808] = {
    0x84, 0x03, 0, 0, /* total size 900 */
    1,    0,    0, 0, /* one record */
    0x1C, 0x03, 0, 0, /* record size 796 */
};

/* Every restore fails, and so does every save but those in job 3, which
   hand out twoFaults, and in job 4, which claim success with fewer bytes
   than a header. A save in job 1 clears the out locations, as for a job
   without state; in any other job it leaves them alone, as for a job that
   is not open. */
int32_t KELVORAN_CALL UF5SaveState(uint32_t jobNumber, void **snapshot,
                                   uint32_t *size) {
  if (jobNumber == 3 || jobNumber == 4) {
    *snapshot = twoFaults;
    *size =
        jobNumber == 3 ? sizeof twoFaults : KELVORAN_SNAPSHOT_HEADER_SIZE - 1;
    return KELVORAN_STATE_SUCCESS;
  }
  if (jobNumber != 1) return KELVORAN_STATE_FAILED;
  *snapshot = NULL;
  *size = 0;
  return KELVORAN_STATE_FAILED;
}

#if !defined(FAKE_LACKS_EXPORTS)
void KELVORAN_CALL UFEndJob(uint32_t jobNumber) { (void)jobNumber; }

int32_t KELVORAN_CALL UF5RestoreState(uint32_t jobNumber,
                                      const void *snapshot) {
  (void)jobNumber;
  (void)snapshot;
  return KELVORAN_STATE_FAILED;
}
#endif
