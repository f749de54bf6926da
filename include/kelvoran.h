/*
 * kelvoran.h: the host's view of the KELVORAN running-totals library.
 *
 * A report engine loads the library, resolves the eleven exports below by
 * name, learns the three report functions (RT, ResetTotal, RTWho) from the
 * registration tables and calls them through the entry points those tables
 * give, each time with a ParamBlock that it builds and owns.
 *
 * Every structure here is packed, its fields in the machine's own byte
 * order: little-endian on x86 and ARM, big-endian on s390x (a snapshot, the
 * one format that leaves the process, is little-endian on every machine).
 * Address fields are as wide as the platform's pointers: on a 32-bit
 * platform every offset is the one fixed by the calling contract; on a
 * 64-bit platform each address takes 8 bytes and what follows it moves
 * along. The static assertions at the end
 * lock every offset and size for both widths.
 *
 * The calling rules below say in what order a host calls the exports,
 * what every call relies on, what each tag on an export ([any time],
 * [open job], [after a failure]) allows, and which calls may run at the
 * same time on different threads.
 *
 * Exports and entry points use KELVORAN_CALL: __cdecl on 32-bit Windows.
 *
 * This header is plain C99 and compiles as C++ as well.
 */
#ifndef KELVORAN_H
#define KELVORAN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* KELVORAN_EXPORT marks the eleven exports. Hosts resolve them by name, so
   the attribute matters only while the library itself is built. */
#if defined(_WIN32)
#if defined(KELVORAN_BUILDING_LIBRARY)
#define KELVORAN_EXPORT __declspec(dllexport)
#else
#define KELVORAN_EXPORT
#endif
#elif defined(__GNUC__)
#define KELVORAN_EXPORT __attribute__((visibility("default")))
#else
#define KELVORAN_EXPORT
#endif

/* KELVORAN_CALL: the calling convention of the exports and of the entry
   points. 32-bit Windows has several, and these use the C one; elsewhere
   the platform has one and the macro is empty. */
#if defined(_WIN32) && !defined(_WIN64)
#define KELVORAN_CALL __cdecl
#else
#define KELVORAN_CALL
#endif

/* The interface version that UFGetVersion reports and UF5Initialize asks
   for at least. */
#define KELVORAN_INTERFACE_VERSION 0x0500u

