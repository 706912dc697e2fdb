#include "platform/SoundPlayer.h"
#include "platform/HttpRequest.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QUrl>
#include <atomic>
#include <thread>

namespace quillax {

struct QtSoundPlayer::Search {
    FindOutput find;
    std::atomic<Output> output{Output::NotAsked};
};

QtSoundPlayer::QtSoundPlayer(FindOutput findOutput, PlayFile playFile)
    : search_(std::make_shared<Search>()), playFile_(std::move(playFile)) {
    search_->find = findOutput ? std::move(findOutput)
                               : [] { return !QMediaDevices::audioOutputs().isEmpty(); };
}

QtSoundPlayer::~QtSoundPlayer() = default;

void QtSoundPlayer::prepare() {
    Output expected = Output::NotAsked;
    if (!search_->output.compare_exchange_strong(expected, Output::Asking)) {
        return;
    }
    // The search keeps its own share of the state: a player that goes first leaves it a place
    // to write its answer. The thread is never waited for, since it may hang for long.
    std::thread([search = search_] {
        const bool present = search->find();
        search->output = present ? Output::Present : Output::Absent;
    }).detach();
}

QtSoundPlayer::Output QtSoundPlayer::output() const {
    return search_->output;
}

void QtSoundPlayer::play(const QString& path) {
    prepare();
    // A machine without sound output, or one still being asked, plays nothing and says nothing.
    if (output() != Output::Present) {
        return;
    }
    if (playFile_) {
        playFile_(path);
    } else {
        playWithEffect(path);
    }
}

void QtSoundPlayer::playWithEffect(const QString& path) {
    QPointer<QSoundEffect>& effect = effects_[path];
    if (effect.isNull()) {
        // Owned by the application, so the effects go before the audio system does.
        effect = new QSoundEffect(QCoreApplication::instance());
        effect->setSource(QUrl::fromLocalFile(path));
    }
    effect->play();
}

namespace {

SoundPlayer* g_player = nullptr;

QtSoundPlayer& realPlayer() {
    static QtSoundPlayer player;
    return player;
}

} // namespace

SoundPlayer& Sounds() {
    if (g_player != nullptr) {
        return *g_player;
    }
    return realPlayer();
}

SoundPlayer* SetSounds(SoundPlayer* player) {
    SoundPlayer* previous = g_player;
    g_player = player;
    return previous;
}

void PrepareSoundOutput() {
    realPlayer().prepare();
}

void PlaySoundResource(int number, const QString& folder) {
    if (number != kSoundWebPageDone && number != kSoundAllDone && number != kSoundFailed) {
        return;
    }
    const QString dir = folder.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                            : folder;
    const QString path = dir + QLatin1Char('/') + QString::number(number) + QStringLiteral(".wav");
    if (!QFile::exists(path)) {
        QFile resource(QStringLiteral(":/sounds/%1.wav").arg(number));
        if (!resource.open(QIODevice::ReadOnly)) {
            return;
        }
        QDir().mkpath(dir);
        // Written whole or not at all, so a half-written or empty sound is never kept.
        if (!WriteBytesToFile(path, resource.readAll())) {
            return;
        }
    }
    Sounds().play(path);
}

} // namespace quillax
