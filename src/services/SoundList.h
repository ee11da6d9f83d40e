#pragma once

#include <QString>

#include <array>

// The ambient sounds: each has a key (which also names its two icons, the key
// and the key + "_active", and its two user defaults) and the name of its file
// in the bundle's sound folder ("<file>.mp3").
namespace SoundList {

struct Sound
{
    const char* key;
    const char* file;
};

inline constexpr std::array<Sound, 7> soundList{{
    {"water_drops", "Water_Drops"},
    {"forest", "Forest"},
    {"leaves", "Leaves"},
    {"wind", "Wind"},
    {"sea", "Sea"},
    {"rain", "Rain"},
    {"thunder", "ThunderStorm"},
}};

// User defaults per sound: whether it is switched on, and its volume (0 ... 1).
inline QString isSoundOnKey(const QString& key) { return "isSoundOn_" + key; }
inline QString volumeKey(const QString& key) { return "volume_" + key; }

// A stored volume that is not above 0 (or none at all, or no number) plays at
// one half; one edited by hand above 1 plays at full volume.
inline float effectiveVolume(double stored) { return stored > 0 ? float(stored < 1 ? stored : 1.0) : 0.5f; }

} // namespace SoundList
