#include "platform/Images.h"

#include <gtest/gtest.h>

#include <thread>

using platform::Images::named;

// A picture asked for again (the rows of a list) comes from the cache, the
// same as drawn the first time; another size or ratio is drawn anew; a thread
// other than the main one draws its own.
TEST(ImagesTest, APictureAskedForAgainIsTheSameAndEachSizeIsItsOwn)
{
    const auto first = named("AppLogo", QSize(44, 44), 2.0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), QSize(88, 88));
    EXPECT_EQ(first->devicePixelRatio(), 2.0);
    const auto again = named("AppLogo", QSize(44, 44), 2.0);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->devicePixelRatio(), 2.0);
    EXPECT_EQ(again->convertToFormat(QImage::Format_ARGB32_Premultiplied), *first);

    const auto smaller = named("AppLogo", QSize(22, 22), 2.0);
    ASSERT_TRUE(smaller);
    EXPECT_EQ(smaller->size(), QSize(44, 44));
    const auto plain = named("AppLogo", QSize(44, 44), 1.0);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size(), QSize(44, 44));

    std::optional<QImage> fromWorker;
    std::thread worker([&] { fromWorker = named("AppLogo", QSize(44, 44), 2.0); });
    worker.join();
    ASSERT_TRUE(fromWorker);
    EXPECT_EQ(*fromWorker, *first);

    EXPECT_FALSE(named("no-such-picture", QSize(10, 10)));
    EXPECT_FALSE(named("no-such-picture", QSize(10, 10)));
}
