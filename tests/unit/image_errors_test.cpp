// The image library's error classes: hierarchy and message texts.
#include <gtest/gtest.h>

#include "image/imageerrors.h"

// Each error is thrown and must be catchable as the base class named beside it, and the built
// message texts must match exactly, half-width kana included.
TEST(Exceptions, HierarchyFollowsThePlatform) {
  EXPECT_THROW(throw EFOpenError("x"), EStreamError);
  EXPECT_THROW(throw EFCreateError("x"), EStreamError);
  EXPECT_THROW(throw EReadError("x"), EFilerError);
  EXPECT_THROW(throw EWriteError("x"), EStreamError);
  EXPECT_THROW(throw EJPEG("x"), EInvalidGraphic);
  EXPECT_THROW(throw EOutOfResources("x"), EOutOfMemory);
}

TEST(Exceptions, ParameterisedMessages) {
  EXPECT_EQ(Messages::FOpenError("a.bmp"), "ﾌｧｲﾙ a.bmp は開けません");
  EXPECT_EQ(Messages::FCreateError("/t/a.jpg"), "ﾌｧｲﾙ /t/a.jpg を作成できません");
  // The BMP suite expects this number for a bitmap too big for JPEG.
  EXPECT_EQ(Messages::JPEGError(40), "JPEG ｴﾗｰ #40");
}
