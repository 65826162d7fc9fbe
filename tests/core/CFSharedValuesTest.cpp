#include "core/CFSharedValues.h"
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr const char* kChildEnv = "ZYN_AUDIO_VOLUME_CHILD";

// Runs this test program again with only the child test, so the volume lives and dies (and is
// written back at exit) in a fresh process. Returns the child's exit code.
int runChild(const std::string& expectedStart)
{
    const pid_t child = fork();
    if (child == -1)
        return -1;
    if (child == 0) {
        setenv(kChildEnv, expectedStart.c_str(), 1);
        char filter[] = "--gtest_filter=CFSharedValuesChild.*";
        char self[] = "/proc/self/exe";
        char brief[] = "--gtest_brief=1";
        char* argv[] = { self, filter, brief, nullptr };
        execv(self, argv);
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST(CFSharedValues, AudioVolumeComesFromTheProfileAndIsWrittenBackAtExit)
{
    QTemporaryDir home;
    const char* old = std::getenv("ZYNCLIENT_HOME");
    const std::string saved = old ? old : "";
    setenv("ZYNCLIENT_HOME", home.path().toLocal8Bit().constData(), 1);

    EXPECT_EQ(runChild("50"), 0); // nothing stored: the default
    EXPECT_EQ(platform::Profile::readInt(L"General", L"AudioVolume", -1), 73);

    ASSERT_TRUE(platform::Profile::writeInt(L"General", L"AudioVolume", 20));
    EXPECT_EQ(runChild("20"), 0);
    EXPECT_EQ(platform::Profile::readInt(L"General", L"AudioVolume", -1), 73);

    if (old)
        setenv("ZYNCLIENT_HOME", saved.c_str(), 1);
    else
        unsetenv("ZYNCLIENT_HOME");
}

// The child's side of the test above; does nothing in an ordinary run.
TEST(CFSharedValuesChild, ReadsTheVolumeAndChangesIt)
{
    const char* expected = std::getenv(kChildEnv);
    if (!expected)
        GTEST_SKIP()
            << "runs as the child of CFSharedValues.AudioVolumeComesFromTheProfileAndIsWrittenBackAtExit";
    std::atomic<int>* volume = audioVolume();
    ASSERT_EQ(volume, audioVolume());
    ASSERT_EQ(volume->load(), std::atoi(expected));
    volume->store(73);
}
