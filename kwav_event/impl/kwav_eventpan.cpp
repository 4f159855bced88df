/* Surround pan and curve primitives; see kwav_eventpan.h. */
#include "impl/kwav_eventpan.h"

#include <math.h>

namespace KWAV
{

static const float PI_F = 3.1415927f;
static const float TWO_PI_F = 6.2831855f;

// Filled at run time by initSpeakerAngles; findSpeakerPair and calculateSpeakerLevels read it.
float gSpeakerAngles[SPEAKER_LAYOUT_COUNT][8];
const int gSpeakerPairCounts[SPEAKER_LAYOUT_COUNT] = {5, 7, 5, 7};
const int gSpeakerCounts[SPEAKER_LAYOUT_COUNT] = {6, 8, 6, 8};

/* Left slot, right slot, by rising angle from the back pair; in layouts 2
 * and 3 the pair (0, 0) keeps the centre's place and is never chosen. */
const int gSpeakerPairs[SPEAKER_LAYOUT_COUNT][8][2] = {
    {{5, 4}, {4, 0}, {0, 2}, {2, 1}, {1, 5}, {0, 0}, {0, 0}, {0, 0}},
    {{5, 4}, {4, 6}, {6, 0}, {0, 2}, {2, 1}, {1, 7}, {7, 5}, {0, 0}},
    {{5, 4}, {4, 0}, {0, 0}, {0, 1}, {1, 5}, {0, 0}, {0, 0}, {0, 0}},
    {{5, 4}, {4, 6}, {6, 0}, {0, 0}, {0, 1}, {1, 7}, {7, 5}, {0, 0}},
};

const int gSpeakerPresent[SPEAKER_LAYOUT_COUNT][8] = {
    {1, 1, 1, 1, 1, 1, 0, 0},
    {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 0, 1, 1, 1, 0, 0},
    {1, 1, 0, 1, 1, 1, 1, 1},
};

void initSpeakerAngles()
{
    const float quarter = 0.7853982f, threeQuarters = 2.3561945f, half = 1.5707964f;
    for (int layout = 0; layout < SPEAKER_LAYOUT_COUNT; layout++)
    {
        float *a = gSpeakerAngles[layout];
        bool sides = layout == 1 || layout == 3;
        a[0] = -quarter;
        a[1] = quarter;
        a[2] = 0.0f;
        a[3] = 0.0f;
        a[4] = -threeQuarters;
        a[5] = threeQuarters;
        a[6] = sides ? -half : 0.0f;
        a[7] = sides ? half : 0.0f;
    }
}

/* Filled when the library is loaded. */
static struct SpeakerAngleInit
{
    // Until this constructor runs the angles are all zero, so a static initialiser in another
    // source file must not pan.
    SpeakerAngleInit() { initSpeakerAngles(); }
} gSpeakerAngleInit;

// Takes the first pair whose right slot lies beyond the angle. An angle at or past the last right
// slot matches none and keeps pair 0, which spans the seam behind the listener: in layout 0, 150
// degrees falls between slots 5 and 4.
int findSpeakerPair(int layout, float angle, int *left, int *right)
{
    int chosen = 0;
    for (int i = 0; i < gSpeakerPairCounts[layout]; i++)
    {
        if (!(angle >= gSpeakerAngles[layout][gSpeakerPairs[layout][i][1]]))
        {
            chosen = i;
            break;
        }
    }
    *left = gSpeakerPairs[layout][chosen][0];
    *right = gSpeakerPairs[layout][chosen][1];
    return angle == gSpeakerAngles[layout][*left] ? 1 : 2;
}

void calculateSpeakerLevels(float *r, float *angle, int layout, float *levels)
{
    if (layout < 0 || layout >= SPEAKER_LAYOUT_COUNT)
        layout = 0;
    // Maps r 0 to f 0 and r 1 to f 1, rising fastest near the centre: r 0.5 already gives about
    // 0.74.
    float f = (float)log10(9.0 * (double)*r + 1.0);
    if (*angle < -PI_F)
        *angle = -PI_F;
    if (*angle > PI_F)
        *angle = PI_F;
    float s = 1.0f;
    int left = 0, right = 0;
    int k = findSpeakerPair(layout, *angle, &left, &right);
    bool focused[8] = {false, false, false, false, false, false, false, false};
    focused[left] = true;
    if (k == 2)
    {
        focused[right] = true;
        s = 0.5f;
    }
    float aL = gSpeakerAngles[layout][left], aR = gSpeakerAngles[layout][right];
    // The back pair runs from positive to negative angles, so a full turn is added: from 135 to
    // -135 degrees the span is 90, and -170 lies 55 into it.
    float span = aR >= aL ? aR - aL : aR + TWO_PI_F - aL;
    float pos = aL <= *angle ? *angle - aL : *angle + TWO_PI_F - aL;
    float t = span != 0.0f ? pos / span : 0.0f;
    levels[left] = 1.0f - t;
    levels[right] = t;
    // At r 0 in layout 0 with k 2, d is 1 + 0.5 * 4 = 3 and both branches below give sqrt(0.5 /
    // 3), about 0.41. At r 1, d is 1 and the pair gets sqrt(1 - t) and sqrt(t).
    float d = (float)(1.0 + (double)s * (1.0 - (double)f) * (double)(gSpeakerCounts[layout] - k));
    for (int i = 0; i < 8; i++)
    {
        if (i == 3)
            continue;
        if (focused[i])
            levels[i] = sqrtf(((levels[i] - s) * f + s) / d);
        else if (f != 1.0f && gSpeakerPresent[layout][i])
            levels[i] = sqrtf(s * (1.0f - f) / d);
        else
            levels[i] = 0.0f;
    }
}

void calculateSpeakerLevelsFromPan(float x, float y, float z, int layout, float *levels)
{
    (void)z;
    float r = sqrtf(x * x + y * y);
    // A corner such as (1, 1) has r 1.41; f would pass 1 and the spread would take the root of a
    // negative number.
    if (r > 1.0f)
        r = 1.0f;
    // With x as the first argument, 0 is ahead and positive angles lie to the right.
    float angle = atan2f(x, y);
    calculateSpeakerLevels(&r, &angle, layout, levels);
}

// Repeated linear interpolation, once for x and once for y; t 0 gives the first point and t 1 the
// last.
void evaluateBezier(float *out, const float *p, float t)
{
    for (int c = 0; c < 2; c++)
    {
        float p0 = p[c], p1 = p[2 + c], p2 = p[4 + c], p3 = p[6 + c];
        float ab = p0 + (p1 - p0) * t, bc = p1 + (p2 - p1) * t, cd = p2 + (p3 - p2) * t;
        float abbc = ab + (bc - ab) * t, bccd = bc + (cd - bc) * t;
        out[c] = abbc + (bccd - abbc) * t;
    }
}

// At t 0 the power is 1, so the curve starts at 1 + offset.
float evaluatePowerCurve(float base, float scale, float offset, float t)
{
    return powf(base, scale * t) + offset;
}

} // namespace KWAV
