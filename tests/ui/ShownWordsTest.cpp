// The words a user reads name this desktop's things: the computer is the
// "computer", never a "Mac"; the file manager is not "Finder"; the tray is not
// the "menu bar". Read two ways: every translatable text in the sources as the
// app's string table renders it, and every text and accessible name shown in
// every scene of the screenshots.

#include "ScreenshotScene.h"
#include "ui/views/PlatformWords.h"
#include "ui/views/QmlSetup.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>

using namespace tavro;

namespace {

const QRegularExpression kOtherDesktop(QStringLiteral(R"(\bMac\b|\bmacOS\b|\bFinder\b|\bmenu bar\b)"));

// The text of a C++ or QML string literal's inside.
QString unescaped(const QString& literal)
{
    QString out;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        if (literal[i] != '\\' || i + 1 == literal.size()) {
            out += literal[i];
            continue;
        }
        const QChar c = literal[++i];
        if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == 'u' && i + 4 < literal.size()) {
            out += QChar(literal.mid(i + 1, 4).toUShort(nullptr, 16));
            i += 4;
        } else
            out += c;
    }
    return out;
}

// Every key handed to qsTr, tr, translated or translate in the sources, with
// the file it is in; adjacent literals are joined as the compiler joins them.
QList<std::pair<QString, QString>> translatableTexts()
{
    const QString literal = QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re");
    const QRegularExpression call(QStringLiteral(R"(\b(?:qsTr|tr|translated)\(\s*)") + literal
                                  + QStringLiteral(R"re(((?:\s*"(?:[^"\\]|\\.)*")*))re"));
    const QRegularExpression contextCall(QStringLiteral(R"(\btranslate\(\s*"[^"]*"\s*,\s*)") + literal);
    const QRegularExpression more(literal);
    QList<std::pair<QString, QString>> texts;
    QDirIterator it(QStringLiteral(TAVRO_SOURCE_DIR "/src"), {"*.qml", "*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString source = QString::fromUtf8(file.readAll());
        for (const auto& re : {call, contextCall})
            for (auto m = re.globalMatch(source); m.hasNext();) {
                const auto match = m.next();
                QString key = unescaped(match.captured(1));
                if (re.captureCount() > 1)
                    for (auto rest = more.globalMatch(match.captured(2)); rest.hasNext();)
                        key += unescaped(rest.next().captured(1));
                texts.push_back({path.mid(QStringLiteral(TAVRO_SOURCE_DIR).size() + 1), key});
            }
    }
    return texts;
}

class ShownWordsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QAccessible::setActive(true);
        ASSERT_TRUE(PlatformWords::install());
        registerQmlTypes();
    }
};

// The keys the table gives a singular and a plural for (the caller passes a count).
QSet<QString> countedKeys()
{
    QFile table(QStringLiteral(TAVRO_SOURCE_DIR "/src/ui/translations/tavro_en.ts"));
    EXPECT_TRUE(table.open(QIODevice::ReadOnly));
    const QRegularExpression numerus(QStringLiteral(R"(<message numerus="yes">\s*<source>([^<]*)</source>)"));
    QSet<QString> keys;
    for (auto m = numerus.globalMatch(QString::fromUtf8(table.readAll())); m.hasNext();)
        keys.insert(m.next().captured(1));
    return keys;
}

TEST_F(ShownWordsTest, EveryTranslatableTextReadsAsThisDesktop)
{
    const auto texts = translatableTexts();
    ASSERT_GT(texts.size(), 200) << "the sources were read";
    const auto counted = countedKeys();
    ASSERT_FALSE(counted.isEmpty());
    for (const auto& [file, key] : texts) {
        const auto counts = counted.contains(key) ? std::vector<int>{1, 2} : std::vector<int>{-1};
        for (int n : counts) {
            const QString shown = QCoreApplication::translate("AnyView", key.toUtf8().constData(), nullptr, n);
            EXPECT_FALSE(shown.contains(kOtherDesktop)) << file.toStdString() << ": " << shown.toStdString();
        }
    }
}

// What a user (or a screen reader) reads in a shown item and everything in it.
void collect(QQuickItem* item, QStringList& texts)
{
    if (!item->isVisible())
        return;
    for (const char* property : {"text", "placeholderText"})
        if (const QVariant v = item->property(property); v.metaType().id() == QMetaType::QString)
            texts << v.toString();
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item))
        texts << iface->text(QAccessible::Name) << iface->text(QAccessible::Description);
    for (QQuickItem* child : item->childItems())
        collect(child, texts);
}

TEST_F(ShownWordsTest, EveryTextOfEveryViewReadsAsThisDesktop)
{
    QSet<QString> seen;
    for (const auto& scene : shots::allScenes()) {
        SCOPED_TRACE(scene.file);
        QStringList texts;
        QString error;
        // From the window's root, so popups over the view are read too.
        const QImage image = shots::renderScene(scene, false, &error, [&](QQuickItem& view) {
            collect(view.window() ? view.window()->contentItem() : &view, texts);
        });
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        for (const QString& text : texts) {
            EXPECT_FALSE(text.contains(kOtherDesktop)) << text.toStdString();
            seen.insert(text);
        }
    }
    // The texts that used to name a Mac, shown in this desktop's words.
    for (const char* text : {"Your Android.\nNow part of your computer.",
                             "Automatically sync photos and videos from Android directly to your computer.",
                             "Your photos will now sync automatically. Tavro lives in the system tray.",
                             "Your photos will now sync automatically. Tavro keeps running when you close its "
                             "windows; open it again from your applications.",
                             "The phone will stop syncing until you pair it again. Photos already on this computer "
                             "are kept.",
                             "Show Logs in Files"})
        EXPECT_TRUE(seen.contains(QString::fromUtf8(text))) << "not shown: " << text;
    bool sameWiFi = false, already = false;
    for (const QString& text : seen) {
        sameWiFi = sameWiFi || text.contains("your phone and computer are on the same Wi-Fi");
        already = already || text.contains("Already on this computer");
    }
    EXPECT_TRUE(sameWiFi);
    EXPECT_TRUE(already);
}

} // namespace