/* ---- Calling rules ------------------------------------------------------

   The order of calls, from load to unload:
   1. Load the library and resolve the exports. Nothing needs initialising:
      every export works as soon as it is resolved.
   2. The handshake: UFGetVersion, then UF5Initialize with the host's
      KELVORAN_INTERFACE_VERSION. Neither keeps any state: the library works
      the same whether or not they are called and whatever the answer.
   3. Read the registration tables: UF5GetFunctionDefStrings gives each
      report function's definition text and entry point; the templates
      and examples are texts to show a report designer.
   4. For each report job: UFStartJob(n); then any number of calls of the
      entry points with blocks whose jobNumber is n, and of UF5SaveState(n)
      and UF5RestoreState(n); then UFEndJob(n). Several jobs may be open at
      once, and their calls interleaved.
   5. After an entry point returns KELVORAN_STATUS_FAILED, UFErrorRecovery
      with the same block, before the block's result area is used again,
      gives the failure's message.
   6. UFTerminate, then unload the library. UFTerminate ends no job: a job
      that the host did not end keeps its memory until the unload.

   What every call relies on:
   - Each block and node address is valid; a block's parameters are a list
     of nodes ended by a null next, in the order and with the types of the
     function's definition text. The list may be shorter than the
     definition: each function says what a missing parameter does.
   - Each String parameter's text is NUL-terminated and writable, or null
     (an absent text). RT and RTWho lower-case the text of their second
     parameter (the operation, the which-text) where it lies, changing only
     the letters A to Z, so that it keeps its length and its NUL; it must
     not be a string literal or any other read-only text.
   - What the library hands out (tables, messages, snapshots) is only read
     by the host, never written or freed.
   The library keeps no address from a block, a node or a text after a call
   returns: what it keeps, it copies.

   Each export below is tagged with when it may be called:
   [any time]   whatever jobs are open, before or after the handshake and
                UFTerminate, with any value of its arguments' types, from
                one thread while no other call runs; UFStartJob and
                UFEndJob alone may also run beside calls that name other
                jobs (Threads, below).
   [open job]   for a job between its UFStartJob and UFEndJob; with a job
                number that is not open it fails as it says, changing
                nothing.
   [after a failure]  with the block of a call that returned
                KELVORAN_STATUS_FAILED, before that block is used again.
   The entry points of the report functions are [open job]: with a job
   that is not open they fail with KELVORAN_ERROR_JOB_NOT_FOUND.

   Threads:
   - Calls that name different jobs may run at the same time on different
     threads, in any mix: the entry points of RT, RTWho and ResetTotal
     (the job of their block), UF5SaveState and UF5RestoreState, and
     UFStartJob and UFEndJob of other numbers.
   - Calls that name the same job must not overlap. A job may move from
     thread to thread between its calls (a pool), as long as the host
     orders them: each call ends before the next one naming the job
     begins, through the host's own synchronisation (a lock, a queue, a
     thread's join), which makes the first happen before the second.
   - UFGetVersion, UF5Initialize, the three table exports and UFTerminate
     are [any time] calls made from one thread while no other call runs.
     UFErrorRecovery may be called at any time, beside any call, with a
     block that the calling thread owns.
   - A thread may call in until it ends, its own exit hooks included
     (thread-local destructors, pthread key destructors, the DLL
     notifications of other libraries), before or after the library's
     own notice of the thread's end.
   - A snapshot that UF5SaveState hands out stays valid until its job
     ends, whatever other jobs do.
   - From one thread everything is as if no other existed. The library
     starts no thread. After a thread's first call it takes no lock of
     its own in the calls of RT, RTWho, ResetTotal, UF5SaveState and
     UF5RestoreState (the first call takes the thread a per-thread cache
     through the system's thread-local storage, and a new total is
     allocated with malloc, which may lock inside the C library). A start
     or an end waits for the starts and ends of other numbers, and, when
     it replaces the job index, for the lookups still inside the old one;
     a lookup made while an end rearranges the index is made again. */

/* ---- Results of the report functions ---------------------------------- */

/* CallStatus: what an entry point of RT, ResetTotal or RTWho returns. */
typedef int32_t CallStatus;
/* The result is in the result area (Number) or the host's buffer (String). */
#define KELVORAN_STATUS_SUCCESS ((CallStatus)0)
/* Failed: bytes 2 to 5 of the block hold an ErrorCode; UFErrorRecovery
   gives its message. */
#define KELVORAN_STATUS_FAILED ((CallStatus)-1)
/* A new total could not be allocated; nothing is stored in the block. */
#define KELVORAN_STATUS_OUT_OF_MEMORY ((CallStatus)1)
/* A required parameter is missing; nothing is stored in the block. */
#define KELVORAN_STATUS_MISSING_PARAMETER ((CallStatus)6)

/* ErrorCode: stored by a call that returned KELVORAN_STATUS_FAILED as an
   unsigned 32-bit integer in bytes 2 to 5 of the block (the result area's
   errorCode). UFErrorRecovery reads only its low 16 bits, which hold the
   whole code (every code is below 8): bytes 2 and 3 on a little-endian
   machine, 4 and 5 on a big-endian one. */
typedef uint32_t ErrorCode;
#define KELVORAN_ERROR_NONE ((ErrorCode)0)           /* "No Error." */
#define KELVORAN_ERROR_JOB_NOT_FOUND ((ErrorCode)1)  /* "Job Not Found." */
#define KELVORAN_ERROR_INVALID_JOB ((ErrorCode)2)    /* "Invalid Job." */
#define KELVORAN_ERROR_NAME_NOT_FOUND ((ErrorCode)3) /* "Name Not Found." */
#define KELVORAN_ERROR_INVALID_NAME ((ErrorCode)4)   /* "Invalid Name" */
#define KELVORAN_ERROR_DUPLICATE_NAME ((ErrorCode)5) /* "Duplicate Name." */
#define KELVORAN_ERROR_INVALID_OPERATION \
  ((ErrorCode)6) /* "Invalid Operation Code." */
