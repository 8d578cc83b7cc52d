/*
 * Turns a campaign folder into two CSV tables. collect reads the plan, then each job's status and
 * metrics.json, flattening nested objects into dotted keys and grouping rows into cells that share
 * environment, controller and settings. Rows point into the plan's jobs and cells point at rows,
 * so a Collected must keep its vectors in place once collect has filled them. writeTables then
 * prints one line per row to results.csv and, per cell, the job and failure counts plus statsOf
 * over valuesOf for each numeric key to summary.csv.
 */
#include "app/campaign/campaign_collect.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

#include "app/run_measures.hpp"

namespace vostrel::campaign {

namespace {

// Walks objects depth first, joining keys with dots, so {"persons":{"left":3}} gives
// "persons.left" = 3. Arrays, and keys for which isThresholdKey is true, are dropped with
// everything beneath them. A later identical dotted name overwrites an earlier one.
void flatten(const nlohmann::json& j, const std::string& prefix,
             std::map<std::string, nlohmann::json>& out) {
    for (const auto& [key, value] : j.items()) {
        const std::string name = prefix.empty() ? key : prefix + "." + key;
        if (isThresholdKey(name) || value.is_array()) continue;
        if (value.is_object())
            flatten(value, name, out);
        else
            out[name] = value;
    }
}

// Student's t at 97.5 % for 1..30 degrees of freedom; beyond, the normal value with the first
// correction term.
double t975(std::size_t df) {
    static constexpr double table[] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306,
                                       2.262,  2.228, 2.201, 2.179, 2.160, 2.145, 2.131, 2.120,
                                       2.110,  2.101, 2.093, 2.086, 2.080, 2.074, 2.069, 2.064,
                                       2.060,  2.056, 2.052, 2.048, 2.045, 2.042};
    // Past 30 the series term is added: at df = 40 it gives 1.959964 + (7.529 + 1.960) / 160 ≈
    // 2.019. statsOf never passes df 0, which would divide by zero here.
    if (df >= 1 && df <= 30) return table[df - 1];
    const double z = 1.959964;
    return z + (z * z * z + z) / (4.0 * static_cast<double>(df));
}

// Strings lose their JSON quotes and booleans become 1 or 0, as numberOf counts them; null gives
// an empty cell and anything else its JSON text.
std::string cellText(const nlohmann::json& v) {
    if (v.is_null()) return "";
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
    return v.dump();
}

}  // namespace

// fmt's default gives the shortest text that reads back as the same double, e.g. 0.1 rather than a
// long expansion.
std::string numberText(double v) {
    return fmt::format("{}", v);
}

