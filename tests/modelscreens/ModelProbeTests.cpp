// What the probes send and show: the connection chat would use for a form's fields, the ids a search
// keeps, and addresses stripped of credentials for footers and the log.

#include "Controllers/ModelProbe.h"
#include "Controllers/SettingsViewController.h"

#include <gtest/gtest.h>

TEST(ModelProbe, EmptyFieldsMeanWhatTheChatWouldUse)
{
    ASSERT_TRUE(SettingsViewController::setCredentialSetting(QString::fromLatin1(SettingsKeyAPIKey), QStringLiteral("sk-global")));
    const ModelProbe::Connection fallback = ModelProbe::connectionForFields(QStringLiteral("  "), QStringLiteral(" \n"), QStringLiteral("deepseek"));
    EXPECT_EQ("sk-global", fallback.apiKey);
    EXPECT_EQ(SettingsViewController::defaultBaseURLForTemplate(QStringLiteral("deepseek")), fallback.baseURL);
    EXPECT_EQ("deepseek", fallback.templateID);

    const ModelProbe::Connection own = ModelProbe::connectionForFields(QStringLiteral(" https://h.example/v1 "), QStringLiteral(" sk-own "),
        QStringLiteral("custom"));
    EXPECT_EQ("sk-own", own.apiKey);
    EXPECT_EQ("https://h.example/v1", own.baseURL);
    EXPECT_TRUE(ModelProbe::connectionForFields(QString(), QString(), QStringLiteral("custom")).baseURL.isEmpty());
}

TEST(ModelProbe, KeepsTheStringsAmongTheFirstEight)
{
    QVariantList reply;
    for (int i = 0; i < 20; ++i)
        reply.append(i == 3 ? QVariant(7) : QVariant(QStringLiteral("m%1").arg(i)));
    EXPECT_EQ((QStringList { "m0", "m1", "m2", "m4", "m5", "m6", "m7" }), ModelProbe::firstEightIDs(reply));
}

TEST(ModelProbe, DisplayableURLDropsUserInfoAndQuery)
{
    const QList<std::pair<QString, QString>> cases {
        { "https://user:secret@api.example/v1?key=abc#x", "https://api.example/v1" },
        { "https://api.example/v1", "https://api.example/v1" },
        { "api.example/v1?token=t", "api.example/v1" },
        { "user:pw@api.example/v1", "api.example/v1" },
        { "", "" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(expected, ModelProbe::displayableURL(input)) << input.toStdString();
}