#define KELVORAN_ERROR_ILLEGAL_OPERATION \
  ((ErrorCode)7) /* "Illegal Operation." */

/* Results of UF5Initialize. */
#define KELVORAN_INITIALIZE_ACCEPTED ((int32_t)0)
#define KELVORAN_INITIALIZE_REFUSED ((int32_t)-1)

/* Results of UF5SaveState and UF5RestoreState. */
#define KELVORAN_STATE_SUCCESS ((int32_t)0)
#define KELVORAN_STATE_FAILED ((int32_t)1)

/* The longest text the library keeps or returns, in characters. */
#define KELVORAN_TEXT_LENGTH 255u

/* The size of the buffer a host gives RTWho for its result: the
   KELVORAN_TEXT_LENGTH bytes that RTWho writes (the text, then NUL in every
   byte it leaves, so a text of 255 characters gets no NUL) and one byte
   more, which RTWho never writes. The host sets that last byte to NUL
   before the call; the result is then always a NUL-terminated text. */
#define KELVORAN_WHO_BUFFER_SIZE (KELVORAN_TEXT_LENGTH + 1u)

/* ---- Parameter blocks -------------------------------------------------- */

#pragma pack(push, 1)

/* One parameter of a call. The nodes form a list in the order of the
   function's definition text; the library reads each value with the type
   that the definition declares for its position. */
typedef union ParamValue {
  double number; /* a Number parameter */
  char *text;    /* a String parameter: NUL-terminated and writable, or null
                    for an absent text */
} ParamValue;

typedef struct ParamNode {
  uint8_t hostHead[2];    /* the host's; never read */
  struct ParamNode *next; /* the next parameter, or null after the last */
  uint8_t hostMiddle[6];  /* the host's; never read */
  ParamValue value;       /* the parameter's value */
  /* Every byte from here on is the host's. */
} ParamNode;

/* The result area of a block, 8 bytes. */
typedef union ParamResult {
  double number;       /* a Number result, written on KELVORAN_STATUS_SUCCESS */
  char *buffer;        /* a String function: on entry, the host's buffer of
                          KELVORAN_WHO_BUFFER_SIZE bytes, its last one NUL */
  ErrorCode errorCode; /* written over the first 4 bytes on
                          KELVORAN_STATUS_FAILED; the rest is unchanged */
  uint8_t bytes[8];
} ParamResult;

/* The block that the host builds for one call of a report function. */
typedef struct ParamBlock {
  uint8_t hostHead[2];    /* the host's; never read or written */
  ParamResult result;     /* see ParamResult */
  uint8_t hostMiddle[16]; /* the host's; never read or written */
  ParamNode *parameters;  /* the first parameter, or null for none */
  uint32_t jobNumber;     /* the job in which the call runs */
  /* Every byte from here on is the host's. */
} ParamBlock;

/* [open job] An entry point of a report function, from the definition
   table. Returns a CallStatus; what each function takes, by position:
   RT(name, operation, value, who), "Number RT (String, String, Number,
     String)": name, the total (made the first time a job names it; its
     first KELVORAN_TEXT_LENGTH bytes count; a blank one means every total
     of the job and needs an operation beginning with "reset"); operation,
     matched by prefix once lower-cased ("sum", "count", "min", "max",
     "average", "fetchsum" and the other fetching forms, "reset"); value
     and who, the number to take and the text that comes with it, taken
     only when both are present. The result is a Number.
   RTWho(name, which), "String RTWho (String, String)": name, the total;
     which, lower-cased, beginning with "min" or "max". The result is the
     who text of that value, written into the host's buffer (see
     KELVORAN_WHO_BUFFER_SIZE).
   ResetTotal(name), "Number ResetTotal (String)": name, the total to zero,
     or a blank name for every total of the job. The result is the Number
     0.
   Parameters 1 and 2 of RT and RTWho, and parameter 1 of ResetTotal, are
   required: without them the call returns
   KELVORAN_STATUS_MISSING_PARAMETER. An absent (null) name or who text
   counts as the empty text, except RTWho's name. */
typedef CallStatus(KELVORAN_CALL *FunctionEntryPoint)(ParamBlock *block);

/* ---- Registration tables ----------------------------------------------- */

