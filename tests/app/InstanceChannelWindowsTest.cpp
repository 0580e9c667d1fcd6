// The instance channel on Windows belongs to its user: the pipe's security descriptor names the
// user as its owner and grants access to the user alone.
#include "InstanceFixture.h"

#include <QLocalSocket>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <aclapi.h>

#include <memory>
#include <vector>

using apptest::Instances;

namespace {

// The token user's SID of this process.
std::vector<unsigned char> currentUserSid()
{
    // An empty result stands for any failure here, which the test asserts against before it
    // compares SIDs.
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    // The first call has no buffer and serves to learn the needed size. If it leaves size at 0,
    // the `size &&` below skips the second call and the result is empty.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    const bool got = size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    if (!got)
        return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    // The SID pointer leads into buffer, so the bytes are copied out before buffer is destroyed.
    return {static_cast<unsigned char*>(sid), static_cast<unsigned char*>(sid) + GetLengthSid(sid)};
}

} // namespace

TEST_F(Instances, ThePipeIsOwnedByItsUserAndOpenToNoOther)
{
    InstanceChannel holder(identifier);
    ASSERT_FALSE(holder.isRunning());
    ASSERT_TRUE(holder.listen());

    const std::wstring name = (QStringLiteral("\\\\.\\pipe\\") + holder.socketPath()).toStdWString();
    // READ_CONTROL is all that reading the owner and access list needs; no pipe data is read or
    // written.
    HANDLE pipe = CreateFileW(name.c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << "the pipe is not where its name says: " << GetLastError();
    PSID owner = nullptr;
    PACL access = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, nullptr, &access, nullptr, &descriptor);
    // The descriptor is a separate allocation, so the handle can go before the assertions, which
    // may return early.
    CloseHandle(pipe);
    ASSERT_EQ(read, static_cast<DWORD>(ERROR_SUCCESS));
    // owner and access point into this descriptor, so it has to stay allocated until the last
    // check.
    std::unique_ptr<void, decltype(&LocalFree)> held(descriptor, &LocalFree);

    std::vector<unsigned char> user = currentUserSid();
    ASSERT_FALSE(user.empty());
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(EqualSid(owner, user.data())) << "the pipe's owner is not its user";
    ASSERT_NE(access, nullptr) << "no access list: everyone may open the pipe";
    // With exactly one entry, checking entry 0 covers the whole list.
    ASSERT_EQ(access->AceCount, 1) << "the pipe grants access to more than its user";
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(access, 0, &entry));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // SidStart is the first part of the SID stored inside the entry, so its address is the SID's
    // address.
    EXPECT_TRUE(EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), user.data()));
}
