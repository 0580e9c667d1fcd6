// Record files on Windows: the names the system keeps for its devices, in every folder and with
// any extension, are no files to append records to.
#include "platform/AppendFile.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

TEST(Win32AppendFile, DeviceNamesAreRefusedAndNamesThatOnlyLookLikeThemAreFiles)
{
    const std::string folder = "qv-append-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const char* name : {"CON", "prn.txt", "AUX", "nul.log", "COM1.log", "com9", "LPT1.csv", "lpt9.x.y",
                             "COM\xc2\xb9.log", "aux .log", "conin$", "CONOUT$.txt", "aux:stream"}) {
        for (const std::string& path : {std::string(name), folder + "\\" + name, folder + "/" + name}) {
            std::string error;
            EXPECT_FALSE(platform::AppendFile::open(path, error)) << path << " was opened";
            EXPECT_NE(error.find(" is a device on Windows, not a file"), std::string::npos) << path << ": " << error;
        }
    }
    for (const std::string& path : {std::string("C:con"), std::string("\\\\.\\COM3"), std::string("//./PhysicalDrive0")}) {
        std::string error;
        EXPECT_FALSE(platform::AppendFile::open(path, error)) << path << " was opened";
        EXPECT_NE(error.find(" is a device on Windows, not a file"), std::string::npos) << path << ": " << error;
    }
    for (const char* name : {"COM10.log", "console.log", "auxiliary", "com0.log", "nullable.csv", "LPT.log"}) {
        const std::string path = folder + "\\" + name;
        std::string error;
        EXPECT_TRUE(platform::AppendFile::open(path, error)) << path << ": " << error;
        DeleteFileA(path.c_str());
    }
    // NUL alone stands for discarding the records.
    std::string error;
    std::unique_ptr<platform::AppendFile> discard = platform::AppendFile::open("NUL", error);
    ASSERT_TRUE(discard) << error;
    EXPECT_EQ(discard->append("{}\n"), "");
    RemoveDirectoryA(folder.c_str());
}
