// Rendering of one voice for one block: delays, pause, gains and ramps, and
// the three kinds of source (memory PCM, cursor, generator).
#include <cmath>
#include <cstring>
#include "core/kwavlo_3d.h"
#include "core/kwavlo_mixer.h"
#include "core/kwavlo_resample.h"

namespace KWAV
{

namespace
{

// A negative loopCount loops without end, because the render methods count down only values above
// zero. A count of 0, or a loopEnd not above loopStart, plays the source as unlooped even when a
// loop mode bit is set.
bool isLooping(const Voice &v)
{
    return (v.mode & (KWAV_LOOP_NORMAL | KWAV_LOOP_BIDI)) && v.loopCount != 0 && v.loopEnd > v.loopStart;
}

// Source frames per output frame, in 32.32.
uint64_t stepFor(double hz, int outRate, double maxRatio)
{
    // The negated test also catches NaN, so a frequency that is not a positive number gives step
    // 0, which holds the playhead still.
    if (!(hz > 0.0))
        return 0;
    double ratio = hz / outRate;
    if (ratio > maxRatio)
        ratio = maxRatio;
    // For example, 22050 Hz on a 44100 Hz output is the ratio 0.5, or 2147483648 in 32.32.
    return static_cast<uint64_t>(std::llround(ratio * 4294967296.0));
}

// Frames from `pos` on until the position reaches `limit` (a 32.32 value).
uint32_t framesUntil(uint64_t pos, uint64_t limit, uint64_t step, uint32_t most)
{
    if (pos >= limit)
        return 0;
    // A standing playhead never reaches the limit, and returning here also keeps step 0 out of the
    // division below.
    if (step == 0 || most == 0)
        return most;
    // Most spans reach the limit only beyond `most` frames: no division.
    if (limit - pos > static_cast<unsigned __int128>(step) * (most - 1))
        return most;
    // Rounded up, so a frame that starts below the limit still counts: from 0 to 10 with a step of
    // 3 gives 4 frames, at 0, 3, 6 and 9.
    const uint64_t n = (limit - pos + step - 1) / step;
    return n < most ? static_cast<uint32_t>(n) : most;
}

// Frames at the edge of the data: the frame after the last one is `next`.
void mixEdge(const Voice &v, const void *data, VoiceSampleType type, uint64_t pos, uint64_t step, uint32_t n,
             const float *next, float *const *out, uint32_t offset, int outCh, const float *g, const float *dg,
             uint32_t rampBase)
{
    // Precondition: each position from pos on lies on a frame idx whose successor is not idx + 1
    // in memory, so the caller hands over that successor in `next`, one value per channel.
    const int ch = v.src.channels;
    for (uint32_t i = 0; i < n; i++, pos += step)
    {
        const uint32_t idx = static_cast<uint32_t>(pos >> 32);
        const float    f = positionFraction(pos);
        // The ramp index counts from the start of the span, not of the edge, so the gain carries
        // on where resampleMix left it.
        const float    fi = static_cast<float>(rampBase + i);
        for (int c = 0; c < ch; c++)
        {
            const float a = sampleAt(type, data, ch, idx, c);
            const float s = a + (next[c] - a) * f;
            for (int o = 0; o < outCh; o++)
                out[o][offset + i] += s * (dg ? g[c * outCh + o] + dg[c * outCh + o] * fi : g[c * outCh + o]);
        }
    }
}

// Moves the start of a ramp to frame i, for a span mixed in several pieces. The slope dg stays the
// same; without this each piece would begin again at the gain of frame 0.
void offsetGains(const float *g0, const float *dg, uint32_t i, int count, float *g)
{
    for (int k = 0; k < count; k++)
        g[k] = dg ? g0[k] + dg[k] * static_cast<float>(i) : g0[k];
}

} // namespace

// Cuts the block down to the part in which the voice sounds, works out its gains, renders through
// renderProcessed or renderSpan, and ends the voice when the source returns fewer frames than
// asked. A muted voice goes the whole way with zero gains, so its playhead moves on in silence,
// whereas a paused one returns early and keeps its position.
void Mixer::renderVoice(Voice &v, float *const *target, uint32_t frames, float gain, double pitch, bool paused,
                        bool muted)
{
    const uint64_t c0 = mClock.load(std::memory_order_relaxed);
    const uint64_t c1 = c0 + frames;
    if (v.hasEnd && v.endClock <= c0)
    {
        endVoice(&v);
        return;
    }
    if (paused || v.paused)
    {
        v.hasGains = false; // a paused voice resumes without a ramp
        return;
    }
    uint32_t begin = 0;
    if (v.hasStart && v.startClock > c0)
    {
        if (v.startClock >= c1)
            return;
        // With c0 = 1000, 512 frames, a start at 1100 and an end at 1400, begin is 100, stopAt is
        // 400 and n is 300.
        begin = static_cast<uint32_t>(v.startClock - c0);
    }
    uint32_t stopAt = frames;
    bool     endsHere = false;
    // An end clock equal to c1 is not handled here: the whole block plays, and the test at the top
    // ends the voice on the next call.
    if (v.hasEnd && v.endClock < c1)
    {
        stopAt = static_cast<uint32_t>(v.endClock - c0);
        endsHere = true;
        if (stopAt <= begin)
        {
            endVoice(&v);
            return;
        }
    }
    const uint32_t n = stopAt - begin;
    // The channel count is held to 1..MIXER_MAX_INPUTS so that the input side of the gain matrices
    // fits the arrays below. The matrices are stored by input channel: gain k = c * outputs + o.
    const int      inCh = v.src.channels < 1 ? 1 : (v.src.channels > MIXER_MAX_INPUTS ? MIXER_MAX_INPUTS : v.src.channels);
    const int      count = inCh * mOutChannels;

    // Runs ahead of computeGains and of the reads of v.d3 further down, such as doppler and
    // cutoff.
    if (v.mode & KWAV_3D)
        compute3D(v);
    float targetGains[MIXER_MAX_INPUTS * MIXER_MAX_OUTPUTS];
    computeGains(v, (muted || v.muted) ? 0.0f : gain * v.volume, targetGains);
    float        ramp[MIXER_MAX_INPUTS * MIXER_MAX_OUTPUTS];
    // A gain change ramps over the ramp length (one block when 0), then holds.
    const uint32_t rampN = (mRampFrames && mRampFrames < n) ? mRampFrames : n;
    // Without gains from an earlier block there is nothing to ramp from, so the voice starts right
    // at its target gains.
    const float *g0 = targetGains;
    const float *dg = nullptr;
    bool         audible = false;
    if (v.hasGains)
    {
        bool changes = false;
        for (int k = 0; k < count; k++)
        {
            // Unchanged gains (the usual case) skip the division; a zero
            // difference divides to itself, sign and all.
            const float d = targetGains[k] - v.gains[k];
            // The target itself falls on frame rampN, the first one after the ramp: from 0.2 to
            // 0.6 over 4 frames the gains are 0.2, 0.3, 0.4 and 0.5, then 0.6 holds.
            ramp[k] = d == 0.0f ? d : d / static_cast<float>(rampN);
            changes |= ramp[k] != 0.0f;
            // The old gains count as well as the new ones, so a fade down to zero is still written
            // out. Only when both are zero is mixing skipped while the position moves on.
            audible |= v.gains[k] != 0.0f;
        }
        if (changes)
        {
            g0 = v.gains;
            dg = ramp;
        }
    }
    for (int k = 0; k < count; k++)
        audible |= targetGains[k] != 0.0f;

    float *out[MIXER_MAX_OUTPUTS];
    for (int o = 0; o < mOutChannels; o++)
        out[o] = target[o] + begin;

    // The voice's path: its source, then the gain matrix into the target.
    // Voices with a filter or a reverb send take the longer path through a
    // buffer of their own; every other voice mixes straight into the target.
    const double hz = v.frequency * pitch * v.d3.doppler;
    uint32_t     done;
    if (needsProcessing(v))
        done = renderProcessed(v, out, n, hz, g0, dg, dg ? rampN : 0, targetGains,
                               (muted || v.muted) ? 0.0f : gain * v.volume);
    else
    {
        float gainsCopy[MIXER_MAX_INPUTS * MIXER_MAX_OUTPUTS];
        for (int k = 0; k < count; k++)
            gainsCopy[k] = g0[k];
        // With a ramp the block is rendered as two spans, the ramp and then the hold at the target
        // gains. Without one the first span covers all n frames.
        const uint32_t first = dg ? rampN : n;
        done = renderSpan(v, out, 0, first, hz, gainsCopy, dg, audible);
        // The second span runs only if the first was filled; a source that ended during the ramp
        // is not asked for more, and done stays below n.
        if (done == first && first < n)
            done += renderSpan(v, out, first, n - first, hz, targetGains, nullptr, audible);
    }
    // These are the starting gains of the next block's ramp, so they are stored only now, after
    // g0, which may point at v.gains, has been used.
    for (int k = 0; k < count; k++)
        v.gains[k] = targetGains[k];
    v.hasGains = true;
    // A starving cursor source reports n frames, so a late stream does not end its voice here;
    // only a source that has run out does.
    if (v.state == VOICE_PLAYING && (done < n || endsHere))
        endVoice(&v);
}

bool Mixer::needsProcessing(const Voice &v) const
{
    // The cutoff counts for 3D voices only; a value left in d3 of a voice without the 3D mode has
    // no effect.
    if ((v.mode & KWAV_3D) && v.d3.cutoff > 0.0f)
        return true;
    for (int b = 0; b < MIXER_REVERB_BUSES; b++)
        if (mBus[b].active && v.sends[b].gain > 0.0f)
            return true;
    return false;
}

// The source into a buffer per input channel, the distance filter, the
// reverb sends (before the speaker gains, after the distance), then the gain
// matrix with its ramp into the target.
uint32_t Mixer::renderProcessed(Voice &v, float *const *out, uint32_t n, double hz, const float *g0, const float *dg,
                                uint32_t rampN, const float *target, float gain)
{
    const int inCh = v.src.channels < 1 ? 1 : (v.src.channels > MIXER_MAX_INPUTS ? MIXER_MAX_INPUTS : v.src.channels);
    float    *tmp[MIXER_MAX_INPUTS];
    float     identity[MIXER_MAX_INPUTS * MIXER_MAX_INPUTS];
    std::memset(identity, 0, sizeof(identity));
    for (int c = 0; c < inCh; c++)
    {
        // Each input channel has its own stretch of mBlock floats in mVoiceBuf, so n must not
        // exceed mBlock. The buffers are cleared first because the span renderers add to their
        // output, and frames after an early end then stay zero.
        tmp[c] = mVoiceBuf + static_cast<size_t>(c) * mBlock;
        std::memset(tmp[c], 0, sizeof(float) * n);
        identity[c * inCh + c] = 1.0f;
    }
    // The span renderers take mSpanChannels as their output count. With inCh outputs and the
    // identity matrix, each input channel lands unmixed in its own buffer. The value has to be put
    // back afterwards, since voices on the direct path rely on it being mOutChannels.
    mSpanChannels = inCh;
    const uint32_t done = renderSpan(v, tmp, 0, n, hz, identity, nullptr, true);
    mSpanChannels = mOutChannels;

    if ((v.mode & KWAV_3D) && v.d3.cutoff > 0.0f)
    {
        // The coefficients are designed again only when the cutoff differs from the one last used,
        // while filterState holds a separate state for each channel.
        if (v.filterHz != v.d3.cutoff)
        {
            v.filter.design(BIQUAD_LOWPASS, v.d3.cutoff, 0.70710678, 0.0, mRate);
            v.filterBlock.from(v.filter);
            v.filterHz = v.d3.cutoff;
        }
        for (int c = 0; c < inCh; c++)
            v.filterState[c].run4(v.filterBlock, v.filter, tmp[c], n);
    }

    // A 3D send falls with distance by its bus's rolloff factor, not by the
    // direct path's rolloff; the cone and the reverb occlusion apply.
    const bool is3D = (v.mode & KWAV_3D) != 0;
    float      sendBase = gain;
    if (is3D)
        sendBase *= v.d3.cone * (1.0f - v.d3.reverbOcclusion) * (1.0f - v.d3.geometryReverb);
    for (int b = 0; b < MIXER_REVERB_BUSES; b++)
    {
        if (!mBus[b].active || !(v.sends[b].gain > 0.0f))
            continue;
        // Dividing by the channel count makes the mono send an average: a stereo voice contributes
        // half of each channel.
        float g = sendBase * v.sends[b].gain / static_cast<float>(inCh);
        if (is3D)
            g *= sendRolloff(v.mode, v.d3.distance, v.d3.minDistance, v.d3.maxDistance, m3D.rolloffScale,
                             mBus[b].props.rolloffFactor);
        if (g == 0.0f)
            continue;
        float *in = mBus[b].input;
        for (int c = 0; c < inCh; c++)
            for (uint32_t i = 0; i < n; i++)
                in[i] += tmp[c][i] * g;
        mBus[b].fed = true;
    }

    const int outCh = mOutChannels;
    for (int c = 0; c < inCh; c++)
        for (int o = 0; o < outCh; o++)
        {
            const int    k = c * outCh + o;
            const float *x = tmp[c];
            float       *y = out[o];
            uint32_t     i = 0;
            // The ramp covers the first rampN frames, then the target gain takes over from the
            // same index i. With no ramp i stays 0 and the target gain covers the whole buffer.
            if (dg)
                for (; i < rampN && i < n; i++)
                    y[i] += x[i] * (g0[k] + dg[k] * static_cast<float>(i));
            if (target[k] != 0.0f && i < n)
                mixScaled(x + i, y + i, target[k], n - i);
        }
    return done;
}

// Picks the renderer by source: a DSP unit first, then a cursor, else memory PCM. Each one adds n
// frames at out + offset and returns n unless the source ran out earlier. With `write` false
// nothing is mixed, but the playback state still advances. A ramp counts from the start of the
// span.
uint32_t Mixer::renderSpan(Voice &v, float *const *out, uint32_t offset, uint32_t n, double hz, const float *g0,
                           const float *dg, bool write)
{
    if (v.dsp)
        return renderGenerator(v, out, offset, n, hz, g0, dg, write);
    // A cursor source steps at most 3.9 source frames per output frame, memory PCM at most 64;
    // higher frequencies are held at that ratio.
    if (v.src.cursor)
        return renderCursor(v, out, offset, n, stepFor(hz, mRate, 3.9), g0, dg, write);
    if (v.stepHz != hz) // the frequency seldom changes; the step is worked out again when it does
    {
        v.stepHz = hz;
        v.step = stepFor(hz, mRate, 64.0);
    }
    return renderMemory(v, out, offset, n, v.step, g0, dg, write);
}

// Splits the span into runs that reach neither a loop turn nor the end of the data, mixes each run
// and then moves v.pos past it. A boundary is handled at the top of the next pass, so a source
// that finishes exactly on the last frame returns n now and fewer than n on the next call.
uint32_t Mixer::renderMemory(Voice &v, float *const *out, uint32_t offset, uint32_t n, uint64_t step,
                             const float *g0, const float *dg, bool write)
{
    const int ch = v.src.channels;
    const int count = ch * mSpanChannels;
    float     g[MIXER_MAX_INPUTS * MIXER_MAX_OUTPUTS];
    float     next[MIXER_MAX_INPUTS];
    uint32_t  i = 0;
    uint32_t  syncFrom = static_cast<uint32_t>(v.pos >> 32);
    while (i < n)
    {
        // The direction is kept in the voice, so a backward pass carries on across blocks, and
        // also after loopCount has fallen to 0.
        if (v.reverse)
        {
            i += renderReverse(v, out, offset + i, n - i, step, g0, dg, write);
            syncFrom = static_cast<uint32_t>(v.pos >> 32);
            if (step == 0)
                break;
            continue;
        }
        const bool     looping = isLooping(v);
        // A ping-pong loop turns round on its last frame.
        if (looping && (v.mode & KWAV_LOOP_BIDI) && !(v.mode & KWAV_LOOP_NORMAL) && v.loopEnd - v.loopStart > 1)
        {
            const uint64_t turn = static_cast<uint64_t>(v.loopEnd - 1) << 32;
            if (v.pos >= turn)
            {
                // Reflected at the turn; a position further past it than the
                // loop is long (set there, or a step longer than the loop)
                // turns round on the last frame instead of below the loop.
                const uint64_t bottom = static_cast<uint64_t>(v.loopStart) << 32;
                // For a loop of frames 0 to 99 the turn is at 99, and a position of 100.5 is 1.5
                // past it, so it comes back as 97.5.
                v.pos = v.pos - turn <= turn - bottom ? 2 * turn - v.pos : turn;
                v.reverse = true;
                if (v.loopCount > 0)
                    v.loopCount--;
                continue;
            }
            // Every frame of this run starts below the last loop frame, so its neighbour for
            // interpolation is still inside the loop and no edge mixing is needed.
            const uint32_t cnt = framesUntil(v.pos, turn, step, n - i);
            if (write)
            {
                offsetGains(g0, dg, i, count, g);
                float *o[MIXER_MAX_OUTPUTS];
                for (int k = 0; k < mSpanChannels; k++)
                    o[k] = out[k] + offset + i;
                resampleMix(v.src.type, v.src.data, ch, v.pos, step, cnt, o, mSpanChannels, g, dg);
            }
            v.pos += step * cnt;
            const uint32_t to = static_cast<uint32_t>(v.pos >> 32);
            // Successive calls take adjoining ranges: the frame now reached starts the next range,
            // so it is not passed twice.
            syncPoints(v, syncFrom, to);
            syncFrom = to;
            i += cnt;
            if (step == 0)
                break;
            continue;
        }
        const uint32_t end = looping ? v.loopEnd : v.src.length;
        const uint64_t endFP = static_cast<uint64_t>(end) << 32;
        if (v.pos >= endFP)
        {
            if (!looping)
                return i; // the data has ended
            // Subtracting the loop length keeps the fraction, so the pitch stays even over the
            // seam: with a loop from 10 to 20, position 20.25 becomes 10.25.
            v.pos -= static_cast<uint64_t>(v.loopEnd - v.loopStart) << 32;
            if (v.pos >= endFP) // a step longer than the loop
                v.pos = static_cast<uint64_t>(v.loopStart) << 32;
            if (v.loopCount > 0)
                v.loopCount--;
            // The next sync range begins at the loop start and not at the wrapped position, so the
            // frames the wrap stepped over are included.
            syncFrom = v.loopStart;
            continue;
        }
        const uint32_t cnt = framesUntil(v.pos, endFP, step, n - i);
        // Frames whose neighbour lies before `end` go to resampleMix, the others to mixEdge. With
        // end = 100, position 98.5 and step 0.5, cnt is 3 and direct is 1: 98.5 is mixed directly,
        // while 99 and 99.5 need `next`.
        const uint32_t direct = end >= 1 ? framesUntil(v.pos, static_cast<uint64_t>(end - 1) << 32, step, cnt) : 0;
        if (write)
        {
            offsetGains(g0, dg, i, count, g);
            float *o[MIXER_MAX_OUTPUTS];
            for (int k = 0; k < mSpanChannels; k++)
                o[k] = out[k] + offset + i;
            resampleMix(v.src.type, v.src.data, ch, v.pos, step, direct, o, mSpanChannels, g, dg);
            if (direct < cnt)
            {
                // In a loop the last frame is interpolated towards the loop start, which joins the
                // seam; at the end of the data it is interpolated towards silence.
                for (int c = 0; c < ch; c++)
                    next[c] = looping ? sampleAt(v.src.type, v.src.data, ch, v.loopStart, c)
                                      : (end < v.src.length ? sampleAt(v.src.type, v.src.data, ch, end, c) : 0.0f);
                // Takes the span's own g0 with the index i + direct, not the shifted g, because
                // mixEdge works out the ramp from the span start itself.
                mixEdge(v, v.src.data, v.src.type, v.pos + step * direct, step, cnt - direct, next, out,
                        offset + i + direct, mSpanChannels, g0, dg, i + direct);
            }
        }
        v.pos += step * cnt;
        const uint32_t to = static_cast<uint32_t>(v.pos >> 32);
        // Clipped to the end because the step may carry the position past it.
        syncPoints(v, syncFrom, to > end ? end : to);
        syncFrom = to;
        i += cnt;
        // At step 0 the same position has filled the rest of the span; the voice counts as fully
        // rendered and does not end.
        if (step == 0)
            break;
    }
    return n;
}

// The backward half of a ping-pong loop, frame by frame, down to the loop
// start; there it turns forward again (also when no loops remain, so that the
// sound can play out to its end).
uint32_t Mixer::renderReverse(Voice &v, float *const *out, uint32_t offset, uint32_t n, uint64_t step,
                              const float *g0, const float *dg, bool write)
{
    const int      ch = v.src.channels;
    const uint64_t bottom = static_cast<uint64_t>(v.loopStart) << 32;
    const uint32_t from = static_cast<uint32_t>(v.pos >> 32);
    uint32_t       i = 0;
    for (; i < n; i++)
    {
        if (v.pos < bottom)
            break;
        if (write)
        {
            const uint32_t idx = static_cast<uint32_t>(v.pos >> 32);
            const float    f = positionFraction(v.pos);
            // Interpolation still looks at the following frame, as when playing forward; the very
            // last frame of the data has none and uses itself.
            const uint32_t nx = idx + 1 < v.src.length ? idx + 1 : idx;
            // offset + i equals the ramp index only while the span starts at offset 0. That holds
            // because renderVoice passes a ramp only with its first span.
            const float    fi = static_cast<float>(offset + i);
            for (int c = 0; c < ch; c++)
            {
                const float a = sampleAt(v.src.type, v.src.data, ch, idx, c);
                const float s = a + (sampleAt(v.src.type, v.src.data, ch, nx, c) - a) * f;
                for (int o = 0; o < mSpanChannels; o++)
                {
                    const int k = c * mSpanChannels + o;
                    out[o][offset + i] += s * (dg ? g0[k] + dg[k] * fi : g0[k]);
                }
            }
        }
        // Tested as bottom + step, since pos - step would wrap round as an unsigned value when the
        // loop starts at frame 0.
        if (v.pos < bottom + step)
        {
            // With the loop start at 10, step 1 and position 10.25, the next position would be
            // 9.25, 0.75 below the start; it becomes 10.75.
            v.pos = 2 * bottom + step - v.pos; // reflected at the loop start
            v.reverse = false;
            if (v.loopCount > 0)
                v.loopCount--;
            // The current frame has already been mixed, so it is counted before leaving.
            i++;
            break;
        }
        v.pos -= step;
        if (step == 0)
        {
            i = n;
            break;
        }
    }
    const uint32_t to = static_cast<uint32_t>(v.pos >> 32);
    // Going down, the frames passed are to + 1 up to from. The frame now reached is left for the
    // next range.
    if (to < from)
        syncPoints(v, to + 1, from + 1);
    return i;
}

// ---- cursor sources ----

uint32_t Mixer::windowToFrame(const Voice &v, uint32_t index) const
{
    // Searches back for the last segment that starts at or before index. With segWin {0, 40} and
    // segFrame {960, 100}, window index 50 is source frame 110.
    uint32_t k = v.segCount ? v.segCount - 1 : 0;
    while (k > 0 && v.segWin[k] > index)
        k--;
    return v.segFrame[k] + (index - v.segWin[k]);
}

// Drops the frames behind the playhead so that the window starts at the frame being played. The
// position, the window length and the segment table all move by the same amount and must stay in
// step.
void Mixer::compactWindow(Voice &v)
{
    uint32_t drop = static_cast<uint32_t>(v.pos >> 32);
    if (drop == 0)
        return;
    // The playhead may stand beyond the data read so far; then the whole window goes and the rest
    // of the distance stays in v.pos.
    if (drop > v.winLen)
        drop = v.winLen;
    const uint32_t ch = static_cast<uint32_t>(v.src.channels);
    std::memmove(v.win, v.win + static_cast<size_t>(drop) * ch, sizeof(float) * (v.winLen - drop) * ch);
    v.winLen -= drop;
    v.pos -= static_cast<uint64_t>(drop) << 32;
    // Keep the segment the new window start falls in, and those after it.
    uint32_t first = 0;
    while (first + 1 < v.segCount && v.segWin[first + 1] <= drop)
        first++;
    uint32_t w = 0;
    for (uint32_t k = first; k < v.segCount; k++, w++)
    {
        if (k == first)
        {
            // segFrame is worked out before segWin is cleared, because w may equal k and the old
            // segWin value is needed. Dropping 50 frames from segWin {0, 40} and segFrame {960,
            // 100} leaves one segment, 0 and 110.
            v.segFrame[w] = v.segFrame[k] + (drop - v.segWin[k]);
            v.segWin[w] = 0;
        }
        else
        {
            v.segFrame[w] = v.segFrame[k];
            v.segWin[w] = v.segWin[k] - drop;
        }
    }
    v.segCount = w;
}

// Reads ahead until the window holds `needed` frames, the source ends or the cursor has no more
// for now. At a loop end it seeks back and opens a new segment, so the loop start follows the loop
// end in the window and the seam interpolates like any other frame.
void Mixer::fillWindow(Voice &v, uint32_t needed)
{
    const uint32_t ch = static_cast<uint32_t>(v.src.channels);
    const uint32_t cap = v.winCap / ch;
    if (needed > cap - 1)
        needed = cap - 1; // room for the silent frame after the end
    while (v.winLen < needed && !v.readEnded)
    {
        // A ping-pong mode also counts as looping here, but a cursor source plays it forward only.
        const bool     looping = isLooping(v);
        const uint32_t boundary = looping ? v.loopEnd : v.src.length;
        if (v.readFrame >= boundary)
        {
            if (!looping || v.segCount >= 8)
            {
                if (looping)
                    return; // wait for the playhead to use up the window
                // The end: one silent frame after the last, for interpolation.
                std::memset(v.win + static_cast<size_t>(v.winLen) * ch, 0, sizeof(float) * ch);
                v.winLen++;
                v.readEnded = true;
                return;
            }
            v.src.cursor->seek(v.loopStart);
            v.readFrame = v.loopStart;
            // The count falls when the reader wraps, which is ahead of the moment the playhead
            // crosses the seam.
            if (v.loopCount > 0)
                v.loopCount--;
            v.segWin[v.segCount] = v.winLen;
            v.segFrame[v.segCount] = v.loopStart;
            v.segCount++;
            continue;
        }
        uint32_t want = needed - v.winLen;
        if (want > boundary - v.readFrame)
            want = boundary - v.readFrame;
        const uint32_t got = v.src.cursor->read(v.win + static_cast<size_t>(v.winLen) * ch, want);
        // A cursor that reports more than it was asked for is counted as `want`, so that winLen
        // and readFrame do not run past the boundary.
        v.winLen += got > want ? want : got;
        v.readFrame += got > want ? want : got;
        if (got < want)
        {
            if (v.src.cursor->ended())
            {
                std::memset(v.win + static_cast<size_t>(v.winLen) * ch, 0, sizeof(float) * ch);
                v.winLen++;
                v.readEnded = true;
            }
            return; // starving: try again next block
        }
    }
}

uint32_t Mixer::renderCursor(Voice &v, float *const *out, uint32_t offset, uint32_t n, uint64_t step,
                             const float *g0, const float *dg, bool write)
{
    // Returning 0 frames makes renderVoice end a playing voice that has no window.
    if (!v.win)
        return 0;
    const int      ch = v.src.channels;
    const int      count = ch * mSpanChannels;
    const uint32_t cap = v.winCap / static_cast<uint32_t>(ch);
    float          g[MIXER_MAX_INPUTS * MIXER_MAX_OUTPUTS];
    uint32_t       i = 0;
    while (i < n)
    {
        compactWindow(v);
        uint32_t chunk = n - i;
        // The position of the chunk's last output frame. The window must reach two frames further
        // than its index, for that frame and its neighbour.
        uint64_t last = v.pos + step * (chunk - 1);
        if ((last >> 32) + 2 > cap - 1)
        {
            // The chunk is cut to what one window can hold and the loop goes round again for the
            // rest. With cap 1000, step 2, position 0 and 600 frames wanted, the chunk becomes
            // 500, of which 499 can be mixed in this pass.
            chunk = framesUntil(v.pos, static_cast<uint64_t>(cap - 3) << 32, step, chunk) + 1;
            last = v.pos + step * (chunk - 1);
        }
        fillWindow(v, static_cast<uint32_t>(last >> 32) + 2);
        if (v.winLen == 0)
            return v.readEnded ? i : n; // past the end, or starving before any data
        const uint32_t limit = v.winLen - 1; // frames below it have their next frame
        // The last window frame serves only as a neighbour. At the end of the source that is the
        // added silent frame, so the last real frame fades towards zero.
        const uint32_t cnt = framesUntil(v.pos, static_cast<uint64_t>(limit) << 32, step, chunk);
        if (cnt == 0)
            return v.readEnded ? i : n; // the end, or starving (silence, the playhead waits)
        if (write)
        {
            offsetGains(g0, dg, i, count, g);
            float *o[MIXER_MAX_OUTPUTS];
            for (int k = 0; k < mSpanChannels; k++)
                o[k] = out[k] + offset + i;
            resampleMix(VOICE_SAMPLE_FLOAT, v.win, ch, v.pos, step, cnt, o, mSpanChannels, g, dg);
        }
        // Sync points of the window range passed, through the segments.
        const uint32_t a = static_cast<uint32_t>(v.pos >> 32);
        v.pos += step * cnt;
        const uint32_t b = static_cast<uint32_t>(v.pos >> 32);
        // The range passed is cut against each segment and turned back into source frames. With
        // segWin {0, 40} and segFrame {960, 100}, going from 30 to 50 reports 990 to 1000 and then
        // 100 to 110.
        for (uint32_t k = 0; k < v.segCount; k++)
        {
            const uint32_t s0 = v.segWin[k];
            const uint32_t s1 = k + 1 < v.segCount ? v.segWin[k + 1] : v.winLen;
            const uint32_t lo = a > s0 ? a : s0;
            const uint32_t hi = b < s1 ? b : s1;
            if (lo < hi)
                syncPoints(v, v.segFrame[k] + (lo - s0), v.segFrame[k] + (hi - s0));
        }
        i += cnt;
        if (step == 0)
            break;
    }
    return n;
}

// ---- generators ----

uint32_t Mixer::renderGenerator(Voice &v, float *const *out, uint32_t offset, uint32_t n, double hz,
                                const float *g0, const float *dg, bool write)
{
    // Other unit types add nothing but report the full span, so the voice stays alive in silence.
    if (v.dsp->type() != KWAV_DSP_TYPE_OSCILLATOR)
        return n;
    const float frequency = DSPUnit::loadDefault(&v.dsp->mDefaultFrequency);
    const float base = frequency > 0.0f ? frequency : static_cast<float>(mRate);
    // The voice's frequency scales the oscillator rate relative to the unit's default: a rate of
    // 440 with base 48000 and hz 24000 sounds at 220 Hz. The output rate stands in when the
    // default is not positive.
    const double oscHz = v.dsp->parameter(KWAV_DSP_OSCILLATOR_RATE) * (hz / base);
    OscillatorUnit::generate(static_cast<int>(v.dsp->parameter(KWAV_DSP_OSCILLATOR_TYPE)), oscHz, mRate, v.osc,
                             mGenerator, n);
    // Gives the last generated frame a neighbour for interpolation, so mGenerator must hold n + 1
    // values.
    mGenerator[n] = 0.0f;
    if (write)
    {
        float *o[MIXER_MAX_OUTPUTS];
        for (int k = 0; k < mSpanChannels; k++)
            o[k] = out[k] + offset;
        // The oscillator is generated at the output rate, so it is mixed as one channel at step
        // 1.0. The span is mixed in one piece, so g0 needs no shift by offsetGains.
        resampleMix(VOICE_SAMPLE_FLOAT, mGenerator, 1, 0, 1ull << 32, n, o, mSpanChannels, g0, dg);
    }
    return n;
}

} // namespace KWAV
