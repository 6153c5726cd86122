#include "VeilbrookKit/Ruleset.h"

#include "VeilbrookKit/Json.h"
#include "VeilbrookKit/Resources.h"
#include "VeilbrookKit/VeilbrookError.h"

#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <cmath>

namespace veilbrook {

namespace {

const nlohmann::json& required(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        throw JsonDecodeError(std::string("missing key \"") + key + "\"");
    return *it;
}

// A JSON null counts as absent.
const nlohmann::json* optional(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

QString text(const nlohmann::json& value, const char* key)
{
    if (!value.is_string())
        throw JsonDecodeError(std::string("\"") + key + "\" is not a string");
    return fromStd(value.get<std::string>());
}

double number(const nlohmann::json& value, const char* key)
{
    if (!value.is_number())
        throw JsonDecodeError(std::string("\"") + key + "\" is not a number");
    return value.get<double>();
}

qint64 integer(const nlohmann::json& value, const char* key)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9.0e18)
            return static_cast<qint64>(d);
    }
    throw JsonDecodeError(std::string("\"") + key + "\" is not an integer");
}

void requireObject(const nlohmann::json& j, const char* what)
{
    if (!j.is_object())
        throw JsonDecodeError(std::string(what) + " is not an object");
}

} // namespace

void to_json(nlohmann::json& j, const RegexRule& rule)
{
    j = nlohmann::json::object();
    j["type"] = toStd(rule.type);
    j["name"] = toStd(rule.name);
    j["pattern"] = toStd(rule.pattern);
    j["confidence"] = rule.confidence;
    if (rule.caseInsensitive)
        j["caseInsensitive"] = *rule.caseInsensitive;
    if (rule.disposition)
        j["disposition"] = toStd(rawValue(*rule.disposition));
    if (!rule.scanCores.empty()) {
        auto& cores = j["scanCores"] = nlohmann::json::array();
        for (const ScanCore& core : rule.scanCores) {
            nlohmann::json c = { { "core", toStd(core.core) } };
            if (!core.lead.isEmpty())
                c["lead"] = toStd(core.lead);
            if (!core.folds.isEmpty())
                c["folds"] = toStd(core.folds);
            cores.push_back(std::move(c));
        }
    }
}

void from_json(const nlohmann::json& j, RegexRule& rule)
{
    requireObject(j, "rule");
    rule.type = text(required(j, "type"), "type");
    rule.name = text(required(j, "name"), "name");
    rule.pattern = text(required(j, "pattern"), "pattern");
    rule.confidence = number(required(j, "confidence"), "confidence");
    rule.caseInsensitive.reset();
    if (const auto* ci = optional(j, "caseInsensitive")) {
        if (!ci->is_boolean())
            throw JsonDecodeError("\"caseInsensitive\" is not a boolean");
        rule.caseInsensitive = ci->get<bool>();
    }
    rule.disposition.reset();
    if (const auto* d = optional(j, "disposition")) {
        const auto parsed = fromRawValue<Disposition>(text(*d, "disposition"));
        if (!parsed)
            throw JsonDecodeError("\"disposition\" is neither \"redact\" nor \"flag\"");
        rule.disposition = *parsed;
    }
    rule.scanCores.clear();
    if (const auto* cores = optional(j, "scanCores")) {
        if (!cores->is_array())
            throw JsonDecodeError("\"scanCores\" is not an array");
        for (const auto& c : *cores) {
            requireObject(c, "scan core");
            const auto* lead = optional(c, "lead");
            const auto* folds = optional(c, "folds");
            rule.scanCores.push_back({ lead ? text(*lead, "lead") : QString(), text(required(c, "core"), "core"),
                folds ? text(*folds, "folds") : QString() });
        }
    }
}

void to_json(nlohmann::json& j, const Ruleset& ruleset)
{
    j = nlohmann::json::object();
    j["version"] = ruleset.version;
    j["rules"] = ruleset.rules;
}

void from_json(const nlohmann::json& j, Ruleset& ruleset)
{
    requireObject(j, "rules resource");
    ruleset.version = integer(required(j, "version"), "version");
    const auto& rules = required(j, "rules");
    if (!rules.is_array())
        throw JsonDecodeError("\"rules\" is not an array");
    ruleset.rules.clear();
    ruleset.rules.reserve(rules.size());
    for (const auto& rule : rules)
        ruleset.rules.push_back(rule.get<RegexRule>());
}

Ruleset Ruleset::decode(const QByteArray& json)
{
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(json.constBegin(), json.constEnd());
    } catch (const nlohmann::json::exception& e) {
        throw JsonDecodeError(e.what());
    }
    return parsed.get<Ruleset>();
}

Ruleset Ruleset::bundled()
{
    const QString path = resourcePath(QStringLiteral("ruleset.json"));
    if (!QFileInfo(path).isFile())
        throw VeilbrookError::rulesetMissing();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(("cannot read the rules resource: " + file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(("cannot read the rules resource: " + file.errorString()).toStdString());
    return decode(bytes);
}

} // namespace veilbrook
