/*
 * Checks for four locales that longTimeFormat removes the zone: the text it gives for 14:05:09
 * keeps the minutes and seconds and appears within the locale's full long time text.
 */
#include "LocaleText.h"

#include <gtest/gtest.h>

#include <QTime>

using orveld::longTimeFormat;

TEST(LocaleText, LongTimeFormatDropsOnlyTheZone) {
    for (const char* name : {"en_US", "de_DE", "fr_FR", "ja_JP"}) {
        SCOPED_TRACE(name);
        const QLocale locale{QString::fromLatin1(name)};
        const QString withZone = locale.toString(QTime(14, 5, 9), QLocale::LongFormat);
        const QString shown = locale.toString(QTime(14, 5, 9), longTimeFormat(locale));
        // 't' is the time zone field in Qt format strings.
        EXPECT_FALSE(longTimeFormat(locale).contains(u't')) << longTimeFormat(locale).toStdString();
        EXPECT_TRUE(shown.contains(u'5') && shown.contains(QStringLiteral("09"))) << shown.toStdString();
        EXPECT_TRUE(withZone.startsWith(shown) || withZone.endsWith(shown) || withZone.contains(shown))
            << withZone.toStdString() << " / " << shown.toStdString();
    }
}
