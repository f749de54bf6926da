// The entry points of the three report functions. They are not exported by
// name: the host reaches them through the definition table.
#pragma once

#include "kelvoran.h"

// Each entry point has every step of a call inlined into it, also steps
// that lie in other files when the module is optimised across them: the
// calls and returns between the steps would be a large part of a call (see
// docs/performance.md).
#if defined(__GNUC__)
#define KELVORAN_WHOLE_CALL __attribute__((flatten))
#else
#define KELVORAN_WHOLE_CALL
#endif

namespace kelvoran {

// "Number RT (String, String, Number, String)"
KELVORAN_WHOLE_CALL CallStatus KELVORAN_CALL RT(ParamBlock *block);
// "Number ResetTotal (String)"
KELVORAN_WHOLE_CALL CallStatus KELVORAN_CALL ResetTotal(ParamBlock *block);
// "String RTWho (String, String)"
KELVORAN_WHOLE_CALL CallStatus KELVORAN_CALL RTWho(ParamBlock *block);

}  // namespace kelvoran
