// Where the host finds its library when it is given none: one path,
// relative to the folder that the program really lies in (links resolved),
// fixed when the program is built. The program built for the build tree
// names the library that the build made; the one built for installing
// names the plug-in folder of the install, wherever its prefix is. There
// is no second place to look in.
#pragma once

#include <string>

namespace kelvoran::host {

// The library's path; false with *problem set when the program cannot
// tell where it lies itself.
bool DefaultLibraryPath(std::string *path, std::string *problem);

}  // namespace kelvoran::host
