#include "VeilbrookKit/LanguageModel.h"

#include "VeilbrookKit/Error.h"

namespace veilbrook {

namespace {

// No on-device model exists on this platform.
class AbsentLanguageModel final : public LanguageModel {
public:
    LanguageModelAvailability availability() const override { return LanguageModelAvailability::deviceNotEligible; }
    PHIFindings respond(const QString&, const QString&, std::stop_token) const override
    {
        // Throws rather than returning empty findings, which a caller could mistake for a text
        // without identifiers.
        throw Error("no on-device language model is available");
    }
};

} // namespace

// The returned pointer is to a string literal, valid for the whole run and not to be freed.
const char* PHIFindings::schemaJson()
{
    return R"json({
  "type" : "object",
  "properties" : {
    "entities" : {
      "type" : "array",
      "description" : "Every PHI or PII identifier found in the text",
      "items" : {
        "type" : "object",
        "properties" : {
          "type" : {
            "type" : "string",
            "description" : "An uppercase PHI/PII category label (e.g. NAME, SSN, ADDRESS, DOB). Use OTHER only for a value that truly identifies a person but fits no named category, never for ordinary words"
          },
          "value" : {
            "type" : "string",
            "description" : "The exact identifier substring, copied verbatim from the input text"
          },
          "confidence" : {
            "type" : "number",
            "description" : "Confidence from 0.0 to 1.0"
          }
        },
        "required" : ["type", "value", "confidence"]
      }
    }
  },
  "required" : ["entities"]
})json";
}

// One shared instance, created on the first call and never null, so callers may dereference the
// result directly.
std::shared_ptr<const LanguageModel> LanguageModel::system()
{
    static const auto model = std::make_shared<const AbsentLanguageModel>();
    return model;
}

} // namespace veilbrook
