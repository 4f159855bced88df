// Outputs: where mixed blocks go. The system mixes; an output only takes
// interleaved float blocks. Real-time outputs are driven by an OutputThread
// that mixes one block at a time; non-real-time ones by System::update.
#ifndef KWAVLO_OUTPUT_H
#define KWAVLO_OUTPUT_H

#include <chrono>
#include <cstdint>
#include "kwav.h"
#include "kwav_thread.h"

namespace KWAV
{

struct OutputFormat
{
    int         rate;
    int         channels;
    uint32_t    blockFrames;
    int         numBlocks;
    const char *target;   // file name for the WAV writers, device name for ALSA (null = "default")
};

class Output
{
public:
    virtual ~Output() {}
    virtual KWAV_RESULT open(const OutputFormat &format) = 0;
    virtual KWAV_RESULT write(const float *interleaved, uint32_t frames) = 0;
    virtual void        close() = 0;
    // A device blocks in write until it wants more; other real-time outputs
    // are paced against the wall clock by their thread.
    virtual bool        blocksInWrite() const { return false; }
    virtual void        memory(const float **samples, uint64_t *frames) const
    {
        *samples = nullptr;
        *frames = 0;
    }
    virtual void        clearMemory() {}
};

Output *createNoSoundOutput();
Output *createWavOutput();
Output *createMemoryOutput();
Output *createAlsaOutput();
void    destroyOutput(Output *output);

// Mixes and writes blocks until stopped.
class OutputThread
{
public:
    typedef KWAV_RESULT (*MixFunction)(void *context, uint32_t frames);
    // `system` goes to the global block's "thread created" callback.
    KWAV_RESULT start(Output *output, MixFunction mix, void *context, uint32_t blockFrames, int rate, void *system);
    void        stop();
    ~OutputThread() { stop(); }

private:
    static KWAV_RESULT pass(void *self);

    Thread            mThread;
    bool              mStarted = false;
    std::chrono::steady_clock::time_point mDue;
    Output           *mOutput = nullptr;
    MixFunction       mMix = nullptr;
    void             *mContext = nullptr;
    uint32_t          mBlock = 0;
    int               mRate = 0;
};

} // namespace KWAV

#endif
