#include "model/TextCompare.h"

#include <QCollator>
#include <QLocale>

namespace vesper {

int localizedCaseInsensitiveCompare(const QString& a, const QString& b)
{
    // A collator per thread, rebuilt when the default locale changes.
    thread_local QLocale collatorLocale;
    thread_local QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    if (collatorLocale != QLocale()) {
        collatorLocale = QLocale();
        collator = QCollator(collatorLocale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
    }
    return collator.compare(a, b);
}

} // namespace vesper
