/*
 * Checks that each window message has its fixed name and its own user event type, which stays the
 * same across repeated lookups. Also checks that posting queues events instead of delivering them
 * at once. Posting needs the application object created by the test main.
 */
#include "model/window_messages.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace upl::model {
namespace {

// The type looked up by name and the type looked up by message must agree. Four messages must give
// four types, and an unrelated name must get a different one.
TEST(WindowMessages, EachNameHasOneEventTypeOfItsOwn)
{
    const WindowMessage all[] = {WindowMessage::ProfileChanged, WindowMessage::UpdateProfile,
                                 WindowMessage::UpdateMux, WindowMessage::UpdateTime};
    const std::string names[] = {"GPRS_UPL_UWM_PROFILE_CHANGED", "GPRS_UPL_UWM_UPDATE_PROFILE",
                                 "GPRS_UPL_UWM_UPDATE_MUX", "GPRS_UPL_UWM_UPDATE_TIME"};
    std::set<int> types;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(windowMessageName(all[i]), names[i]);
        const QEvent::Type type = windowMessageType(all[i]);
        EXPECT_GE(type, QEvent::User);
        EXPECT_EQ(registeredWindowMessage(names[i].c_str()), type);
        EXPECT_EQ(windowMessageType(all[i]), type);
        types.insert(type);
    }
    EXPECT_EQ(types.size(), 4u);
    EXPECT_NE(registeredWindowMessage("GPRS_UPL_UWM_SOMETHING_ELSE"), windowMessageType(WindowMessage::UpdateMux));
}

// A null target posts nothing. The two messages must come back in the order posted with their
// parameters unchanged, including an all-ones wParam and a negative lParam. A second take() must
// then be empty.
TEST(WindowMessages, PostsToATargetOnlyAndDeliversLater)
{
    EXPECT_FALSE(postWindowMessage(nullptr, WindowMessage::UpdateMux, 1, 2));

    test::MessageRecorder window;
    EXPECT_TRUE(postWindowMessage(&window, WindowMessage::UpdateProfile, 3, -7));
    EXPECT_TRUE(postWindowMessage(&window, WindowMessage::UpdateTime, ~quintptr(0), 0));
    using Msg = test::MessageRecorder::Message;
    EXPECT_EQ(window.take(), (std::vector<Msg>{{"GPRS_UPL_UWM_UPDATE_PROFILE", 3, -7},
                                               {"GPRS_UPL_UWM_UPDATE_TIME", ~quintptr(0), 0}}));
    EXPECT_TRUE(window.take().empty());
}

}  // namespace
}  // namespace upl::model
