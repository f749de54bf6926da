/*
 * A library that an attacker plants where a host might load it: the moment
 * it is loaded, before any export is looked up, its constructor writes the
 * file named by KELVORAN_PLANTED_MARKER. The marker's absence shows that
 * the library was never loaded. It has none of the eleven exports.
 */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void MarkLoaded(void) {
  const char *marker = getenv("KELVORAN_PLANTED_MARKER");
  FILE *file = marker != NULL ? fopen(marker, "w") : NULL;
  if (file != NULL) fclose(file);
}
