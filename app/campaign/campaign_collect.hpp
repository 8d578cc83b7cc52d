#pragma once
// What a campaign's jobs left, as tables: one row per job (results.csv) and, per cell of
// environment x controller x grid values, n, mean, standard deviation and 95 % confidence
// interval of every numeric metric over the jobs that finished (summary.csv).

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/campaign/campaign_job.hpp"
#include "app/campaign/campaign_plan.hpp"

namespace vostrel::campaign {

struct Row {
    const PlannedJob* job = nullptr;
    JobStatus status;
    std::map<std::string, nlohmann::json> metrics;  // flattened: "persons.left", ...
};

struct Stats {
    std::size_t n = 0;
    double mean = 0, sd = 0, ciLow = 0, ciHigh = 0;  // sd and the interval need n >= 2
};

struct Cell {
    std::string environment, controller;
    std::vector<Setting> settings;
    std::vector<const Row*> rows;
    std::string label() const;
};

struct Collected {
    Plan plan;
    std::vector<Row> rows;                // plan order
    std::vector<std::string> metricKeys;  // sorted
    std::vector<std::string> numericKeys;
    std::vector<Cell> cells;  // order of first appearance in the plan
    std::size_t failed = 0;   // anything but done
};

// Reads the plan and every job's status and metrics; nothing (reason in error) without a plan.
std::optional<Collected> collect(const std::string& dir, std::string& error);

// The metric as a number (booleans 0/1); nothing for null, strings and missing values.
std::optional<double> numberOf(const Row& row, const std::string& key);

Stats statsOf(const std::vector<double>& values);
// The values of key over the cell's finished jobs.
std::vector<double> valuesOf(const Cell& cell, const std::string& key);

// DIR/results.csv and DIR/summary.csv; false (reason in error) when one cannot be written.
bool writeTables(const Collected& c, const std::string& dir, std::string& error);

std::string csvField(const std::string& text);
std::string numberText(double v);

}  // namespace vostrel::campaign
