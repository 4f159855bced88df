// Device output through ALSA: interleaved float blocks written with
// snd_pcm_writei, which blocks while the device buffer is full.
#include <alsa/asoundlib.h>
#include "core/kwavlo_platform.h"
#include "output/kwavlo_output.h"

namespace KWAV
{

namespace
{

// ALSA prints its own complaints to the standard error; ours go to the log.
void quietAlsa(const char *, int, const char *, int, const char *, ...) {}

// mPcm is non-null exactly while a device is held, and close and the destructor rely on that.
class AlsaOutput : public Output
{
public:
    KWAV_RESULT open(const OutputFormat &f) override
    {
        const char *device = f.target && f.target[0] ? f.target : "default";
        // Installed before the open call so that messages from a failed open are silenced too. The
        // handler is global to the ALSA library, not tied to this device.
        snd_lib_error_set_handler(quietAlsa);
        int         err = snd_pcm_open(&mPcm, device, SND_PCM_STREAM_PLAYBACK, 0);
        if (err < 0)
        {
            KWAVLO_LOG(KWAVLO_LOG_ERROR, "AlsaOutput::open", "cannot open \"%s\": %s\n", device, snd_strerror(err));
            mPcm = nullptr;
            return KWAV_ERR_OUTPUT_INIT;
        }
        // Device buffer length in microseconds, with at least two blocks. 1024 frames, 4 blocks
        // and 48000 Hz give 85333; with numBlocks 1 the factor is 2 and the result 42666. The
        // product is formed in double, so it cannot overflow an integer.
        const unsigned int latencyUs =
            static_cast<unsigned int>(1000000.0 * f.blockFrames * (f.numBlocks > 1 ? f.numBlocks : 2) / f.rate);
        // The 1 after the rate lets ALSA resample when the hardware does not run at the requested
        // rate.
        err = snd_pcm_set_params(mPcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                 static_cast<unsigned int>(f.channels), static_cast<unsigned int>(f.rate), 1,
                                 latencyUs);
        if (err < 0)
        {
            KWAVLO_LOG(KWAVLO_LOG_ERROR, "AlsaOutput::open", "cannot set the format: %s\n", snd_strerror(err));
            close();
            return KWAV_ERR_OUTPUT_INIT;
        }
        mChannels = f.channels;
        return KWAV_OK;
    }

    KWAV_RESULT write(const float *samples, uint32_t frames) override
    {
        while (mPcm && frames > 0)
        {
            snd_pcm_sframes_t n = snd_pcm_writei(mPcm, samples, frames);
            if (n < 0)
            {
                // Handles an underrun, a suspend or an interrupted call. None of the frames were
                // taken by the failed write, so after a recovery the loop offers the same ones
                // again.
                n = snd_pcm_recover(mPcm, static_cast<int>(n), 1);
                if (n < 0)
                {
                    KWAVLO_LOG(KWAVLO_LOG_ERROR, "AlsaOutput::write", "%s\n", snd_strerror(static_cast<int>(n)));
                    return KWAV_ERR_OUTPUT_WRITE;
                }
                continue;
            }
            // A write may take only part of the block. If 600 of 1024 stereo frames go through,
            // the pointer moves 1200 floats and 424 frames remain.
            samples += static_cast<size_t>(n) * mChannels;
            frames -= static_cast<uint32_t>(n);
        }
        return KWAV_OK;
    }

    void close() override
    {
        if (mPcm)
        {
            // Lets the frames already queued play out before the handle goes, so close can wait
            // for them.
            snd_pcm_drain(mPcm);
            snd_pcm_close(mPcm);
            mPcm = nullptr;
        }
    }

    ~AlsaOutput() override { close(); }
    bool blocksInWrite() const override { return true; }

private:
    snd_pcm_t *mPcm = nullptr;
    int        mChannels = 2;
};

} // namespace

Output *createAlsaOutput() { return kwavloNew<AlsaOutput>(KWAVLO_MEMTYPE_SYSTEM); }

} // namespace KWAV
