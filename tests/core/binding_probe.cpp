// Loads libcups with one of the two search lists and prints the result and
// the file the dynamic loader took: "0 /path/libcups.so.2" or "1". The
// loader reads LD_LIBRARY_PATH once, when a process starts, so a test that
// sets it runs this program in a process of its own.
//
//   binding_probe loader|paths
#include "cupsbinding.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const bool loader = std::strcmp(argv[1], "loader") == 0;
    CupsLibrary lib{};
    const int status =
        LoadCupsLibraryFrom(&lib, loader ? g_cupsLibraryLoaderSearch : g_cupsLibraryPathList);
    std::printf("%d", status);
    link_map* map = nullptr;
    if (status == 0 && dlinfo(lib.handle, RTLD_DI_LINKMAP, &map) == 0)
        std::printf(" %s", map->l_name);
    std::printf("\n");
    return 0;
}
