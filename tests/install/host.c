/* A small host built against the installed KELVORAN alone: the header from
   the install, the plug-in loaded by the path that the install names. It
   does the handshake, finds RT in the definition table, adds two sales in
   a job and prints their sum. Exit status 0 when the sum is right. */
#include <dlfcn.h>
#include <kelvoran.h>
#include <stdio.h>
#include <string.h>

#ifndef KELVORAN_PLUGIN_PATH
#error "KELVORAN_PLUGIN_PATH names the installed plug-in"
#endif

enum { kJob = 7 };

static FunctionEntryPoint FindRT(const TableHeader *definitions) {
  const FunctionDefinition *entry = definitions->table.definitions;
  for (; entry->definition != NULL; entry++)
    if (strncmp(entry->definition, "Number RT (", 11) == 0)
      return entry->entryPoint;
  return NULL;
}

/* RT(name, operation, value, who) in job kJob: the parameter list and the
   block as an engine builds them. */
static CallStatus CallRT(FunctionEntryPoint rt, const char *operation,
                         double value, double *result) {
  char name[] = "Sales", who[] = "Ann", op[16];
  ParamNode nodes[4];
  ParamBlock block;
  int i;
  snprintf(op, sizeof op, "%s", operation);
  memset(nodes, 0, sizeof nodes);
  memset(&block, 0, sizeof block);
  nodes[0].value.text = name;
  nodes[1].value.text = op;
  nodes[2].value.number = value;
  nodes[3].value.text = who;
  for (i = 0; i < 3; i++) nodes[i].next = &nodes[i + 1];
  block.parameters = &nodes[0];
  block.jobNumber = kJob;
  CallStatus status = rt(&block);
  *result = block.result.number;
  return status;
}

int main(void) {
  void *library = dlopen(KELVORAN_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", KELVORAN_PLUGIN_PATH, dlerror());
    return 1;
  }
  UFGetVersionFunction getVersion =
      (UFGetVersionFunction)dlsym(library, "UFGetVersion");
  UF5InitializeFunction initialize =
      (UF5InitializeFunction)dlsym(library, "UF5Initialize");
  UFGetTableFunction definitions =
      (UFGetTableFunction)dlsym(library, "UF5GetFunctionDefStrings");
  UFJobFunction startJob = (UFJobFunction)dlsym(library, "UFStartJob");
  UFJobFunction endJob = (UFJobFunction)dlsym(library, "UFEndJob");
  if (!getVersion || !initialize || !definitions || !startJob || !endJob) {
    fprintf(stderr, "%s lacks an export\n", KELVORAN_PLUGIN_PATH);
    return 1;
  }
  if (initialize(KELVORAN_INTERFACE_VERSION) != KELVORAN_INITIALIZE_ACCEPTED) {
    fprintf(stderr, "the handshake was refused\n");
    return 1;
  }
  FunctionEntryPoint rt = FindRT(definitions());
  if (rt == NULL) {
    fprintf(stderr, "no RT in the definition table\n");
    return 1;
  }
  double sum = 0;
  startJob(kJob);
  CallStatus first = CallRT(rt, "sum", 10, &sum);
  CallStatus second = CallRT(rt, "sum", 30, &sum);
  endJob(kJob);
  printf("interface version 0x%04X, RT sum = %g\n", getVersion(), sum);
  dlclose(library);
  return first == KELVORAN_STATUS_SUCCESS &&
                 second == KELVORAN_STATUS_SUCCESS && sum == 40
             ? 0
             : 1;
}
