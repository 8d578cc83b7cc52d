/*
 * Builds the campaign report as HTML text with fmt: a cells table, a table of jobs not done, and
 * for each numeric metric an inline SVG box plot with a summary table. Cells are numbered C1, C2
 * and so on by their position in Collected::cells, and the same numbers label the plot columns and
 * summary rows. Text from the plan goes through escape before it enters the page.
 */
#include "app/campaign/campaign_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vostrel::campaign {

namespace {

// Replaces the four characters that end or break HTML text or a double-quoted attribute; every
// other character passes unchanged.
std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The q-quantile of sorted values, linear between neighbours.
double quantile(const std::vector<double>& v, double q) {
    // v must be sorted and non-empty. Example: {1,2,3,4} with q 0.5 gives at 1.5, i 1 and j 2, so
    // 2 + (3-2)*0.5 = 2.5. A single value gives that value.
    const double at = q * static_cast<double>(v.size() - 1);
    const auto i = static_cast<std::size_t>(std::floor(at));
    const std::size_t j = std::min(i + 1, v.size() - 1);
    return v[i] + (v[j] - v[i]) * (at - static_cast<double>(i));
}

std::string fixed(double v) {
    // Keeps four significant digits and switches to exponent form for large or small values: 0.125
    // stays 0.125, and 12345.6 becomes 1.235e+04.
    return fmt::format("{:.4g}", v);
}

// Pixel layout: left margin for the axis labels, top margin, plot height, and width of each cell's
// column.
constexpr int kLeft = 70, kTop = 16, kPlotHeight = 180, kColumn = 70;

}  // namespace

std::string boxPlotSvg(const Collected& c, const std::string& metric) {
    std::vector<std::vector<double>> columns;
    // One scale for all cells: low and high span every value of the metric.
    double low = INFINITY, high = -INFINITY;
    for (const Cell& cell : c.cells) {
        auto v = valuesOf(cell, metric);
        std::sort(v.begin(), v.end());
        if (!v.empty()) {
            low = std::min(low, v.front());
            high = std::max(high, v.back());
        }
        columns.push_back(std::move(v));
    }
    // With no values anywhere, low stays infinite and high minus infinite, so the scale falls back
    // to 0..1.
    if (!(low <= high)) low = 0, high = 1;
    // When all values are equal, e.g. 3, the scale becomes 2.5..3.5, so the level sits mid-plot
    // and y never divides by zero.
    if (high == low) high = low + 1, low -= 0.5, high -= 0.5;
    // For example, three cells give 70 + 3*70 + 20 = 300 pixels.
    const int width = kLeft + kColumn * static_cast<int>(columns.size()) + 20;
    const int height = kTop + kPlotHeight + 30;
    // Maps high to the plot's top (16) and low to its bottom (196), since SVG y grows downwards.
    auto y = [&](double v) { return kTop + kPlotHeight * (high - v) / (high - low); };
    std::string svg = fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"box\" data-metric=\"{}\" width=\"{}\" "
        "height=\"{}\" viewBox=\"0 0 {} {}\">",
        escape(metric), width, height, width, height);
    svg += fmt::format("<line x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\" stroke=\"#888\"/>", kLeft,
                       kTop, kLeft, kTop + kPlotHeight);
    // Five labelled grid lines at low, the quarters of the range, and high.
    for (int k = 0; k <= 4; ++k) {
        const double v = low + (high - low) * k / 4.0;
        svg += fmt::format(
            "<text x=\"{}\" y=\"{:.1f}\" font-size=\"10\" text-anchor=\"end\">{}</text>"
            "<line x1=\"{}\" y1=\"{:.1f}\" x2=\"{}\" y2=\"{:.1f}\" stroke=\"#eee\"/>",
            kLeft - 4, y(v) + 3, fixed(v), kLeft, y(v), width - 10, y(v));
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto& v = columns[i];
        const double cx = kLeft + kColumn * (static_cast<double>(i) + 0.5);
        svg += fmt::format(
            "<text x=\"{:.1f}\" y=\"{}\" font-size=\"11\" text-anchor=\"middle\">C{}</text>", cx,
            height - 8, i + 1);
        // A cell with no values gets its label but no box.
        if (v.empty()) continue;
        // The box runs from y(q3) down to y(q1) and is at least one pixel high, so it still shows
        // when q1 equals q3.
        const double q1 = quantile(v, 0.25), med = quantile(v, 0.5), q3 = quantile(v, 0.75);
        svg += fmt::format(
            "<g class=\"cell\" data-cell=\"C{}\" data-n=\"{}\" data-median=\"{}\">"
            "<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"#333\"/>"
            "<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"30\" height=\"{:.1f}\" fill=\"#9cc3e6\" "
            "stroke=\"#333\"/>"
            "<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"#c00\" "
            "stroke-width=\"2\"/>",
            i + 1, v.size(), numberText(med), cx, y(v.back()), cx, y(v.front()), cx - 15, y(q3),
            std::max(1.0, y(q1) - y(q3)), cx - 15, y(med), cx + 15, y(med));
        // Each value is drawn as a dot 20 pixels right of the column's centre.
        for (double x : v)
            svg += fmt::format("<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"2\" fill=\"#333\"/>",
                               cx + 20, y(x));
        svg += "</g>";
    }
    return svg + "</svg>";
}

