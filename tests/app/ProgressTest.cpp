/*
 * Checks the status text and the progress bar. The parameterised cases pass strings straight to
 * normalisedStatus(), while the fixture opens the window and takes window->progress() through one
 * phase, reading label and bar back after each call. The calls in that test depend on their order:
 * the later ones rely on the text and total the first one set.
 */
#include "AppHarness.h"

#include "app/StatusText.h"
#include "tests/support/CaseName.h"

#include <QLabel>
#include <QProgressBar>

using namespace apptest;

namespace {

struct StatusCase {
    QString given;
    QString shown;
};

class StatusLine : public ::testing::TestWithParam<StatusCase> {};

} // namespace

TEST_P(StatusLine, RaisesTheFirstLetterAndEndsWithAFullStop)
{
    EXPECT_EQ(normalisedStatus(GetParam().given), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StatusLine,
    ::testing::Values(StatusCase{"connect failed", "Connect failed."}, StatusCase{"Device ready.", "Device ready."},
                      StatusCase{"", ""}, StatusCase{"x", "X."}, StatusCase{".", "."},
                      StatusCase{"2 probes", "2 probes."},
                      StatusCase{QString::fromLatin1("\xE9tat"), QString::fromLatin1("\xC9tat.")},
                      // No single upper-case form: it stays.
                      StatusCase{QString::fromLatin1("\xDF"), QString::fromLatin1("\xDF.")}),
    [](const auto& tested) { return testsupport::caseNameOf(tested.param.given.toLatin1().toStdString()); });

namespace {

class ProgressDisplay : public UpdaterTest {};

} // namespace

TEST_F(ProgressDisplay, FollowsAPhaseAndEmptiesAtItsTotal)
{
    openWindow();
    window->progress(0, 20000, "Erasing memory, do not remove Quorvex", "bytes");
    EXPECT_EQ(text("statusLabel"), QStringLiteral("Erasing memory, do not remove Quorvex."));
    EXPECT_EQ(progressBar()->maximum(), 20000);
    EXPECT_EQ(progressBar()->value(), 0);

    // A total of -1 and null texts keep what the phase began with: only the value moves, here to
    // 8192 of 20000.
    window->progress(8192, -1, nullptr, nullptr);
    EXPECT_EQ(text("statusLabel"), QStringLiteral("Erasing memory, do not remove Quorvex."));
    EXPECT_EQ(progressBar()->maximum(), 20000);
    EXPECT_EQ(progressBar()->value(), 8192);

    // Reaching the total ends the phase, so the bar reads 0 rather than 20000 and the text is
    // gone.
    window->progress(20000, -1, nullptr, nullptr);
    EXPECT_EQ(progressBar()->value(), 0);
    EXPECT_EQ(text("statusLabel"), QString());

    window->progress(0, 10, "", "bytes");
    EXPECT_EQ(text("statusLabel"), QString());
}
