/*
 * Drives a ScriptedLink by hand, checking what each call returns, what it places in the buffer and
 * which events it leaves behind, then that an oversized reply is refused.
 */
#include "tests/support/ScriptedLink.h"

#include "link/HException.h"

#include <gtest/gtest.h>

#include <stdexcept>

using testsupport::Bytes;
using testsupport::LinkEvent;
using testsupport::LinkStep;
using testsupport::ScriptedLink;

TEST(ScriptedLink, PlaysStepsInOrderAndRecordsEveryCall)
{
    platform::VirtualClock clock;
    ScriptedLink link({LinkStep::returns(-1, {0xAA}), LinkStep::raise("read operation timed out")},
                      {LinkStep::returns(1)}, &clock);
    std::uint8_t buffer[4] = {};
    const std::uint8_t out[3] = {1, 2, 3};

    link.setTimeout(60000);
    // The step answers 1 although three bytes are offered, and the event below still holds all
    // three.
    EXPECT_EQ(link.write(out, 3), 1);
    EXPECT_EQ(link.write(out, 2), 2); // no write step left: takes everything
    // Shows up as pause(250) ahead of the next read; the other calls follow one another without
    // the clock moving.
    clock.sleep(250);
    // The scripted count and bytes are independent: the read reports -1 yet 0xAA reaches the
    // buffer.
    EXPECT_EQ(link.read(buffer, 4), -1);
    EXPECT_EQ(buffer[0], 0xAA);
    link.purge();
    EXPECT_THROW(link.read(buffer, 4), HException);
    EXPECT_EQ(link.read(buffer, 4), 0); // no read step left: nothing arrives

    EXPECT_EQ(link.timeoutMs(), 60000);
    // The raising read and the one past the script's end leave equal events.
    EXPECT_EQ(link.events(),
              (std::vector<LinkEvent>{LinkEvent::setTimeouts(60000, 60000), LinkEvent::write({1, 2, 3}),
                                      LinkEvent::write({1, 2}), LinkEvent::pause(250),
                                      LinkEvent::read(4, {0xAA}), LinkEvent::purge(), LinkEvent::read(4),
                                      LinkEvent::read(4)}));
}

TEST(ScriptedLink, ReplyLongerThanTheReadIsAScriptError)
{
    ScriptedLink link({LinkStep::reply({1, 2, 3})});
    std::uint8_t buffer[2] = {};
    EXPECT_THROW(link.read(buffer, 2), std::logic_error);
}
