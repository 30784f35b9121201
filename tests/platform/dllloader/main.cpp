// Loads one library by the name it is given, as any program may, and says whether it came:
//   kr-dllloader [--restrict] <name>
// --restrict first narrows the library search as the programs do at their start. Without it,
// this is the plain program every planting is checked against. Exit code: 0 loaded, 3 not
// loaded, 4 the search could not be narrowed, 2 wrong use. Needs nothing beside it on Windows
// (linked statically), so it runs from any folder it is copied to.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dllsearch.h"

int main(int argc, char *argv[])
{
    const bool narrow = argc == 3 && std::strcmp(argv[1], "--restrict") == 0;
    if (argc != 2 && !narrow) {
        std::fputs("usage: kr-dllloader [--restrict] <name>\n", stderr);
        return 2;
    }
    if (narrow && !kelvoranth::platform::restrictDllSearch()) {
        std::fprintf(stderr, "kr-dllloader: the search was not narrowed (error %lu)\n",
                     static_cast<unsigned long>(GetLastError()));
        return 4;
    }
    const char *name = argv[argc - 1];
    const std::wstring wideName(name, name + std::strlen(name)); // the names used are ASCII
    if (!LoadLibraryW(wideName.c_str())) {
        std::fprintf(stderr, "kr-dllloader: %s not loaded (error %lu)\n", name,
                     static_cast<unsigned long>(GetLastError()));
        return 3;
    }
    return 0;
}
