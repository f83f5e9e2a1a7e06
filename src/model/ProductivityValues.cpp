#include "model/ProductivityValues.h"

#include "platform/Json.h"

namespace vesper {

using namespace Qt::StringLiterals;

QString rawValue(ProductivityLabel label)
{
    switch (label) {
    case ProductivityLabel::distracting:
        return u"distracting"_s;
    case ProductivityLabel::neutral:
        return u"neutral"_s;
    case ProductivityLabel::productive:
        return u"productive"_s;
    }
    return {};
}

ProductivityLabel readProductivityLabel(const QJsonValue& value, const QString& path)
{
    return readRawValue<ProductivityLabel>(value, path);
}

QJsonValue writeProductivityLabel(ProductivityLabel label)
{
    return rawValue(label);
}

QString rawValue(ProductivityTrendsRange range)
{
    switch (range) {
    case ProductivityTrendsRange::sevenDays:
        return u"sevenDays"_s;
    case ProductivityTrendsRange::thirtyDays:
        return u"thirtyDays"_s;
    case ProductivityTrendsRange::ninetyDays:
        return u"ninetyDays"_s;
    case ProductivityTrendsRange::allTime:
        return u"allTime"_s;
    }
    return {};
}

QString rawValue(ProductivityTarget::Kind kind)
{
    switch (kind) {
    case ProductivityTarget::Kind::app:
        return u"app"_s;
    case ProductivityTarget::Kind::website:
        return u"website"_s;
    }
    return {};
}

QString ProductivityHeatmapCell::id() const
{
    return QString::number(weekdayIndex) + u'-' + QString::number(hour);
}

} // namespace vesper
