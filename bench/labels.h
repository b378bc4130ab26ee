// Label artwork for the benchmark and the fuzz seeds: 1-bit pages that look
// like real shipping labels (a frame, lines of glyph-sized blocks, a large
// and a small 1-D bar code, a serial number), so that the bytes the filter
// moves are as varied as a real job's rather than one repeated pattern.
#ifndef CLX_BENCH_LABELS_H
#define CLX_BENCH_LABELS_H

#include "raster_writer.h"

namespace clx_bench {

// One label of `widthDots` x `heightDots` at `dpi`. `number` changes the
// serial number, the bar codes and the text, so consecutive labels differ.
// The page fills its rows on demand (RasterPage::fillRow): a job of
// hundreds of labels costs no memory while it is written.
clx_test::RasterPage ShippingLabel(unsigned number, unsigned widthDots, unsigned heightDots,
                                   unsigned dpi);

} // namespace clx_bench

#endif // CLX_BENCH_LABELS_H
