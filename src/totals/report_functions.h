// The entry points of the three report functions. They are not exported by
// name: the host reaches them through the definition table.
#pragma once

#include "kelvoran.h"

namespace kelvoran {

// "Number RT (String, String, Number, String)"
CallStatus KELVORAN_CALL RT(ParamBlock *block);
// "Number ResetTotal (String)"
CallStatus KELVORAN_CALL ResetTotal(ParamBlock *block);
// "String RTWho (String, String)"
CallStatus KELVORAN_CALL RTWho(ParamBlock *block);

}  // namespace kelvoran