/* One report function. The definition table ends with an all-zero entry. */
typedef struct FunctionDefinition {
  const char
      *definition; /* e.g. "Number RT (String, String, Number, String)" */
  FunctionEntryPoint entryPoint; /* the function; called with a ParamBlock */
  uint32_t hostField0;           /* the host's: 0 in every entry */
  uint16_t hostField1;           /* the host's: 1 in every entry */
  uint16_t hostField2;           /* the host's: 1 in every entry */
} FunctionDefinition;

/* What each table export returns: a constant header, the same address at
   every call. The host only reads it. */
typedef struct TableHeader {
  uint16_t size; /* the header's own size in bytes */
  union {
    const FunctionDefinition *definitions; /* UF5GetFunctionDefStrings */
    const char *const *texts; /* the templates or examples: ended by null */
  } table;
} TableHeader;

#pragma pack(pop)

/* ---- State snapshots --------------------------------------------------- */

/* A snapshot is a flat little-endian byte layout: a 12-byte header of
   totalSize, recordCount and recordSize (unsigned 32-bit each), then
   recordCount records of 796 bytes back to back, with no padding. */
#define KELVORAN_SNAPSHOT_HEADER_SIZE 12u
#define KELVORAN_SNAPSHOT_TOTAL_SIZE_OFFSET 0u
#define KELVORAN_SNAPSHOT_RECORD_COUNT_OFFSET 4u
#define KELVORAN_SNAPSHOT_RECORD_SIZE_OFFSET 8u
#define KELVORAN_SNAPSHOT_RECORD_SIZE 796u
/* Offsets inside one record. Texts are 256-byte fields of at most 255
   characters, NUL-padded; numbers are binary64, counts unsigned 32-bit. */
#define KELVORAN_RECORD_NAME_OFFSET 0u
#define KELVORAN_RECORD_SUM_OFFSET 256u
#define KELVORAN_RECORD_MIN_OFFSET 264u
#define KELVORAN_RECORD_MAX_OFFSET 272u
#define KELVORAN_RECORD_COUNT_OFFSET 280u
#define KELVORAN_RECORD_MIN_WHO_OFFSET 284u
#define KELVORAN_RECORD_MAX_WHO_OFFSET 540u
#define KELVORAN_RECORD_TEXT_FIELD_SIZE 256u
/* The widths of the other fields: a binary64, an unsigned 32-bit integer. */
#define KELVORAN_SNAPSHOT_NUMBER_SIZE 8u
#define KELVORAN_SNAPSHOT_INTEGER_SIZE 4u

/* ---- Exports ----------------------------------------------------------- */

/* [any time] The interface version the library implements:
   KELVORAN_INTERFACE_VERSION. Keeps no state. */
KELVORAN_EXPORT uint16_t KELVORAN_CALL UFGetVersion(void);

/* [any time] hostVersion: the interface version the host implements.
   Returns KELVORAN_INITIALIZE_ACCEPTED when it is KELVORAN_INTERFACE_VERSION
   or higher, KELVORAN_INITIALIZE_REFUSED otherwise. The answer is
   remembered nowhere: the library works the same whether or not this is
   called. */
KELVORAN_EXPORT int32_t KELVORAN_CALL UF5Initialize(uint32_t hostVersion);

/* [any time] Returns 0. Ends no job and frees nothing. */
KELVORAN_EXPORT int32_t KELVORAN_CALL UFTerminate(void);

/* [after a failure] block: the block of the call that returned
   KELVORAN_STATUS_FAILED; unused: not read. Returns the message of the
   code read from the low half of the 32-bit ErrorCode stored in bytes 2
   to 5 (on a little-endian machine bytes 2 and 3) as an unsigned 16-bit
   integer, a constant text that stays valid while the library is loaded. */
KELVORAN_EXPORT const char *KELVORAN_CALL UFErrorRecovery(ParamBlock *block,
                                                          uint32_t unused);

