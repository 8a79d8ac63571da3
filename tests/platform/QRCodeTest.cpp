/*
 * Asks qrCodeImage for a code of a given pixel size and has zbarimg read it back, so the text must
 * survive the round trip. Input that cannot be drawn must give a null image.
 */
#include "platform/QRCode.h"
#include "support/QRDecode.h"

#include <gtest/gtest.h>

using namespace tavro;

namespace {

// qRgb sets full opacity, so a transparent pixel fails here just as a grey, smoothed edge does.
bool onlyBlackAndWhite(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (p != qRgb(0, 0, 0) && p != qRgb(255, 255, 255))
                return false;
        }
    return true;
}

} // namespace

TEST(QRCodeTest, SquareSharpImageThatDecodesToTheText)
{
    if (!test::haveZbarimg())
        GTEST_SKIP() << "zbarimg is not installed";
    // Mixed case and digits: a case-folding or alphanumeric-only encoding would not round-trip.
    const std::string text = "tavro://pair?v=1&n=My%20Laptop&t=AbC-dEf_123&p=47813&h=192.168.1.20,10.0.0.2";
    for (int side : {440, 333}) {
        SCOPED_TRACE(side);
        const QImage image = qrCodeImage(text, side);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), side);
        EXPECT_EQ(image.height(), side);
        EXPECT_TRUE(onlyBlackAndWhite(image));
        EXPECT_EQ(test::decodeQR(image), text);
    }
}

TEST(QRCodeTest, NoImageWhenItCannotBeMade)
{
    EXPECT_TRUE(qrCodeImage("", 440).isNull());
    // The explicit length keeps the NUL and the "b" after it; a plain literal would end at "a".
    EXPECT_TRUE(qrCodeImage(std::string("a\0b", 3), 440).isNull());
    EXPECT_TRUE(qrCodeImage("hello", 0).isNull());
    // The smallest QR code is 21 modules wide.
    EXPECT_TRUE(qrCodeImage("hello", 10).isNull());                 // fewer pixels than modules
    EXPECT_TRUE(qrCodeImage(std::string(5000, 'x'), 440).isNull()); // beyond the largest code
}
