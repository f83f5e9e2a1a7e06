#include "model/TextCompare.h"

#include <QCollator>
#include <QHash>
#include <QLocale>

namespace vesper {

namespace {

/// Names repeat across the rows sorted at every enforcement tick: their collation keys are made once and compared as
/// bytes afterwards, which gives the collator's own order. A key is handed out as a copy (it shares its bytes), never
/// as a reference into the cache: making the other key of a comparison may rehash or clear the cache.
constexpr qsizetype kSortKeyCacheLimit = 8192;

struct CollationCache
{
    QLocale locale;
    QCollator collator;
    QHash<QString, QCollatorSortKey> keys;

    CollationCache() : collator(locale) { collator.setCaseSensitivity(Qt::CaseInsensitive); }

    QCollatorSortKey key(const QString& text)
    {
        auto found = keys.constFind(text);
        if (found != keys.constEnd())
            return *found;
        if (keys.size() >= kSortKeyCacheLimit)
            keys.clear();
        return *keys.insert(text, collator.sortKey(text));
    }
};

} // namespace

int localizedCaseInsensitiveCompare(const QString& a, const QString& b)
{
    // One cache per thread, rebuilt when the default locale changes.
    thread_local CollationCache cache;
    if (cache.locale != QLocale()) {
        cache.locale = QLocale();
        cache.collator = QCollator(cache.locale);
        cache.collator.setCaseSensitivity(Qt::CaseInsensitive);
        cache.keys.clear();
    }
    const QCollatorSortKey keyA = cache.key(a);
    const QCollatorSortKey keyB = cache.key(b);
    return keyA.compare(keyB);
}

} // namespace vesper
