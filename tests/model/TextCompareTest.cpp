#include "model/TextCompare.h"

#include <QCollator>
#include <QLocale>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <utility>

using namespace vesper;

namespace {

int sign(int value)
{
    return (value > 0) - (value < 0);
}

/// Sets the default locale for the life of the value, and the one before it back afterwards.
class DefaultLocale
{
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_previous); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    QLocale m_previous;
};

/// The collator's own order, ignoring case, which the comparison must give.
struct CollatorOrder
{
    QCollator collator;

    explicit CollatorOrder(const QLocale& locale) : collator(locale)
    {
        collator.setCaseSensitivity(Qt::CaseInsensitive);
    }

    int operator()(const QString& a, const QString& b) const
    {
        return sign(collator.sortKey(a).compare(collator.sortKey(b)));
    }
};

} // namespace

TEST(TextCompare, AsciiTextsInEnglishOrderAsTheCollatorDoes)
{
    for (const QLocale& locale :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::English, QLocale::UnitedKingdom)}) {
        SCOPED_TRACE(locale.name().toStdString());
        const DefaultLocale inForce(locale);
        const CollatorOrder expected(locale);
        // Every pair of ASCII characters alone, and between letters, where an ignored character shows.
        for (char16_t first = 0; first < 0x80; ++first) {
            for (char16_t second = 0; second < 0x80; ++second) {
                for (const auto& [a, b] : {std::pair(QString(QChar(first)), QString(QChar(second))),
                                           std::pair(QStringLiteral("a") + QChar(first) + QStringLiteral("B"),
                                                     QStringLiteral("A") + QChar(second) + QStringLiteral("b"))}) {
                    ASSERT_EQ(sign(localizedCaseInsensitiveCompare(a, b)), expected(a, b))
                        << a.toUtf8().toPercentEncoding().toStdString() << " "
                        << b.toUtf8().toPercentEncoding().toStdString();
                }
            }
        }
        // Texts of names' characters, often sharing a start or differing only in case or in an ignored character.
        const QString common = QStringLiteral("aAbBzZ09 .-_");
        const QString any = common + QStringLiteral("'()&+@~$\\/|^`[]{}#%*!?\"<=>:;,\t\n\r\x01\x1f\x7f");
        QRandomGenerator random(7);
        const auto character = [&] {
            return random.bounded(3) ? common[random.bounded(int(common.size()))]
                                     : any[random.bounded(int(any.size()))];
        };
        for (int round = 0; round < 20000; ++round) {
            QString a;
            for (int i = random.bounded(7); i > 0; --i)
                a += character();
            QString b = random.bounded(2) ? a : QString();
            for (int i = random.bounded(4); i > 0; --i) {
                if (!b.isEmpty() && random.bounded(2))
                    b[random.bounded(int(b.size()))] = character();
                else
                    b += character();
            }
            ASSERT_EQ(sign(localizedCaseInsensitiveCompare(a, b)), expected(a, b))
                << a.toUtf8().toPercentEncoding().toStdString() << " " << b.toUtf8().toPercentEncoding().toStdString();
        }
    }
}

TEST(TextCompare, OtherTextsAndLanguagesOrderByTheirCollation)
{
    struct Case
    {
        QLocale locale;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        // Accents and case count for nothing beside a letter that differs.
        {QLocale(QLocale::English, QLocale::UnitedStates), "éclair", "Eclipse"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "Äpfel", "apple pie"},
        // Danish sorts a double a as the letter after z, though both names are ASCII.
        {QLocale(QLocale::Danish, QLocale::Denmark), "Zebra", "Aarhus"},
        // Lithuanian sorts y with i.
        {QLocale(QLocale::Lithuanian, QLocale::Lithuania), "iy", "ja"},
    };
    for (const Case& test : cases) {
        const DefaultLocale inForce(test.locale);
        const QString before = QString::fromUtf8(test.before);
        const QString after = QString::fromUtf8(test.after);
        EXPECT_LT(localizedCaseInsensitiveCompare(before, after), 0) << test.before << " " << test.after;
        EXPECT_GT(localizedCaseInsensitiveCompare(after, before), 0) << test.before << " " << test.after;
        EXPECT_EQ(sign(localizedCaseInsensitiveCompare(before, after)), CollatorOrder(test.locale)(before, after));
    }
    const DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(localizedCaseInsensitiveCompare(QStringLiteral("Mail"), QStringLiteral("mAIL")), 0);
}
