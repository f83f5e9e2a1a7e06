#include "model/TextCompare.h"

#include <QCollator>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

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

    explicit CollationCache(const QLocale& locale) : locale(locale), collator(locale)
    {
        collator.setCaseSensitivity(Qt::CaseInsensitive);
    }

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

/// The ASCII characters that the collation's root order weighs, in that order, a capital letter weighing as its small
/// one; every other ASCII character (the controls but these five) is ignored. English tailors none of it.
constexpr std::string_view kRootOrderOfAscii =
    "\t\n\v\f\r _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$0123456789abcdefghijklmnopqrstuvwxyz";

constexpr std::array<quint8, 128> kRootWeightOfAscii = [] {
    std::array<quint8, 128> weights{};
    for (std::size_t i = 0; i < kRootOrderOfAscii.size(); ++i) {
        const auto character = std::size_t(kRootOrderOfAscii[i]);
        weights[character] = quint8(i + 1);
        if (character >= 'a' && character <= 'z')
            weights[character - 'a' + 'A'] = quint8(i + 1);
    }
    return weights;
}();

bool isAscii(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

/// Two ASCII texts in the order the collator gives them at the strength that ignores case, without it: the weights
/// of their characters compared in turn, the ignored ones skipped.
int compareAsciiInRootOrder(const QString& a, const QString& b)
{
    const auto weightAt = [](const QString& text, qsizetype& at) {
        while (at < text.size()) {
            if (const quint8 weight = kRootWeightOfAscii[text[at++].unicode()])
                return int(weight);
        }
        return 0;
    };
    qsizetype atA = 0;
    qsizetype atB = 0;
    for (;;) {
        const int weightA = weightAt(a, atA);
        const int weightB = weightAt(b, atB);
        if (weightA != weightB || weightA == 0)
            return weightA - weightB;
    }
}

} // namespace

int localizedCaseInsensitiveCompare(const QString& a, const QString& b)
{
    // English names in ASCII, the common case, never open a collator: its code and tables stay out of memory.
    const QLocale locale;
    if (locale.language() == QLocale::English && isAscii(a) && isAscii(b))
        return compareAsciiInRootOrder(a, b);
    // One cache per thread, made at the first other text and again when the default locale changes.
    thread_local std::unique_ptr<CollationCache> cache;
    if (!cache || cache->locale != locale)
        cache = std::make_unique<CollationCache>(locale);
    const QCollatorSortKey keyA = cache->key(a);
    const QCollatorSortKey keyB = cache->key(b);
    return keyA.compare(keyB);
}

} // namespace vesper