/* [any time] The registration tables, in the order ResetTotal, RT, RTWho.
   Constant data: the same address at every call; never written or freed.
   UF5GetFunctionDefStrings: FunctionDefinition entries, ended by an
     all-zero one. A definition text is the result type, a space, the
     function's name, a space, and the parameter types in parentheses,
     separated by a comma and a space: "Number ResetTotal (String)".
   UFGetFunctionTemplates: text addresses, ended by null. A template is
     the function's name, a space, and in parentheses an exclamation mark
     followed by one comma for each parameter after the first:
     "ResetTotal (!)", "RT (!,,,)", "RTWho (!,)".
   UFGetFunctionExamples: text addresses, ended by null. An example is a
     TAB (0x09), the function's name, a space, and the parameter types in
     parentheses as in the definition text, without the result type:
     "\tResetTotal (String)", "\tRT (String, String, Number, String)",
     "\tRTWho (String, String)". */
KELVORAN_EXPORT const TableHeader *KELVORAN_CALL UF5GetFunctionDefStrings(void);
KELVORAN_EXPORT const TableHeader *KELVORAN_CALL UFGetFunctionTemplates(void);
KELVORAN_EXPORT const TableHeader *KELVORAN_CALL UFGetFunctionExamples(void);

/* [any time] jobNumber: the job to open, any 32-bit value. Opens it with no
   totals; a number that is already open is left as it is. */
KELVORAN_EXPORT void KELVORAN_CALL UFStartJob(uint32_t jobNumber);

/* [any time] jobNumber: the job to end. Frees all it owns, its snapshots
   included; a number that is not open is ignored. */
KELVORAN_EXPORT void KELVORAN_CALL UFEndJob(uint32_t jobNumber);

/* [open job] jobNumber: the job whose totals are saved; snapshot and size:
   where the snapshot's address and its size in bytes are written. On
   KELVORAN_STATE_SUCCESS *snapshot and *size give the snapshot, which the
   job owns until it ends. On KELVORAN_STATE_FAILED they hold null and 0,
   except for a job that is not open, where they are left as the caller set
   them.
   Memory: every save makes a new snapshot of 12 + 796 bytes per total,
   and the job keeps each one, valid, until UFEndJob frees them all; a
   later save frees no earlier one, and the host must free none. So a job
   grows by every save: 20,000 saves of 100 totals keep 20,000 snapshots
   of 79,612 bytes in the job, 1.6 GB before the allocator's overhead. A
   host that checkpoints a long job saves only as often as it needs, and
   copies the snapshots that it wants to keep past the job's end. */
KELVORAN_EXPORT int32_t KELVORAN_CALL UF5SaveState(uint32_t jobNumber,
                                                   void **snapshot,
                                                   uint32_t *size);

/* [open job] jobNumber: the job to merge into; snapshot: the snapshot's
   bytes, only read. The memory at snapshot must hold at least the
   KELVORAN_SNAPSHOT_HEADER_SIZE (12) bytes of the header, and at least the
   totalSize bytes that the header's first field gives: the library reads
   the header first, then as far as totalSize says. Each total that a
   record names is overwritten in all its values (or made); the job's other
   totals keep theirs. Returns KELVORAN_STATE_SUCCESS when every record is
   merged; KELVORAN_STATE_FAILED for a job that is not open, a null
   snapshot, a header that is refused (nothing is merged), a record whose
   name field has no NUL in its last byte, or a failed allocation, with the
   records before the failing one merged. A header is accepted exactly
   when recordSize is KELVORAN_SNAPSHOT_RECORD_SIZE (796) and totalSize is
   KELVORAN_SNAPSHOT_HEADER_SIZE + recordCount x 796 (12 + recordCount x
   796), computed without wrapping: a recordCount whose product does not
   fit in 32 bits matches no totalSize. */
KELVORAN_EXPORT int32_t KELVORAN_CALL UF5RestoreState(uint32_t jobNumber,
                                                      const void *snapshot);

/* The exports' types, for a host that resolves them by name. */
typedef uint16_t(KELVORAN_CALL *UFGetVersionFunction)(void);
typedef int32_t(KELVORAN_CALL *UF5InitializeFunction)(uint32_t);
typedef int32_t(KELVORAN_CALL *UFTerminateFunction)(void);
typedef const char *(KELVORAN_CALL *UFErrorRecoveryFunction)(ParamBlock *,
                                                             uint32_t);
