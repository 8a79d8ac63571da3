// Theme: one set of colour names with a light and a dark value each, picked by
// Appearance; type sizes after the desktop's font; views use Theme's names
// only; and every text every view draws, as the screenshots show them in both
// schemes, stands out from what it is drawn on.

#include "ScreenshotScene.h"
#include "TextContrast.h"
#include "support/TempHome.h"
#include "ui/views/Appearance.h"
#include "ui/views/QmlSetup.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>

#include <cmath>
#include <memory>

using namespace tavro;

namespace {

// Checks the colours and type sizes that QML views take from Theme. The fixture creates a small
// QML object that hands Theme out as a property, and its tests read values by name while they
// switch Appearance or the application font. Two further tests do without the fixture: one renders
// every screenshot scene in both schemes and measures the drawn texts, the other searches the view
// sources for colour literals.
class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        prepareEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tavro\nQtObject { readonly property QtObject theme: Theme }",
                          QUrl("qrc:/themeTest.qml"));
        holder.reset(component.create());
        ASSERT_TRUE(holder) << component.errorString().toStdString();
        theme = holder->property("theme").value<QObject*>();
        ASSERT_TRUE(theme);
    }
    // A name Theme lacks yields an invalid colour, equal in both schemes, so the scheme test below
    // fails on a misspelt name.
    QColor color(const char* name) const { return theme->property(name).value<QColor>(); }

    QQmlEngine engine;
    // Declared after the engine and so destroyed before it, as an object made by a QML engine must
    // not outlive it.
    std::unique_ptr<QObject> holder;
    QObject* theme = nullptr;
};

// Linearises each sRGB channel, then weights them; the weights add up to 1, so black gives 0 and
// white 1. Alpha is ignored, so colours are compared as if opaque.
double luminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(ThemeTest, DarkSchemeChangesEverySurfaceAndTextColour)
{
    const char* names[] = {"window",  "card",          "separator", "hover", "track",  "text", "secondary",
                           "control", "controlBorder", "accent",    "green", "orange", "red"};
    // Taken before the switch, as the reference for both the dark values and the return to light.
    std::map<std::string, QColor> light;
    for (const char* n : names)
        light[n] = color(n);
    EXPECT_FALSE(theme->property("dark").toBool());

    Appearance::of(engine).setDark(true);
    EXPECT_TRUE(theme->property("dark").toBool());
    for (const char* n : names)
        EXPECT_NE(color(n), light[n]) << n << " is the same in the dark scheme";
    EXPECT_LT(luminance(color("window")), luminance(light["window"]));
    EXPECT_EQ(color("codeBackground"), QColor("white")) << "a QR code scans dark on light only";

    Appearance::of(engine).setDark(false);
    EXPECT_EQ(color("window"), light["window"]);
}

TEST_F(ThemeTest, TextStaysReadableInBothSchemes)
{
    for (bool dark : {false, true}) {
        Appearance::of(engine).setDark(dark);
        const char* scheme = dark ? "dark" : "light";
        EXPECT_GE(contrast(color("text"), color("window")), 7.0) << scheme;
        EXPECT_GE(contrast(color("text"), color("control")), 7.0) << "a button's title, " << scheme;
        EXPECT_GE(contrast(color("secondary"), color("window")), 4.5) << scheme;
        EXPECT_GE(contrast(color("textOnAccent"), color("accent")), 3.0) << scheme;
    }
}

TEST_F(ThemeTest, TypeSizesFollowTheApplicationFont)
{
    // The font belongs to the whole process, so it is put back at the end; the checks between are
    // EXPECTs, which do not return early and skip that.
    const QFont original = QGuiApplication::font();
    QFont font = original;
    font.setPointSizeF(10);
    QGuiApplication::setFont(font);
    // No event loop runs after setFont, so the theme must give the new size at once.
    EXPECT_DOUBLE_EQ(theme->property("body").toDouble(), 10);
    const double caption = theme->property("caption").toDouble();
    EXPECT_LT(caption, 10);

    font.setPointSizeF(15);
    QGuiApplication::setFont(font);
    EXPECT_DOUBLE_EQ(theme->property("body").toDouble(), 15) << "a larger desktop font makes every text larger";
    // 15 / 10 = 1.5, so sizes must scale without rounding: a caption of 8.5 would have to become
    // 12.75, not 13.
    EXPECT_DOUBLE_EQ(theme->property("caption").toDouble(), caption * 1.5);
    EXPECT_GT(theme->property("title2").toDouble(), 15);
    QGuiApplication::setFont(original);
}

TEST(ThemeContrastTest, EveryTextOfEveryViewStandsOutInBothSchemes)
{
    // The pairs of text and surface are those the views really draw, so a
    // new one is checked as soon as a picture shows it.
    tavro::test::TempHome home;
    // Qt takes the graphics API only before the first window's scene graph is set up, so this
    // precedes all rendering.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    registerQmlTypes();
    // Summed over all scenes and both schemes, so that finding no texts at all cannot pass for
    // finding no problems.
    int texts = 0;
    for (const auto& scene : shots::allScenes())
        for (bool dark : {false, true}) {
            QStringList problems;
            QString error;
            const QImage image = shots::renderScene(scene, dark, &error, [&](QQuickItem& view) {
                texts += static_cast<int>(tavro::test::drawnTexts(*view.window()).size());
                problems = tavro::test::lowContrastTexts(*view.window());
            });
            // Checked first, because a scene that failed to render could leave the problem list
            // empty and seem to pass.
            ASSERT_FALSE(image.isNull()) << scene.file << ": " << error.toStdString();
            EXPECT_EQ(problems.join("\n").toStdString(), "") << scene.file << (dark ? " (dark)" : " (light)");
        }
    EXPECT_GT(texts, 1000) << "the pictures hold the views' texts";
}

TEST(ThemeNamesTest, ViewsUseNoColourOfTheirOwn)
{
    // A colour written into a view would stay the same in the dark scheme.
    const QRegularExpression literal(
        R"re("#[0-9a-fA-F]{3,8}"|Qt\.rgba\(\s*[0-9.]|:\s*"(white|black|gray|grey|red|green|blue|orange)")re");
    const QDir views(QStringLiteral(TAVRO_SOURCE_DIR "/src/ui/qml"));
    const QStringList files = views.entryList({"*.qml"});
    // A wrong directory would give an empty list, and the loop would then check nothing.
    ASSERT_GT(files.size(), 10);
    for (const QString& name : files) {
        // Theme.qml is where the literal values belong.
        if (name == "Theme.qml")
            continue;
        QFile file(views.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        int line = 0;
        while (!file.atEnd()) {
            const QString text = QString::fromUtf8(file.readLine());
            ++line;
            // Qt.rgba(0.5, ...) is caught because a digit follows the bracket, while
            // Qt.rgba(Theme.text.r, ...) passes. "transparent" is not among the names and passes
            // too. Comments in a view are searched like code.
            EXPECT_FALSE(literal.match(text).hasMatch())
                << name.toStdString() << ":" << line << ": " << text.toStdString();
        }
    }
}

} // namespace
