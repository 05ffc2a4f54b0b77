#include "app/shell/AppIcon.h"
#include "app/support/ColorNear.h"
#include "app/widgets/Theme.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

// The window icon is the application's own drawing at every size a window list asks for: the
// two deck colours on the dark ground, with transparent corners.
TEST(AppIcon, DrawsTheDecksOnTheDarkGroundAtEverySize) {
    const QIcon icon = AppIcon::icon();
    ASSERT_FALSE(icon.isNull());
    for (int side : {16, 48, 256}) {
        SCOPED_TRACE(side);
        const QImage image = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(side, side));
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(image.pixelColor(side - 1, side - 1).alpha(), 0);
        bool blue = false, pink = false;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                blue = blue || AppTest::near(pixel, Theme::deckColors[0], 3);
                pink = pink || AppTest::near(pixel, Theme::deckColors[1], 3);
            }
        EXPECT_TRUE(blue);
        EXPECT_TRUE(pink);
    }
}