typedef const TableHeader *(KELVORAN_CALL *UFGetTableFunction)(void);
typedef void(KELVORAN_CALL *UFJobFunction)(uint32_t);
typedef int32_t(KELVORAN_CALL *UF5SaveStateFunction)(uint32_t, void **,
                                                     uint32_t *);
typedef int32_t(KELVORAN_CALL *UF5RestoreStateFunction)(uint32_t, const void *);

/* ---- Layout checks ----------------------------------------------------- */

#if defined(__cplusplus) && __cplusplus >= 201103L
#define KELVORAN_STATIC_ASSERT(condition, name) static_assert(condition, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define KELVORAN_STATIC_ASSERT(condition, name) _Static_assert(condition, #name)
#else
#define KELVORAN_STATIC_ASSERT(condition, name) \
  typedef char kelvoran_layout_##name[(condition) ? 1 : -1]
#endif

KELVORAN_STATIC_ASSERT(sizeof(ParamValue) == 8, value_size);
KELVORAN_STATIC_ASSERT(sizeof(ParamResult) == 8, result_size);
KELVORAN_STATIC_ASSERT(offsetof(ParamBlock, result) == 2, block_result);
KELVORAN_STATIC_ASSERT(offsetof(ParamBlock, parameters) == 26,
                       block_parameters);
KELVORAN_STATIC_ASSERT(offsetof(ParamNode, next) == 2, node_next);
KELVORAN_STATIC_ASSERT(offsetof(TableHeader, size) == 0, header_size_field);
KELVORAN_STATIC_ASSERT(offsetof(TableHeader, table) == 2, header_table);
KELVORAN_STATIC_ASSERT(offsetof(FunctionDefinition, definition) == 0,
                       definition_text);

/* The snapshot's header and record: each field begins where the one
   before it ends, and the last ends at the header's or the record's size. */
KELVORAN_STATIC_ASSERT(KELVORAN_SNAPSHOT_TOTAL_SIZE_OFFSET == 0,
                       snapshot_total_size);
KELVORAN_STATIC_ASSERT(KELVORAN_SNAPSHOT_RECORD_COUNT_OFFSET ==
                           KELVORAN_SNAPSHOT_TOTAL_SIZE_OFFSET +
                               KELVORAN_SNAPSHOT_INTEGER_SIZE,
                       snapshot_record_count);
KELVORAN_STATIC_ASSERT(KELVORAN_SNAPSHOT_RECORD_SIZE_OFFSET ==
                           KELVORAN_SNAPSHOT_RECORD_COUNT_OFFSET +
                               KELVORAN_SNAPSHOT_INTEGER_SIZE,
                       snapshot_record_size_field);
KELVORAN_STATIC_ASSERT(KELVORAN_SNAPSHOT_HEADER_SIZE ==
                           KELVORAN_SNAPSHOT_RECORD_SIZE_OFFSET +
                               KELVORAN_SNAPSHOT_INTEGER_SIZE,
                       snapshot_header_size);
KELVORAN_STATIC_ASSERT(KELVORAN_RECORD_NAME_OFFSET == 0, record_name);
KELVORAN_STATIC_ASSERT(KELVORAN_RECORD_TEXT_FIELD_SIZE ==
                           KELVORAN_TEXT_LENGTH + 1,
                       record_text_field);
KELVORAN_STATIC_ASSERT(KELVORAN_RECORD_SUM_OFFSET ==
                           KELVORAN_RECORD_NAME_OFFSET +
                               KELVORAN_RECORD_TEXT_FIELD_SIZE,
                       record_sum);
KELVORAN_STATIC_ASSERT(KELVORAN_RECORD_MIN_OFFSET ==
                           KELVORAN_RECORD_SUM_OFFSET +
                               KELVORAN_SNAPSHOT_NUMBER_SIZE,
                       record_min);
KELVORAN_STATIC_ASSERT(KELVORAN_RECORD_MAX_OFFSET ==
                           KELVORAN_RECORD_MIN_OFFSET +
                               KELVORAN_SNAPSHOT_NUMBER_SIZE,
                       record_max);
