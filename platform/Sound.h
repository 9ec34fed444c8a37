#pragma once

// The system sounds the programs play before messages and on failures.
// Tests install a recorder and read back what would have been played.

#include <vector>

namespace orveld {

enum class SoundKind { Default, Information, Question, Warning, Error };

const char* soundKindName(SoundKind kind);

void playSound(SoundKind kind);

// While alive, sounds are recorded here instead of being played.
class SoundRecorder {
public:
    SoundRecorder();
    ~SoundRecorder();
    SoundRecorder(const SoundRecorder&) = delete;
    SoundRecorder& operator=(const SoundRecorder&) = delete;

    const std::vector<SoundKind>& sounds() const { return m_sounds; }
    void clear() { m_sounds.clear(); }

private:
    friend void playSound(SoundKind kind);
    std::vector<SoundKind> m_sounds;
    SoundRecorder* m_previous = nullptr;
};

} // namespace orveld
