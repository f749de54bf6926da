// Reading parameters from the host's ParamBlock and writing results back.
// The block and its nodes are packed, so fields may lie at any address;
// every access goes through the packed structures, never through a
// pointer to one of their fields.
#pragma once

#include "kelvoran.h"

namespace kelvoran {

// The n-th parameter node of the block, counting from 1, or null when the
// list has fewer than n nodes.
inline ParamNode *GetParam(const ParamBlock *block, int n) {
  ParamNode *node = block->parameters;
  for (int i = 1; i < n && node != nullptr; i++) node = node->next;
  return node;
}

// The parameter after `node`, or null at the end of the list: the next
// one of a walk that has already reached `node` (not null).
inline ParamNode *NextParam(const ParamNode *node) { return node->next; }

// A String parameter's text; null for an absent text.
inline char *ParamText(const ParamNode *node) { return node->value.text; }

// A Number parameter's value, copied into *value: see total_record.h for
// why no function here returns a double.
inline void CopyParamNumber(const ParamNode *node, double *value) {
  *value = node->value.number;
}

// Success of a Number function: the result fills all 8 bytes.
inline CallStatus ReturnNumber(ParamBlock *block, double result) {
  block->result.number = result;
  return KELVORAN_STATUS_SUCCESS;
}

// Failure: the code goes over bytes 2 to 5 of the block only.
inline CallStatus ReturnError(ParamBlock *block, ErrorCode code) {
  block->result.errorCode = code;
  return KELVORAN_STATUS_FAILED;
}

// The host's buffer for a String result.
inline char *ResultBuffer(const ParamBlock *block) {
  return block->result.buffer;
}

}  // namespace kelvoran
