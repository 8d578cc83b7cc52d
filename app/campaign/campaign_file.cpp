/*
 * Reads and checks a campaign TOML file and expands it into jobs. readCampaign parses the file,
 * checks top-level keys and options, then reads seeds, environments, controllers and the grid in
 * that order; readGrid needs the controllers already read, since a dotted grid key names one.
 * Every problem goes through one Checker that prints file:line: key: reason and reading goes on,
 * so one run reports all faults, and nothing is returned if any occurred. planJobs crosses
 * environments, controllers, the grid axes that apply to each controller, and the seeds, naming
 * each job by jobId.
 */
#include "app/campaign/campaign_file.hpp"

#include <fmt/format.h>

#include <toml++/toml.h>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>

#include "sim/configuration.hpp"

namespace vostrel::campaign {

namespace {

namespace fs = std::filesystem;

// Collects the faults of one file, each with its line.
struct Checker {
    // The path as given to readCampaign, printed in every message.
    std::string file;
    std::ostream& err;
    bool ok = true;

    // Clearing ok makes readCampaign return nothing once all reading has finished.
    void fault(const toml::source_region& at, const std::string& key, const std::string& why) {
        err << file << ":" << at.begin.line << ": " << key << ": " << why << "\n";
        ok = false;
    }

    // Every key of the table must be one of the known ones.
    void onlyKnown(const toml::table& t, const std::string& where,
                   const std::set<std::string>& known) {
        // Each unknown key gets its own fault, listing the known keys in sorted set order.
        for (const auto& [key, node] : t) {
            if (known.count(std::string(key.str()))) continue;
            std::string list;
            for (const auto& k : known) list += (list.empty() ? "" : ", ") + k;
            fault(key.source(), where + std::string(key.str()),
                  "unknown key (known: " + list + ")");
        }
    }
};

// std::to_chars without a format gives the shortest text that reads back as the same double and
// ignores the locale.
std::string numberText(double v) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

// A grid or set value as the text --set takes.
std::optional<std::string> valueText(const toml::node& n) {
    if (const auto* i = n.as_integer()) return std::to_string(i->get());
    if (const auto* f = n.as_floating_point()) return numberText(f->get());
    if (const auto* b = n.as_boolean()) return b->get() ? "1" : "0";
    if (const auto* s = n.as_string()) return s->get();
    return std::nullopt;
}

// A path as written, looked for in the working directory, then next to the campaign file.
std::string findPath(const std::string& path, const std::string& campaignFile) {
    if (fs::path(path).is_absolute() || fs::exists(path))
        return fs::absolute(path).lexically_normal().string();
    const fs::path beside = fs::path(campaignFile).parent_path() / path;
    return fs::exists(beside) ? beside.lexically_normal().string() : std::string();
}

std::string capitalised(std::string s) {
    if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

// FNV-1a, 64 bits, then mixed so that texts differing in their last character (the seed)
// give ids that differ everywhere: fixed across machines and versions.
std::uint64_t fnv(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 33);
}

// Applies the value to a throwaway Configuration, so setParameter decides whether the key exists
// and the value fits, and its error text becomes the fault.
void checkComponentKey(Checker& c, const toml::source_region& at, const std::string& where,
                       const std::string& key, const std::string& value) {
    if (key == "FieldDataFile") {
        c.fault(at, where + key, "the environment's field decides it");
        return;
    }
    Configuration scratch;
    std::string error;
    if (!setParameter(scratch, key, value, error)) c.fault(at, where + key, error);
}

// A missing node gives no settings and no fault; values are kept as text in table order. Only
// environment settings are checked with checkComponentKey; controller settings pass unchecked.
std::vector<Setting> readSets(Checker& c, const toml::node* node, const std::string& where,
                              bool component) {
    std::vector<Setting> sets;
    if (!node) return sets;
    const toml::table* t = node->as_table();
    if (!t) {
        c.fault(node->source(), where, "expected a table of KEY = VALUE");
        return sets;
    }
    for (const auto& [key, value] : *t) {
        const auto text = valueText(value);
        const std::string k(key.str());
        if (!text) {
            c.fault(key.source(), where + "." + k, "expected a number, a string or a boolean");
            continue;
        }
        if (component) checkComponentKey(c, key.source(), where + ".", k, *text);
        sets.emplace_back(k, *text);
    }
    return sets;
}

// Without seeds the campaign runs seed 1 only.
void readSeeds(Checker& c, const toml::table& root, Campaign& out) {
    const toml::node* seeds = root.get("seeds");
    if (!seeds) {
        out.seeds = {1};
        return;
    }
    auto seedOf = [&](const toml::node& n) -> std::optional<std::uint32_t> {
        const auto* i = n.as_integer();
        // The bound is the uint32 range, so the cast below cannot wrap.
        if (!i || i->get() < 0 || i->get() > 4294967295LL) {
            c.fault(n.source(), "seeds", "a seed is a whole number from 0 to 4294967295");
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(i->get());
    };
    if (const auto* list = seeds->as_array()) {
        for (const auto& n : *list)
            if (auto s = seedOf(n)) out.seeds.push_back(*s);
    } else if (const auto* range = seeds->as_table()) {
        c.onlyKnown(*range, "seeds.", {"from", "count"});
        const auto from = range->get("from") ? seedOf(*range->get("from")) : std::nullopt;
        const auto* count = range->get("count") ? range->get("count")->as_integer() : nullptr;
        // A table expands to from, from + 1, …, from + count − 1, e.g. { from = 10, count = 3 }
        // gives 10, 11, 12; count is capped at 1000000.
        if (!from || !count || count->get() < 1 || count->get() > 1000000)
            c.fault(seeds->source(), "seeds", "expected { from = N, count = K } with K from 1");
        else
            for (std::int64_t k = 0; k < count->get(); ++k)
                out.seeds.push_back(static_cast<std::uint32_t>(*from + k));
    } else {
        c.fault(seeds->source(), "seeds", "expected a list of seeds or { from = N, count = K }");
    }
    // Repeats are checked over all seeds collected, whichever form was used.
    std::set<std::uint32_t> unique(out.seeds.begin(), out.seeds.end());
    if (unique.size() != out.seeds.size()) c.fault(seeds->source(), "seeds", "a seed is repeated");
}

void readEnvironments(Checker& c, const toml::table& root, Campaign& out) {
    const toml::node* node = root.get("environment");
    // An absent key, a non-array or an empty array give the same fault, placed at the root when
    // the key is absent.
    const toml::array* list = node ? node->as_array() : nullptr;
    if (!list || list->empty()) {
        c.fault(node ? node->source() : root.source(), "environment",
                "at least one [[environment]] with a field is needed");
        return;
    }
    for (const auto& n : *list) {
        const toml::table* t = n.as_table();
        if (!t) {
            c.fault(n.source(), "environment", "expected [[environment]] tables");
            continue;
        }
        c.onlyKnown(*t, "environment.", {"name", "field", "config", "goal", "set"});
        Environment e;
        const auto field = (*t)["field"].value<std::string>();
        // An environment without a field is skipped entirely, so its other keys are not checked.
        if (!field) {
            c.fault(t->source(), "environment.field", "missing");
            continue;
        }
        e.field = findPath(*field, out.file);
        if (e.field.empty())
            c.fault(t->get("field")->source(), "environment.field", "no such file: " + *field);
        // The name defaults to the field file's stem, so two fields with the same stem need
        // explicit names or the duplicate check below fires.
        e.name = (*t)["name"].value_or(fs::path(*field).stem().string());
        if (const auto config = (*t)["config"].value<std::string>()) {
            e.config = findPath(*config, out.file);
            if (e.config.empty())
                c.fault(t->get("config")->source(), "environment.config",
                        "no such file: " + *config);
        }
        if (const toml::node* goal = t->get("goal")) {
            const toml::array* g = goal->as_array();
            std::vector<double> v;
            if (g)
                for (const auto& x : *g)
                    if (auto d = x.value<double>()) v.push_back(*d);
            // value<double> accepts integers too; any other entry makes v shorter than g and
            // fails. R defaults to 0.5 when only X and Y are given.
            if (!g || v.size() != g->size() || v.size() < 2 || v.size() > 3 ||
                (v.size() == 3 && !(v[2] > 0)))
                c.fault(goal->source(), "environment.goal",
                        "expected [X, Y] or [X, Y, R] in metres, R above 0");
            else
                e.goal = Goal{{v[0], v[1]}, v.size() == 3 ? v[2] : 0.5};
        }
        e.sets = readSets(c, t->get("set"), "environment.set", true);
        // Compared with earlier environments only; a duplicate is still added, and the fault stops
        // readCampaign from returning.
        for (const auto& other : out.environments)
            if (other.name == e.name)
                c.fault(t->source(), "environment.name",
                        "'" + e.name + "' is used twice; give each a name");
        out.environments.push_back(std::move(e));
    }
}

void readControllers(Checker& c, const toml::table& root, Campaign& out,
                     const std::string& programs) {
    const toml::node* node = root.get("controller");
    // Without [[controller]] a single controller named none runs vostrel-sim from the programs
    // folder, with no instance, conf or settings.
    if (!node) {
        out.controllers.push_back(
            {"none", (fs::path(programs) / "vostrel-sim").string(), "", "", {}});
        return;
    }
    const toml::array* list = node->as_array();
    if (!list) {
        c.fault(node->source(), "controller", "expected [[controller]] tables");
        return;
    }
    for (const auto& n : *list) {
        const toml::table* t = n.as_table();
        if (!t) {
            c.fault(n.source(), "controller", "expected [[controller]] tables");
            continue;
        }
        c.onlyKnown(*t, "controller.", {"name", "program", "instance", "conf", "set"});
        Controller k;
        const auto name = (*t)["name"].value<std::string>();
        // A dot is refused because readGrid and planJobs take the text before a grid key's dot as
        // a controller name.
        if (!name || name->empty() || name->find('.') != std::string::npos) {
            c.fault(t->source(), "controller.name", "missing, or holds a dot");
            continue;
        }
        k.name = *name;
        // none runs vostrel-sim whatever program says.
        if (k.name == "none") {
            k.program = (fs::path(programs) / "vostrel-sim").string();
        } else {
            // The default is a program named like the controller in the programs folder; the
            // result must be a regular file.
            const std::string program =
                (*t)["program"].value_or((fs::path(programs) / k.name).string());
            k.program = findPath(program, out.file);
            if (k.program.empty() || !fs::is_regular_file(k.program))
                c.fault(t->get("program") ? t->get("program")->source() : t->source(),
                        "controller.program", "no such program: " + program);
        }
        // The default instance is the capitalised name plus 0, e.g. pilot gives Pilot0.
        k.instance = (*t)["instance"].value_or(capitalised(k.name) + "0");
        if (const auto conf = (*t)["conf"].value<std::string>()) {
            k.conf = findPath(*conf, out.file);
            if (k.conf.empty())
                c.fault(t->get("conf")->source(), "controller.conf", "no such file: " + *conf);
        }
        k.sets = readSets(c, t->get("set"), "controller.set", false);
        for (const auto& other : out.controllers)
            if (other.name == k.name)
                c.fault(t->source(), "controller.name", "'" + k.name + "' is used twice");
        out.controllers.push_back(std::move(k));
    }
}

void readGrid(Checker& c, const toml::table& root, Campaign& out) {
    const toml::node* node = root.get("grid");
    if (!node) return;
    const toml::table* t = node->as_table();
    if (!t) {
        c.fault(node->source(), "grid", "expected a table [grid]");
        return;
    }
    for (const auto& [key, value] : *t) {
        GridAxis axis{std::string(key.str()), {}};
        const toml::array* list = value.as_array();
        if (!list || list->empty()) {
            c.fault(key.source(), "grid." + axis.key, "expected a list of values, e.g. [0.8, 1.0]");
            continue;
        }
        // A dotted key such as pilot.gain is that controller's own axis and its values are not
        // checked with the simulator; a plain key must be a simulator parameter, checked once per
        // value.
        const auto dot = axis.key.find('.');
        const bool own = dot != std::string::npos;
        if (own &&
            std::none_of(out.controllers.begin(), out.controllers.end(),
                         [&](const Controller& k) { return k.name == axis.key.substr(0, dot); }))
            c.fault(key.source(), "grid." + axis.key,
                    "no controller named '" + axis.key.substr(0, dot) + "'");
        for (const auto& v : *list) {
            const auto text = valueText(v);
            if (!text) {
                c.fault(v.source(), "grid." + axis.key, "expected numbers, strings or booleans");
                continue;
            }
            if (!own) checkComponentKey(c, key.source(), "grid.", axis.key, *text);
            // Values compare as text, so 1 and 1.0 both read as "1" and count as repeated; the
            // repeat is still appended.
            if (std::find(axis.values.begin(), axis.values.end(), *text) != axis.values.end())
                c.fault(v.source(), "grid." + axis.key, "the value " + *text + " is repeated");
            axis.values.push_back(*text);
        }
        out.grid.push_back(std::move(axis));
    }
}

}  // namespace

std::optional<Campaign> readCampaign(const std::string& path, const std::string& programs,
                                     std::ostream& err) {
    Campaign out;
    out.file = fs::absolute(path).lexically_normal().string();
    out.programs = programs;
    toml::table root;
    try {
        // A syntax error ends reading at once with its line, as nothing after it can be checked.
        root = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        err << path << ":" << e.source().begin.line << ": " << e.description() << "\n";
        return std::nullopt;
    }
    Checker c{path, err};
    c.onlyKnown(root, "",
                {"name", "cycles", "max_seconds", "period_ms", "seeds", "threads", "outputs",
                 "stop_on_collision", "environment", "controller", "grid"});
    out.name = root["name"].value_or(fs::path(path).stem().string());
    // A missing key gives the fallback without a fault; a wrong type or out-of-range value is a
    // fault and also gives the fallback so reading can go on.
    auto whole = [&](const char* key, std::int64_t low, std::int64_t high, std::int64_t fallback) {
        const toml::node* n = root.get(key);
        if (!n) return fallback;
        const auto* i = n->as_integer();
        if (!i || i->get() < low || i->get() > high) {
            c.fault(n->source(), key,
                    fmt::format("expected a whole number from {} to {}", low, high));
            return fallback;
        }
        return i->get();
    };
    // 0 marks cycles as not given; it cannot come from the file, whose lower bound is 1.
    out.cycles = static_cast<int>(whole("cycles", 1, 100000000, 0));
    out.periodMs = static_cast<std::uint32_t>(whole("period_ms", 1, 1000000, 100));
    out.threads = static_cast<int>(whole("threads", 1, 1024, 1));
    if (const toml::node* n = root.get("max_seconds")) {
        const auto v = n->value<double>();
        if (!v || !(*v > 0))
            c.fault(n->source(), "max_seconds", "expected a number of seconds above 0");
        else
            out.maxSeconds = *v;
        if (root.get("cycles"))
            c.fault(n->source(), "max_seconds", "give either cycles or max_seconds");
    }
    // With neither cycles nor max_seconds, runs last 100 cycles.
    if (out.cycles == 0 && out.maxSeconds == 0) out.cycles = 100;
    // Wrong-typed flags are faults here; value_or then reads them as false.
    for (const char* flag : {"outputs", "stop_on_collision"}) {
        const toml::node* n = root.get(flag);
        if (n && !n->is_boolean()) c.fault(n->source(), flag, "expected true or false");
    }
    out.outputs = root["outputs"].value_or(false);
    out.stopOnCollision = root["stop_on_collision"].value_or(false);
    readSeeds(c, root, out);
    readEnvironments(c, root, out);
    readControllers(c, root, out, programs);
    readGrid(c, root, out);
    if (!c.ok) return std::nullopt;
    return out;
}

// Settings are sorted first, so grid order does not change the id. The text joins environment,
// controller and each key=value with newlines and ends with the seed; its hash, printed as 16 hex
// digits, is cut to the first 12.
std::string jobId(const std::string& environment, const std::string& controller,
                  std::vector<Setting> settings, std::uint32_t seed) {
    std::sort(settings.begin(), settings.end());
    std::string text = environment + '\n' + controller + '\n';
    for (const auto& [k, v] : settings) text += k + '=' + v + '\n';
    text += std::to_string(seed);
    return fmt::format("{:016x}", fnv(text)).substr(0, 12);
}

// Jobs come out by environment, then controller, then grid combination, with seeds innermost.
std::vector<Job> planJobs(const Campaign& c) {
    std::vector<Job> jobs;
    for (std::size_t e = 0; e < c.environments.size(); ++e) {
        for (std::size_t k = 0; k < c.controllers.size(); ++k) {
            // The axes that apply to this controller: the component's and its own.
            std::vector<const GridAxis*> axes;
            for (const GridAxis& a : c.grid) {
                const auto dot = a.key.find('.');
                if (dot == std::string::npos || a.key.substr(0, dot) == c.controllers[k].name)
                    axes.push_back(&a);
            }
            // at is a mixed-radix counter, one digit per axis; readGrid stores no empty axis, so
            // values[at[i]] stays in range.
            std::vector<std::size_t> at(axes.size(), 0);
            for (;;) {
                std::vector<Setting> settings;
                for (std::size_t i = 0; i < axes.size(); ++i)
                    settings.emplace_back(axes[i]->key, axes[i]->values[at[i]]);
                for (std::uint32_t seed : c.seeds)
                    jobs.push_back(
                        {jobId(c.environments[e].name, c.controllers[k].name, settings, seed), e, k,
                         settings, seed});
                // The last axis turns fastest: it is incremented and, on reaching its size, reset
                // to 0 while the carry moves left; when the carry passes the first axis, i reaches
                // 0 and all combinations are done. Axes of 2 and 3 values give 00, 01, 02, 10, 11,
                // 12. With no axes the loop runs once, one job per seed.
                std::size_t i = axes.size();
                while (i > 0 && ++at[i - 1] == axes[i - 1]->values.size()) at[--i] = 0;
                if (i == 0) break;
            }
        }
    }
    return jobs;
}

}  // namespace vostrel::campaign
