// "Open Photos" opens the photo library, making it (empty) before the first
// import, as the application it stands in for is always there.

#include "ModelFixture.h"
#include "platform/PhotoLibrary.h"
#include "support/TestDisk.h"

#include <QDesktopServices>
#include <QUrl>

#include <filesystem>

using namespace tavro;
using namespace tavro::test;

namespace {

// Takes the place of the desktop's own opener. QDesktopServices invokes the slot by its name,
// which is why this needs Q_OBJECT, and the URL is recorded instead of launched.
class FileOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class OpenPhotosTest : public ModelTest {
protected:
    void SetUp() override
    {
        QDesktopServices::setUrlHandler("file", &opener, "open");
        makeModel();
    }
    // The handler table is process-wide while opener lives for one test, so the entry has to go
    // before the fixture is destroyed.
    void TearDown() override { QDesktopServices::unsetUrlHandler("file"); }
    QUrl libraryUrl() const
    {
        return QUrl::fromLocalFile(QString::fromStdString(PhotoLibrary::standardFolder().string()));
    }
    FileOpener opener;
};

TEST_F(OpenPhotosTest, BeforeTheFirstImportTheEmptyLibraryIsMadeAndOpened)
{
    // With a folder already there, the checks below could pass without openPhotos making anything.
    ASSERT_FALSE(std::filesystem::exists(PhotoLibrary::standardFolder()));
    model->openPhotos();
    EXPECT_TRUE(std::filesystem::is_directory(PhotoLibrary::standardFolder()));
    EXPECT_EQ(opener.opened, QList<QUrl>{libraryUrl()});
    PhotoLibrary reopened(PhotoLibrary::standardFolder(), testDisk());
    EXPECT_TRUE(reopened.assets().empty());
    EXPECT_TRUE(reopened.allAlbums().empty());
}

TEST_F(OpenPhotosTest, ExistingLibraryIsOpenedAsItIs)
{
    // The temporary library is gone at the end of this statement; only the album's identifier
    // stays, for comparison after both opens.
    const std::string album = PhotoLibrary(PhotoLibrary::standardFolder(), testDisk()).createAlbum("Tavro");
    model->openPhotos();
    model->openPhotos();
    // The outer parentheses keep the macro from splitting its arguments at the comma.
    EXPECT_EQ(opener.opened, (QList<QUrl>{libraryUrl(), libraryUrl()}));
    PhotoLibrary reopened(PhotoLibrary::standardFolder(), testDisk());
    ASSERT_EQ(reopened.allAlbums().size(), 1u);
    EXPECT_EQ(reopened.allAlbums()[0].localIdentifier, album);
}

} // namespace

#include "OpenPhotosTest.moc"
