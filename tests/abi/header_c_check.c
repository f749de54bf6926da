/* Compiles the host header as C, pedantic and warning-free: a host written
   in C includes it as it is. The build of this file is the check. */
#include "kelvoran.h"

/* Uses each kind of declaration so that nothing is compiled away unseen. */
size_t KelvoranHeaderCheckBlockSize(void) {
  ParamBlock block;
  block.jobNumber = 0;
  return sizeof block + sizeof(ParamNode) + sizeof(TableHeader) +
         sizeof(FunctionDefinition) + (size_t)KELVORAN_SNAPSHOT_RECORD_SIZE;
}
