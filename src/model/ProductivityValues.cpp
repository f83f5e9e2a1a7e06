#include "model/ProductivityValues.h"

#include "platform/Json.h"

namespace vesper {

using namespace Qt::StringLiterals;

ProductivityLabel readProductivityLabel(const QJsonValue& value, const QString& path)
{
    return readRawValue<ProductivityLabel>(value, path);
}

QJsonValue writeProductivityLabel(ProductivityLabel label)
{
    return rawValue(label);
}

QString ProductivityHeatmapCell::id() const
{
    return QString::number(weekdayIndex) + u'-' + QString::number(hour);
}

} // namespace vesper
