// The agreement check alone, timing nothing: the same calls through the
// built plug-in and through each peer give the same statuses, numbers and
// who texts. CI runs it (ctest in the bench preset), so that a peer that
// drifts from the library is caught before its figures are.
#include "bench_host.h"

int main() { return kelvoran::bench::PeersAgree() ? 0 : 1; }
