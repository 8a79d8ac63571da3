// The English table of this desktop: the five texts that name another
// desktop's programs read as this one's, in C++ and in QML, whatever view asks;
// every other key stays as it is.

#include "ui/views/PlatformWords.h"
#include "ui/views/QmlSetup.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

using namespace tavro;

namespace {

class PlatformWordsTest : public ::testing::TestWithParam<std::pair<const char*, const char*>> {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(PlatformWords::install()); }
};

TEST_P(PlatformWordsTest, RendersInEveryContext)
{
    const auto& [key, shown] = GetParam();
    for (const char* context : {"Settings", "MainWindow", "OnboardingView", "SomeFutureView"})
        EXPECT_EQ(QCoreApplication::translate(context, key), QString::fromUtf8(shown)) << context;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PlatformWordsTest,
    ::testing::Values(std::pair{"Show in Finder", "Show in Files"},
                      std::pair{"Show Logs in Finder", "Show Logs in Files"},
                      std::pair{"Apple Photos", "Photos Library"},
                      std::pair{"No phones are paired yet. Open Tavro from the menu bar to connect one.",
                                "No phones are paired yet. Open Tavro from the system tray to connect one."},
                      std::pair{"Your photos will now sync automatically. Tavro lives in the menu bar.",
                                "Your photos will now sync automatically. Tavro lives in the system tray."},
                      // A key without an entry is shown as it is.
                      std::pair{"Open Tavro", "Open Tavro"}, std::pair{"Show in Finder ", "Show in Finder "}));

TEST(PlatformWords, QmlTextsGoThroughTheTable)
{
    ASSERT_TRUE(PlatformWords::install());
    QQmlEngine engine;
    prepareEngine(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQml\nQtObject { property string a: qsTr(\"Show in Finder\"); "
                      "property string b: qsTr(\"Quit Tavro\") }",
                      QUrl("qrc:/wordsTest.qml"));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("a").toString(), "Show in Files");
    EXPECT_EQ(object->property("b").toString(), "Quit Tavro");
}

} // namespace
