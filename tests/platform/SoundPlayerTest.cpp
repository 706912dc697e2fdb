#include "platform/SoundPlayer.h"

#include "TestSupport.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <memory>

using namespace quillax;
using quillax::test::ReadFile;
using quillax::test::RecordingSounds;

TEST(PlaySoundResource, WritesEachSoundOnceAndPlaysIt) {
    QTemporaryDir tmp;
    RecordingSounds sounds;
    const QString path = tmp.path() + QStringLiteral("/102.wav");

    PlaySoundResource(102, tmp.path());
    ASSERT_TRUE(QFile::exists(path));
    const QByteArray written = ReadFile(path);
    EXPECT_TRUE(written.startsWith("RIFF"));
    EXPECT_EQ(sounds.played, QStringList{path});

    // A file already there is played as it is, not written again.
    ASSERT_TRUE(test::WriteFile(path, "changed"));
    PlaySoundResource(102, tmp.path());
    EXPECT_EQ(ReadFile(path), QByteArray("changed"));
    EXPECT_EQ(sounds.played.size(), 2);

    PlaySoundResource(101, tmp.path());
    PlaySoundResource(103, tmp.path());
    const QByteArray s101 = ReadFile(tmp.path() + QStringLiteral("/101.wav"));
    const QByteArray s103 = ReadFile(tmp.path() + QStringLiteral("/103.wav"));
    EXPECT_NE(s101, s103);
    EXPECT_NE(s101, written);

    PlaySoundResource(104, tmp.path());
    EXPECT_FALSE(QFile::exists(tmp.path() + QStringLiteral("/104.wav")));
    EXPECT_EQ(sounds.played.size(), 4);
}

// A full disk leaves no empty sound behind, which would be played, silent, from then on: the
// next call, with room again, writes it whole.
TEST(PlaySoundResource, AFullDiskLeavesNoEmptySound) {
    QTemporaryDir tmp;
    RecordingSounds sounds;
    const QString path = tmp.path() + QStringLiteral("/101.wav");
    {
        test::FileSizeLimit full(0);
        PlaySoundResource(101, tmp.path());
    }
    EXPECT_FALSE(QFile::exists(path));
    PlaySoundResource(101, tmp.path());
    EXPECT_TRUE(ReadFile(path).startsWith("RIFF"));
    EXPECT_EQ(sounds.played, QStringList{path});
}

TEST(PlaySoundResource, AFolderThatCannotBeWrittenIsSilent) {
    QTemporaryDir tmp;
    RecordingSounds sounds;
    ASSERT_TRUE(test::WriteFile(tmp.path() + QStringLiteral("/file"), "x"));
    PlaySoundResource(101, tmp.path() + QStringLiteral("/file/sub"));
    EXPECT_TRUE(sounds.played.isEmpty());
}

TEST(QtSoundPlayer, NeverWaitsForTheSoundOutputAndPlaysOnceItIsKnown) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    QStringList played;
    // A hung sound server: the search for the output does not return until released (or,
    // should playing ever wait for it, after a while, which the check below then sees).
    QtSoundPlayer player(
        [released, answered] {
            released.wait_for(std::chrono::seconds(10));
            *answered = true;
            return true;
        },
        [&played](const QString& path) { played << path; });
    player.play(QStringLiteral("/sounds/101.wav"));
    EXPECT_FALSE(*answered);
    EXPECT_EQ(player.output(), QtSoundPlayer::Output::Asking);
    EXPECT_TRUE(played.isEmpty()); // nothing plays until the output is known

    release.set_value();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return player.output() == QtSoundPlayer::Output::Present; }, 10000));
    player.play(QStringLiteral("/sounds/102.wav"));
    EXPECT_EQ(played, QStringList{QStringLiteral("/sounds/102.wav")});

    // A machine without a sound output plays nothing, ever.
    QtSoundPlayer silent([] { return false; }, [&played](const QString& path) { played << path; });
    silent.prepare();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return silent.output() == QtSoundPlayer::Output::Absent; }, 10000));
    silent.play(QStringLiteral("/sounds/103.wav"));
    EXPECT_EQ(played.size(), 1);
}
