// The release notes on Windows's own font matching (wine's, which has no Courier New): the face
// the notes get instead still has a fixed pitch, so their columns line up.
#include "AppHarness.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QTextEdit>

using namespace apptest;

namespace {

class NotesFont : public UpdaterTest {};

} // namespace

TEST_F(NotesFont, IsFixedPitchWhereCourierNewIsMissing)
{
    if (QGuiApplication::platformName() != QLatin1String("windows"))
        GTEST_SKIP() << "needs the windows platform";
    attachModel(16, "H0001601");
    openWindow();
    ASSERT_NE(notesView(), nullptr);
    const QFontInfo face(notesView()->font());
    EXPECT_TRUE(face.fixedPitch()) << face.family().toStdString();
    EXPECT_EQ(face.pointSize(), 8);
}
