/*
 * Forms the reasons the control tool gives for refusing an action, each as text that is empty when
 * there is no objection. portMismatch compares two port profiles. parameterRefusal checks a key
 * and value against the component's configuration sets, including its type and constraint sets.
 * transitionRefusal names the state an operation needs. setNames and readTime read the component's
 * configuration for messages.
 */
#include "app/ctl_refusal.hpp"

#include "rtc/config_constraint.hpp"
#include "rtc/nv_util.hpp"
#include "rtc/transport_errors.hpp"

#include <optional>
#include <set>

namespace ctl {

namespace {

// A missing property gives an empty string, which the callers treat as not stated.
std::string property(const RTC::PortProfile& p, const char* name) {
    return rtc::findString(p.properties, name).value_or("");
}

// "IDL:RTC/TimedLong:1.0", "RTC::TimedLong" and "TimedLong" name the same type; peers of
// different framework versions publish different forms.
std::string typeName(std::string t, bool last) {
    // "IDL:RTC/TimedLong:1.0" keeps RTC/TimedLong, "RTC::TimedLong" becomes RTC/TimedLong, and
    // last keeps TimedLong. A name without / is kept whole.
    if (t.rfind("IDL:", 0) == 0) t = t.substr(4, t.rfind(':') - 4);
    for (auto p = t.find("::"); p != std::string::npos; p = t.find("::")) t.replace(p, 2, "/");
    return last ? t.substr(t.rfind('/') + 1) : t;
}

bool sameType(const std::string& a, const std::string& b) {
    // Full names are compared only when both have a scope; otherwise only the last parts are
    // compared, so TimedLong matches RTC/TimedLong.
    const bool qualified = typeName(a, false).find('/') != std::string::npos &&
                           typeName(b, false).find('/') != std::string::npos;
    return typeName(a, !qualified) == typeName(b, !qualified);
}

std::string portLabel(const RTC::PortProfile& p) {
    return std::string(static_cast<const char*>(p.name));
}

}  // namespace

std::string portMismatch(const RTC::PortProfile& a, const RTC::PortProfile& b) {
    const std::string kindA = property(a, "port.port_type");
    const std::string kindB = property(b, "port.port_type");
    if (kindA.empty() || kindB.empty()) return {};  // a peer that does not say
    // Two ports of the same non-service kind, such as two out-ports, are refused. Two service
    // ports go on to the type check.
    if (kindA == kindB && kindA != "CorbaPort")
        return portLabel(a) + " and " + portLabel(b) + " are both " + kindA +
               "s; connect an out-port to an in-port";
    if ((kindA == "CorbaPort") != (kindB == "CorbaPort"))
        return portLabel(a) + " is a " + kindA + " and " + portLabel(b) + " a " + kindB +
               "; a service port connects only to a service port";
    const std::string typeA = property(a, "dataport.data_type");
    const std::string typeB = property(b, "dataport.data_type");
    // Data types are compared only when both ports state one.
    if (!typeA.empty() && !typeB.empty() && !sameType(typeA, typeB))
        return portLabel(a) + " carries " + typeA + " but " + portLabel(b) + " carries " + typeB;
    return {};
}

std::string setNames(SDOPackage::Configuration_ptr conf) {
    SDOPackage::ConfigurationSetList_var sets = conf->get_configuration_sets();
    std::string out;
    for (CORBA::ULong i = 0; i < sets->length(); ++i)
        out += (i > 0 ? ", " : "") + std::string(static_cast<const char*>(sets[i].id));
    return out;
}

std::string parameterRefusal(SDOPackage::Configuration_ptr conf, const std::string& setId,
                             const std::string& key, const std::string& value, bool add,
                             bool force) {
    // Set ids starting with _ are refused before the component is asked.
    if (setId.rfind('_', 0) == 0)
        return "set " + setId + " describes the parameters and cannot be activated";
    SDOPackage::ConfigurationSetList_var sets = conf->get_configuration_sets();
    std::set<std::string> known;
    std::optional<std::string> constraint;
    std::optional<std::string> type;
    for (CORBA::ULong i = 0; i < sets->length(); ++i) {
        const std::string id = static_cast<const char*>(sets[i].id);
        const auto found = rtc::findString(sets[i].configuration_data, key);
        // The constraint and type sets give only this key's entry, or nullopt when it is absent;
        // their other keys are not counted as parameters.
        if (id == rtc::kConstraintSet) {
            constraint = found;
            continue;
        }
        if (id == rtc::kTypeSet) {
            type = found;
            continue;
        }
        // Known names come only from the default set and the target set.
        if (id != "default" && id != setId) continue;
        for (CORBA::ULong j = 0; j < sets[i].configuration_data.length(); ++j)
            known.insert(static_cast<const char*>(sets[i].configuration_data[j].name));
    }
    // --add skips this check and --force does not. The names come sorted, from the std::set.
    if (!add && known.count(key) == 0) {
        std::string names;
        for (const auto& k : known) names += (names.empty() ? "" : ", ") + k;
        return "no parameter \"" + key + "\" (--add creates it); the parameters are: " + names;
    }
    std::string why;
    // The type is checked before the constraint, so a value of the wrong type reports the type.
    if (!force && type && !rtc::convertsTo(*type, value, why))
        return "value for " + key + " refused: " + why + " (--force sets it anyway)";
    if (!force && constraint && !rtc::satisfiesConstraint(*constraint, value, why))
        return "value for " + key + " refused: " + why + " (--force sets it anyway)";
    return {};
}

std::string readTime(SDOPackage::Configuration_ptr conf, const std::string& key) {
    try {
        SDOPackage::ConfigurationSet_var set = conf->get_configuration_set(rtc::kReadSet);
        return rtc::findString(set->configuration_data, key).value_or("");
    } catch (const CORBA::UserException&) {
        return {};  // a component that publishes no such set
    } catch (const CORBA::Exception& e) {
        rtc::noteTransportError("vostrel-ctl: the component's read set", e);
        return {};
    }
}

std::string transitionRefusal(const std::string& operation, const std::string& state) {
    // Any operation other than activate and deactivate, such as reset, needs ERROR. Activate in
    // ERROR gives "it is ERROR, and activate needs it INACTIVE (reset it first)".
    const char* needs = operation == "activate"     ? "INACTIVE"
                        : operation == "deactivate" ? "ACTIVE"
                                                    : "ERROR";
    std::string text = "it is " + state + ", and " + operation + " needs it " + needs;
    if (operation == "activate" && state == "ERROR") text += " (reset it first)";
    return text;
}

}  // namespace ctl
