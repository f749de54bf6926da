// The exports and entry points that the threaded tests call, taken from the
// built module as a host takes them: the exports by name, the report
// functions from the definition table.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kelvoran.h"
#include "library_loader.h"

namespace kelvoran::stress {

struct Library {
  FunctionEntryPoint rt, rtWho, resetTotal;
  UFJobFunction startJob, endJob;
  UF5SaveStateFunction save;
  UF5RestoreStateFunction restore;
  UFErrorRecoveryFunction errorRecovery;
};

// Loads the module at `path` into `lib`; false, with the loader's reason
// on stderr, when it or one of its functions cannot be found.
inline bool Load(const char *path, Library *lib) {
  std::string error;
  loader::Library library = loader::OpenLibrary(path, &error);
  if (library.handle == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  using loader::FindFunction;
  auto definitions =
      FindFunction<UFGetTableFunction>(library, "UF5GetFunctionDefStrings");
  lib->startJob = FindFunction<UFJobFunction>(library, "UFStartJob");
  lib->endJob = FindFunction<UFJobFunction>(library, "UFEndJob");
  lib->save = FindFunction<UF5SaveStateFunction>(library, "UF5SaveState");
  lib->restore =
      FindFunction<UF5RestoreStateFunction>(library, "UF5RestoreState");
  lib->errorRecovery =
      FindFunction<UFErrorRecoveryFunction>(library, "UFErrorRecovery");
  if (!definitions || !lib->startJob || !lib->endJob || !lib->save ||
      !lib->restore || !lib->errorRecovery)
    return false;
  for (const FunctionDefinition *d = definitions()->table.definitions;
       d->definition != nullptr; d++) {
    if (std::strstr(d->definition, " RT (")) lib->rt = d->entryPoint;
    if (std::strstr(d->definition, " RTWho (")) lib->rtWho = d->entryPoint;
    if (std::strstr(d->definition, " ResetTotal ("))
      lib->resetTotal = d->entryPoint;
  }
  return lib->rt && lib->rtWho && lib->resetTotal;
}

// The module that KELVORAN_LIBRARY names, or else the one this build made.
inline bool LoadTheModule(Library *lib) {
  const char *path = std::getenv("KELVORAN_LIBRARY");
  return Load(path != nullptr ? path : KELVORAN_LIBRARY_PATH, lib);
}

// The program's argument n as a number, or `otherwise` when it is not given.
inline int Argument(int argc, char **argv, int n, int otherwise) {
  return argc > n ? std::atoi(argv[n]) : otherwise;
}

}  // namespace kelvoran::stress
