// What every CUPS filter pays before its first byte: the process start and
// the loading of the CUPS libraries (libcupsimage, libcups and the libraries
// they need), here with nothing else done. The label-job benchmark runs it
// beside the filter to tell that share apart from the filter's own start.
//
//   clx_bench_cups_start
#include <cups/raster.h>

int main()
{
    // A reference to the raster reader, so the linker keeps the library
    // that the filter loads; a closed descriptor opens nothing.
    cups_raster_t* raster = cupsRasterOpen(-1, CUPS_RASTER_READ);
    if (raster != nullptr)
        cupsRasterClose(raster);
    return 0;
}