KELVORAN_STATIC_ASSERT(KELVORAN_RECORD_COUNT_OFFSET ==
                           KELVORAN_RECORD_MAX_OFFSET +
                               KELVORAN_SNAPSHOT_NUMBER_SIZE,
                       record_count);
KELVORAN_STATIC_ASSERT(KELVORAN_RECORD_MIN_WHO_OFFSET ==
                           KELVORAN_RECORD_COUNT_OFFSET +
                               KELVORAN_SNAPSHOT_INTEGER_SIZE,
                       record_min_who);
KELVORAN_STATIC_ASSERT(KELVORAN_RECORD_MAX_WHO_OFFSET ==
                           KELVORAN_RECORD_MIN_WHO_OFFSET +
                               KELVORAN_RECORD_TEXT_FIELD_SIZE,
                       record_max_who);
KELVORAN_STATIC_ASSERT(KELVORAN_SNAPSHOT_RECORD_SIZE ==
                           KELVORAN_RECORD_MAX_WHO_OFFSET +
                               KELVORAN_RECORD_TEXT_FIELD_SIZE,
                       record_size);
KELVORAN_STATIC_ASSERT(KELVORAN_SNAPSHOT_RECORD_SIZE == 796, record_796);
KELVORAN_STATIC_ASSERT(KELVORAN_WHO_BUFFER_SIZE == KELVORAN_TEXT_LENGTH + 1,
                       who_buffer);

#if UINTPTR_MAX == 0xFFFFFFFFu
/* 32-bit: the offsets of the calling contract, byte for byte. */
KELVORAN_STATIC_ASSERT(offsetof(ParamBlock, jobNumber) == 30, block_job);
KELVORAN_STATIC_ASSERT(sizeof(ParamBlock) == 34, block_size);
KELVORAN_STATIC_ASSERT(offsetof(ParamNode, hostMiddle) == 6, node_host);
KELVORAN_STATIC_ASSERT(offsetof(ParamNode, value) == 12, node_value);
KELVORAN_STATIC_ASSERT(sizeof(ParamNode) == 20, node_size);
KELVORAN_STATIC_ASSERT(sizeof(TableHeader) == 6, header_size);
KELVORAN_STATIC_ASSERT(offsetof(FunctionDefinition, entryPoint) == 4,
                       definition_entry);
KELVORAN_STATIC_ASSERT(offsetof(FunctionDefinition, hostField0) == 8,
                       definition_host0);
KELVORAN_STATIC_ASSERT(offsetof(FunctionDefinition, hostField1) == 12,
                       definition_host1);
KELVORAN_STATIC_ASSERT(offsetof(FunctionDefinition, hostField2) == 14,
                       definition_host2);
KELVORAN_STATIC_ASSERT(sizeof(FunctionDefinition) == 16, definition_size);
#else
/* 64-bit: every address 8 bytes wide, what follows it moved along. */
KELVORAN_STATIC_ASSERT(sizeof(void *) == 8, pointer_width);
KELVORAN_STATIC_ASSERT(offsetof(ParamBlock, jobNumber) == 34, block_job);
KELVORAN_STATIC_ASSERT(sizeof(ParamBlock) == 38, block_size);
KELVORAN_STATIC_ASSERT(offsetof(ParamNode, hostMiddle) == 10, node_host);
KELVORAN_STATIC_ASSERT(offsetof(ParamNode, value) == 16, node_value);
KELVORAN_STATIC_ASSERT(sizeof(ParamNode) == 24, node_size);
KELVORAN_STATIC_ASSERT(sizeof(TableHeader) == 10, header_size);
KELVORAN_STATIC_ASSERT(offsetof(FunctionDefinition, entryPoint) == 8,
                       definition_entry);
KELVORAN_STATIC_ASSERT(offsetof(FunctionDefinition, hostField0) == 16,
                       definition_host0);
KELVORAN_STATIC_ASSERT(offsetof(FunctionDefinition, hostField1) == 20,
                       definition_host1);
KELVORAN_STATIC_ASSERT(offsetof(FunctionDefinition, hostField2) == 22,
                       definition_host2);
KELVORAN_STATIC_ASSERT(sizeof(FunctionDefinition) == 24, definition_size);
#endif

#ifdef __cplusplus
}
#endif

#endif /* KELVORAN_H */
