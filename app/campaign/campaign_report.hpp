#pragma once
// The campaign as one self-contained HTML page: the cells, and per metric a box plot of every
// cell as inline SVG with the cell's n, mean, standard deviation and 95 % interval. Nothing is
// loaded from elsewhere.

#include <string>

#include "app/campaign/campaign_collect.hpp"

namespace vostrel::campaign {

std::string reportHtml(const Collected& c);

// The box plot of one metric over the cells, as an <svg> element.
std::string boxPlotSvg(const Collected& c, const std::string& metric);

}  // namespace vostrel::campaign