std::string csvField(const std::string& text) {
    // Quotes only when a comma, quote or line break is present; inner quotes are doubled, so a"b
    // becomes "a""b".
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string Cell::label() const {
    std::string s = environment + " / " + controller;
    for (const auto& [k, v] : settings) s += " / " + k + "=" + v;
    return s;
}

std::optional<double> numberOf(const Row& row, const std::string& key) {
    const auto it = row.metrics.find(key);
    if (it == row.metrics.end()) return std::nullopt;
    // Booleans are tested first, so the mean of a true/false metric is the share of jobs where it
    // was true.
    if (it->second.is_boolean()) return it->second.get<bool>() ? 1.0 : 0.0;
    if (it->second.is_number()) return it->second.get<double>();
    return std::nullopt;
}

// Uses the sample deviation (divided by n − 1) and mean ± t975(n − 1)·sd/√n. For {1, 2, 3}: mean
// 2, sd 1, half-width 4.303/1.732 ≈ 2.484, so about −0.484 to 4.484. With no values only n is set;
// with one, sd and the interval stay 0.
Stats statsOf(const std::vector<double>& v) {
    Stats s;
    s.n = v.size();
    if (v.empty()) return s;
    double sum = 0;
    for (double x : v) sum += x;
    s.mean = sum / static_cast<double>(s.n);
    if (s.n < 2) return s;
    double sq = 0;
    for (double x : v) sq += (x - s.mean) * (x - s.mean);
    s.sd = std::sqrt(sq / static_cast<double>(s.n - 1));
    const double half = t975(s.n - 1) * s.sd / std::sqrt(static_cast<double>(s.n));
    s.ciLow = s.mean - half;
    s.ciHigh = s.mean + half;
    return s;
}

// Jobs not in state done are skipped even if they left metrics, and done jobs lacking the key or
// holding text add nothing, so n can be below the cell's done count.
std::vector<double> valuesOf(const Cell& cell, const std::string& key) {
    std::vector<double> v;
    for (const Row* r : cell.rows)
        if (r->status.state == "done")
            if (const auto x = numberOf(*r, key)) v.push_back(*x);
    return v;
}

std::optional<Collected> collect(const std::string& dir, std::string& error) {
    auto plan = readPlan(dir, error);
    if (!plan) return std::nullopt;
    Collected c;
    c.plan = std::move(*plan);
    std::set<std::string> keys, numeric;
    for (const PlannedJob& job : c.plan.jobs) {
        Row row;
        row.job = &job;
        row.status = readStatus(dir, job.id);
        // A missing or unparsable metrics.json turns only a done job into failed; a job already
        // failed or running keeps its state and reason.
        std::ifstream in(jobDir(dir, job.id) + "/metrics.json");
        if (in) {
            try {
                flatten(nlohmann::json::parse(in), "", row.metrics);
            } catch (const std::exception& e) {
                if (row.status.state == "done") {
                    row.status.state = "failed";
                    row.status.reason = std::string("metrics.json cannot be read: ") + e.what();
                }
            }
        } else if (row.status.state == "done") {
            row.status.state = "failed";
            row.status.reason = "no metrics.json";
        }
        // A job still running at collection time is counted as failed just below.
        if (row.status.state == "running") row.status.reason = "did not finish";
        if (row.status.state != "done") ++c.failed;
        // A key is numeric when any job holds it as a number or boolean, even if others hold text
        // there.
        for (const auto& [k, v] : row.metrics) {
            keys.insert(k);
            if (v.is_number() || v.is_boolean()) numeric.insert(k);
        }
        c.rows.push_back(std::move(row));
    }
    c.metricKeys.assign(keys.begin(), keys.end());
    c.numericKeys.assign(numeric.begin(), numeric.end());
    // Cells are found by linear search and kept in order of first appearance; settings must match
    // as whole vectors, order included.
    for (const Row& row : c.rows) {
        const PlannedJob& j = *row.job;
        auto it = std::find_if(c.cells.begin(), c.cells.end(), [&](const Cell& cell) {
            return cell.environment == j.environment && cell.controller == j.controller &&
                   cell.settings == j.settings;
        });
        if (it == c.cells.end()) {
            // Growing cells may move Cell objects, but the Row pointers they hold stay valid
            // because c.rows is complete before this loop.
            c.cells.push_back({j.environment, j.controller, j.settings, {}});
            it = std::prev(c.cells.end());
        }
        it->rows.push_back(&row);
    }
    return c;
}

bool writeTables(const Collected& c, const std::string& dir, std::string& error) {
    // Empty text when a job has no setting for that grid key.
    auto setting = [](const std::vector<Setting>& s, const std::string& key) {
        for (const auto& [k, v] : s)
            if (k == key) return v;
        return std::string();
    };
    {
        std::ofstream out(dir + "/results.csv");
        out << "id,environment,controller";
        for (const auto& k : c.plan.gridKeys) out << ',' << csvField(k);
        out << ",seed,status,exit_code,reason";
        for (const auto& k : c.metricKeys) out << ',' << csvField(k);
        out << ",wall_s,host\n";
        for (const Row& r : c.rows) {
            out << r.job->id << ',' << csvField(r.job->environment) << ','
                << csvField(r.job->controller);
            for (const auto& k : c.plan.gridKeys)
                out << ',' << csvField(setting(r.job->settings, k));
            out << ',' << r.job->seed << ',' << r.status.state << ','
                << (r.status.exitCode >= 0 ? std::to_string(r.status.exitCode) : "") << ','
                << csvField(r.status.reason);
            for (const auto& k : c.metricKeys) {
                const auto it = r.metrics.find(k);
                out << ',' << (it == r.metrics.end() ? "" : csvField(cellText(it->second)));
            }
            out << ',' << (finished(r.status) ? fmt::format("{:.3f}", r.status.seconds) : "") << ','
                << csvField(r.status.host) << '\n';
        }
        // The stream is checked once at the end, so a failed open or any failed write lands here,
        // and summary.csv is then not attempted.
        if (!out) {
            error = "cannot write " + dir + "/results.csv";
            return false;
        }
    }
    std::ofstream out(dir + "/summary.csv");
    out << "environment,controller";
    for (const auto& k : c.plan.gridKeys) out << ',' << csvField(k);
    out << ",jobs,failed";
    for (const auto& k : c.numericKeys)
        for (const char* part : {"n", "mean", "sd", "ci95_low", "ci95_high"})
            out << ',' << csvField(k + "." + part);
    out << '\n';
    for (const Cell& cell : c.cells) {
        out << csvField(cell.environment) << ',' << csvField(cell.controller);
        for (const auto& k : c.plan.gridKeys) out << ',' << csvField(setting(cell.settings, k));
        // Running and any other non-done rows count as failed here.
        const auto failed = std::count_if(cell.rows.begin(), cell.rows.end(),
                                          [](const Row* r) { return r->status.state != "done"; });
        out << ',' << cell.rows.size() << ',' << failed;
        for (const auto& k : c.numericKeys) {
            const Stats s = statsOf(valuesOf(cell, k));
            out << ',' << s.n;
            // Columns needing more values stay empty: n = 0 leaves all four blank, n = 1 fills
            // only the mean.
            if (s.n == 0)
                out << ",,,,";
            else if (s.n == 1)
                out << ',' << numberText(s.mean) << ",,,";
            else
                out << ',' << numberText(s.mean) << ',' << numberText(s.sd) << ','
                    << numberText(s.ciLow) << ',' << numberText(s.ciHigh);
        }
        out << '\n';
    }
    if (!out) {
        error = "cannot write " + dir + "/summary.csv";
        return false;
    }
    return true;
}

}  // namespace vostrel::campaign
