#pragma once
// Filter expressions of DataSet::SetFilter (internal to the engine): parsed
// once against the dataset's fields, then evaluated against its active
// record (the row being filtered).

#include "platform/dataset/DataSetTypes.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>
#include <vector>

namespace zb::dataset {

class DataSet;
class Field;

class FilterExpression
{
public:
    // Raises EDatabaseError for a syntax error or an unknown field on the
    // left of a comparison.
    static std::unique_ptr<FilterExpression> parse(const QString &text, const DataSet &dataSet,
                                                   FilterOptions options);
    ~FilterExpression();
    bool matches() const;

    struct Node;

private:
    FilterExpression() = default;
    std::unique_ptr<Node> m_root;
    FilterOptions m_options;
};

} // namespace zb::dataset
