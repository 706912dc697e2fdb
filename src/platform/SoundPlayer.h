#pragma once
// Plays short WAV files without blocking. Injected so tests can record what would be heard.

#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>

class QSoundEffect;

namespace quillax {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    /// Starts playing the WAV file at `path` and returns at once; failures are silent.
    virtual void play(const QString& path) = 0;
};

/// Plays through the machine's sound output. Finding that output can take half a minute when
/// the sound server hangs, so it is looked for once, on a thread of its own; until the answer
/// has come, and for good when there is no output, sounds are dropped.
class QtSoundPlayer final : public SoundPlayer {
public:
    /// Whether the machine has a sound output; called once, off the window thread.
    using FindOutput = std::function<bool()>;
    /// Plays a file on the window thread once the output is known to exist.
    using PlayFile = std::function<void(const QString& path)>;
    enum class Output { NotAsked, Asking, Present, Absent };

    /// Empty functions stand for the real sound system.
    explicit QtSoundPlayer(FindOutput findOutput = {}, PlayFile playFile = {});
    ~QtSoundPlayer() override;

    void play(const QString& path) override;
    /// Starts looking for the output, unless that has begun already. Returns at once.
    void prepare();
    Output output() const;

private:
    struct Search;
    void playWithEffect(const QString& path);

    std::shared_ptr<Search> search_;
    PlayFile playFile_;
    // One effect per file, kept so that a sound is not cut off when play() returns.
    std::map<QString, QPointer<QSoundEffect>> effects_;
};

SoundPlayer& Sounds();
/// Installs `player` (not owned) and returns the previous one; nullptr restores the real one.
SoundPlayer* SetSounds(SoundPlayer* player);
/// Starts looking for the real sound output in the background, so that the first sound of a
/// run is not lost to the search. The program calls it at start.
void PrepareSoundOutput();

/// The sounds built into the program: an item that was a web page is done, the whole list is
/// done, an item failed.
enum SoundNumber : int { kSoundWebPageDone = 101, kSoundAllDone = 102, kSoundFailed = 103 };

/// Plays sound 101, 102 or 103 without waiting for it. The sound is written once from the
/// program's resources to `<folder>/<number>.wav` (the per-user data folder when `folder` is
/// empty) and played from there. Nothing is reported when it cannot be written or played.
void PlaySoundResource(int number, const QString& folder = QString());

} // namespace quillax
