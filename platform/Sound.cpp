/*
 * Rings the desktop bell for any kind unless a SoundRecorder is alive. Recorders form a stack
 * through m_previous, and the newest one records.
 */
#include "Sound.h"

#include <QApplication>

namespace orveld {

namespace {
SoundRecorder* g_recorder = nullptr;
}

const char* soundKindName(SoundKind kind) {
    switch (kind) {
    case SoundKind::Information:
        return "information";
    case SoundKind::Question:
        return "question";
    case SoundKind::Warning:
        return "warning";
    case SoundKind::Error:
        return "error";
    case SoundKind::Default:
        break;
    }
    return "default";
}

void playSound(SoundKind kind) {
    if (g_recorder) {
        g_recorder->m_sounds.push_back(kind);
        return;
    }
    // The desktop offers one bell; every kind rings it.
    QApplication::beep();
}

SoundRecorder::SoundRecorder() : m_previous(g_recorder) {
    g_recorder = this;
}

// Restores the previous recorder, so recorders must end in reverse order of creation.
SoundRecorder::~SoundRecorder() {
    g_recorder = m_previous;
}

} // namespace orveld
