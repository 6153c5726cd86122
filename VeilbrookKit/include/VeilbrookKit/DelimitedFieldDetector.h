#pragma once

#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookKit/EntityType.h"
#include "VeilbrookKit/Error.h"

#include <QString>

#include <map>
#include <optional>

namespace veilbrook {

// What a header (or JSON key) names: the kind of identifier its values hold,
// and whether they are redacted or only flagged for review.
struct FieldColumn {
    EntityType type;
    Disposition disposition = Disposition::redact;
};

// Finds identifiers in comma- or tab-separated tables with a header row: every
// column whose header names an identifier is reported. Code columns (CPT,
// ICD-10) are only flagged, and only where the value has the code's shape.
// Messages of segments are read by the place of each field; the name and
// address elements of a clinical document's markup and the elements of an
// image header dumped as text by what they hold.
class DelimitedFieldDetector final : public EntityDetector {
public:
    DelimitedFieldDetector() = default;

    DetectionSource source() const override { return DetectionSource::structuredField; }
    QString name() const override { return QStringLiteral("the delimited-field detector"); }
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop) const override;

    // Lower-cases the text and keeps only letters and characters with a
    // numeric value: "Member ID", "member_id" and "MEMBER-ID" give "memberid".
    static QString normalise(const QString& header);

    // Normalised header word to the column it names. Built once, read-only.
    static const std::map<QString, FieldColumn>& columns();

    // The column a table header names: a row of `columns`, or a header
    // that ends with one of the identifier words that stand last in longer
    // headers ("Patient First Name", "Subscriber DOB", "Provider NPI",
    // "Emergency Contact Phone"). Null when it names none.
    static const FieldColumn* headerColumn(const QString& normalised);
    // Whether `value` has the shape of the code labelled `label` ("cpt",
    // "icd10"). False for a label without a shape.
    static bool matchesCodeShape(const QString& label, const QString& value);
    // The pattern text of each code shape that compiled.
    static const std::map<QString, QString>& codeShapes();

    // The column's finding for a trimmed value: a redact column always gives
    // one; a flag column only when the value has its code's shape.
    static bool reports(const FieldColumn& column, const QString& value);

    static constexpr double confidence = 0.9;

private:
    // The findings of a table whose header names a column.
    std::vector<DetectedEntity> tableFindings(const QString& text, std::stop_token stop) const;
};

} // namespace veilbrook