std::string reportHtml(const Collected& c) {
    // The CSS braces are doubled because fmt reads single braces as fields. The title and the
    // heading both take the plan name.
    std::string h = fmt::format(
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Campaign {}</title>"
        "<style>body{{font-family:sans-serif;margin:1.5em;max-width:75em}}"
        "table{{border-collapse:collapse;margin:.5em 0}}td,th{{border:1px solid #ccc;padding:2px "
        "6px;"
        "text-align:right}}td:first-child,th:first-child{{text-align:left}}"
        "section{{margin:1.5em 0}}.failed{{color:#b00}}</style></head><body>"
        "<h1>Campaign {}</h1><p>{} jobs, {} not done. Box plots: whiskers from the smallest to the "
        "largest value, box from the first to the third quartile, the median in red, every job a "
        "dot. Statistics over the jobs that finished; 95 % intervals from Student's t.</p>",
        escape(c.plan.name), escape(c.plan.name), c.rows.size(), c.failed);
    h += "<h2>Cells</h2><table "
         "id=\"cells\"><tr><th>cell</th><th>environment</th><th>controller</th>";
    for (const auto& k : c.plan.gridKeys) h += "<th>" + escape(k) + "</th>";
    h += "<th>jobs</th><th>not done</th></tr>";
    for (std::size_t i = 0; i < c.cells.size(); ++i) {
        const Cell& cell = c.cells[i];
        h += fmt::format("<tr><td>C{}</td><td>{}</td><td>{}</td>", i + 1, escape(cell.environment),
                         escape(cell.controller));
        // A grid key the cell does not set, such as another controller's key, leaves an empty
        // cell. A repeated key shows its last value.
        for (const auto& k : c.plan.gridKeys) {
            std::string v;
            for (const auto& [key, value] : cell.settings)
                if (key == k) v = value;
            h += "<td>" + escape(v) + "</td>";
        }
        // Counts every row not done, so running and not-run jobs count as well as failed ones.
        const auto failed = std::count_if(cell.rows.begin(), cell.rows.end(),
                                          [](const Row* r) { return r->status.state != "done"; });
        h += fmt::format("<td>{}</td><td{}>{}</td></tr>", cell.rows.size(),
                         failed ? " class=\"failed\"" : "", failed);
    }
    h += "</table>";
    // Shown only when the collected failure count is above zero. It lists every row whose state is
    // not done.
    if (c.failed > 0) {
        h += "<h2>Jobs not done</h2><table "
             "id=\"failures\"><tr><th>job</th><th>cell</th><th>status</th><th>reason</th></tr>";
        for (const Row& r : c.rows)
            if (r.status.state != "done")
                h += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>", r.job->id,
                                 escape(r.job->environment + " / " + r.job->controller),
                                 escape(r.status.state), escape(r.status.reason));
        h += "</table>";
    }
    h += "<h2>Metrics</h2>";
    for (const std::string& metric : c.numericKeys) {
        h += "<section><h3>" + escape(metric) + "</h3>" + boxPlotSvg(c, metric) +
             "<table class=\"summary\"><tr><th>cell</th><th>n</th><th>mean</th><th>sd</th>"
             "<th>95 % interval</th></tr>";
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            const Stats s = statsOf(valuesOf(c.cells[i], metric));
            // The mean needs one value, and sd and interval need at least two; otherwise the cell
            // shows a dash.
            h += fmt::format("<tr><td>C{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>",
                             i + 1, s.n, s.n ? fixed(s.mean) : "-", s.n > 1 ? fixed(s.sd) : "-",
                             s.n > 1 ? fixed(s.ciLow) + " .. " + fixed(s.ciHigh) : "-");
        }
        h += "</table></section>";
    }
    return h + "</body></html>\n";
}

}  // namespace vostrel::campaign
