// A driver PPD with many stocks of the user's own, as the stock editor
// writes them, for the benchmarks of many stocks.
#pragma once

#include <string>

// The shipped PPD at `shippedPpd` with `count` stocks (user1 ... userN,
// sizes varying) and one stored setting.
std::string PpdWithStocks(const std::string& shippedPpd, int count);
